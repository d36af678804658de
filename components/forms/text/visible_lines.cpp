#include "components/forms/text/visible_lines.h"

#include <algorithm>
#include <cmath>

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

}

VisibleLines::Lines VisibleLines::spans(std::string_view text, std::size_t head, float font_size, float wrap, Measure const& measure)
{
    if (font_size != m_font_size || wrap != m_wrap) {
        m_rows.clear();
        m_font_size = font_size;
        m_wrap = wrap;
    }
    Lines lines;
    std::vector<std::size_t> pending;
    std::size_t caret_line = 0;
    std::size_t known = 0;
    std::size_t first = 0;
    for (;;) {
        std::size_t newline = text.find('\n', first);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(first, end - first);
        std::size_t rows = 1;
        bool may_wrap = float(line.size()) * font_size * WIDEST_EM_PER_BYTE > wrap || line.find('\t') != std::string_view::npos;
        if (may_wrap) {
            if (auto found = m_rows.find(key_of(line)); found != m_rows.end()) {
                rows = found->second;
                ++known;
            } else {
                // About half an em a byte, until the line is shaped.
                rows = std::max<std::size_t>(1, std::size_t(std::ceil(float(line.size()) * font_size * 0.5f / std::max(wrap, 1.0f))));
                pending.push_back(lines.spans.size());
            }
        }
        if (first <= head && head <= end)
            caret_line = lines.spans.size();
        lines.spans.push_back({ first, line.size(), 0, rows });
        if (newline == std::string_view::npos)
            break;
        first = newline + 1;
    }
    auto distance = [&](std::size_t i) { return i > caret_line ? i - caret_line : caret_line - i; };
    std::ranges::stable_sort(pending, {}, distance);
    std::size_t spent = 0;
    for (std::size_t i : pending) {
        LineSpan& span = lines.spans[i];
        if (spent >= MEASURE_BUDGET && distance(i) > NEAR_CARET) {
            lines.complete = false;
            break;
        }
        span.rows = measure(span.first, span.len);
        m_rows.emplace(key_of(text.substr(span.first, span.len)), std::uint32_t(span.rows));
        spent += span.len;
        ++known;
    }
    // Edits leave the rows of lines that are gone behind; they go once they outnumber the lines.
    if (m_rows.size() > 2 * known + 1024)
        m_rows.clear();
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
