#include "components/forms/text/visible_lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "components/forms/text/segments.h"

namespace ulvo_ivra_component::forms::text {

namespace {

// No glyph of the program's fonts is wider than this many ems for each byte of its character:
// a line of fewer bytes than the wrap width allows at this rate cannot wrap.
constexpr float WIDEST_EM_PER_BYTE = 1.25f;

std::uint64_t key_of(std::string_view line)
{
    return std::hash<std::string_view> {}(line) ^ (std::uint64_t(line.size()) << 40);
}

constexpr std::uint64_t ROWS_MASK = 0xFF;
constexpr std::uint32_t TALL = 0xFF;
// What a span's rows can hold.
constexpr std::size_t ROWS_MAX = (std::size_t(1) << 31) - 1;

std::size_t slot_of(std::uint64_t key, std::size_t mask)
{
    // The key's upper bits pick the slot: its low byte is not kept.
    return std::size_t((key >> 8) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}

std::optional<std::uint32_t> RowCounts::find(std::uint64_t key) const
{
    if (m_slots.empty())
        return std::nullopt;
    std::uint64_t upper = key & ~ROWS_MASK;
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
        std::uint64_t slot = m_slots[i];
        if (slot == 0)
            return std::nullopt;
        if ((slot & ~ROWS_MASK) == upper) {
            std::uint32_t rows = std::uint32_t(slot & ROWS_MASK);
            return rows == TALL ? m_tall.at(upper) : rows;
        }
    }
}

void RowCounts::insert(std::uint64_t key, std::uint32_t rows)
{
    // At most three quarters full, so that a look ends at an empty slot soon.
    if (4 * (m_used + 1) > 3 * m_slots.size()) {
        std::vector<std::uint64_t> old = std::exchange(m_slots, std::vector<std::uint64_t>(std::max<std::size_t>(1024, 2 * m_slots.size()), 0));
        std::size_t mask = m_slots.size() - 1;
        for (std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t i = slot_of(slot, mask);
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }
    std::uint64_t upper = key & ~ROWS_MASK;
    std::uint64_t slot = upper | std::min(std::max(rows, 1u), TALL);
    if (rows >= TALL)
        m_tall[upper] = rows;
    std::size_t mask = m_slots.size() - 1;
    std::size_t i = slot_of(key, mask);
    while (m_slots[i] != 0 && (m_slots[i] & ~ROWS_MASK) != upper)
        i = (i + 1) & mask;
    if (m_slots[i] == 0)
        ++m_used;
    m_slots[i] = slot;
}

void RowCounts::clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_used = 0;
    m_tall.clear();
}

VisibleLines::Lines VisibleLines::spans(std::string_view text, std::size_t head, float font_size, float wrap, Measure const& measure)
{
    if (font_size != m_font_size || wrap != m_wrap) {
        m_rows.clear();
        m_font_size = font_size;
        m_wrap = wrap;
    }
    Lines lines;
    std::vector<LineSpan>& spans = m_spans;
    spans.clear();
    // Sized once: grown by doubling, the list of a long text's lines would be held twice over
    // for a moment, and in pieces that the allocator keeps.
    spans.reserve(std::size_t(std::ranges::count(text, '\n')) + 1);
    std::size_t caret_line = 0;
    std::size_t known = 0;
    std::size_t first = 0;
    for (;;) {
        std::size_t newline = text.find('\n', first);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(first, end - first);
        std::size_t rows = 1;
        bool estimated = false;
        bool may_wrap = float(line.size()) * font_size * WIDEST_EM_PER_BYTE > wrap || line.find('\t') != std::string_view::npos;
        if (may_wrap) {
            if (auto found = m_rows.find(key_of(line))) {
                rows = *found;
                ++known;
            } else {
                // About half an em a byte, until the line is shaped.
                rows = std::max<std::size_t>(1, std::size_t(std::ceil(float(line.size()) * font_size * 0.5f / std::max(wrap, 1.0f))));
                estimated = true;
            }
        }
        if (first <= head && head <= end)
            caret_line = spans.size();
        spans.push_back({ first, line.size(), 0, std::uint32_t(std::min<std::size_t>(rows, ROWS_MAX)), estimated });
        if (newline == std::string_view::npos)
            break;
        first = newline + 1;
    }
    // Outwards from the caret's line, the line before it first at each distance.
    std::size_t spent = 0;
    auto shape = [&](std::size_t i, std::size_t distance) {
        LineSpan& span = spans[i];
        if (!span.estimated)
            return true;
        if (spent >= MEASURE_BUDGET && distance > NEAR_CARET) {
            lines.complete = false;
            return false;
        }
        span.rows = std::uint32_t(std::min<std::size_t>(measure(span.first, span.len), ROWS_MAX));
        span.estimated = 0;
        m_rows.insert(key_of(text.substr(span.first, span.len)), span.rows);
        spent += span.len;
        ++known;
        return true;
    };
    for (std::size_t distance = 0; distance <= std::max(caret_line, spans.size() - 1 - caret_line); ++distance) {
        if (distance <= caret_line && !shape(caret_line - distance, distance))
            break;
        if (distance > 0 && caret_line + distance < spans.size() && !shape(caret_line + distance, distance))
            break;
    }
    // Edits leave the rows of lines that are gone behind; they go once they outnumber the lines.
    if (m_rows.size() > 2 * known + 1024)
        m_rows.clear();
    lines.spans = spans;
    return lines;
}

Selection VisibleLines::slice_around(std::string_view text, std::size_t head)
{
    if (text.size() <= WHOLE_LINE) {
        m_slice.reset();
        return { 0, text.size() };
    }
    std::size_t margin = SLICE_REACH / 4;
    if (m_slice && m_slice->end <= text.size()) {
        bool near_start = head < m_slice->start + margin && m_slice->start > 0;
        bool near_end = head + margin > m_slice->end && m_slice->end < text.size();
        if (head >= m_slice->start && head <= m_slice->end && !near_start && !near_end)
            return *m_slice;
    }
    std::size_t start = head > SLICE_REACH ? grapheme_ceil(text, head - SLICE_REACH) : 0;
    std::size_t end = grapheme_ceil(text, std::min(text.size(), head + SLICE_REACH));
    start = std::min(start, head);
    m_slice = Selection { start, end };
    return *m_slice;
}

}
