#include "components/forms/text/visible_lines.h"

#include <algorithm>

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

std::vector<LineSpan> VisibleLines::spans(std::string_view text, float font_size, float wrap, Measure const& measure)
{
    if (font_size != m_font_size || wrap != m_wrap) {
        m_rows.clear();
        m_font_size = font_size;
        m_wrap = wrap;
    }
    std::vector<LineSpan> spans;
    std::size_t first = 0;
    std::size_t measured = 0;
    for (;;) {
        std::size_t newline = text.find('\n', first);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(first, end - first);
        std::size_t rows = 1;
        bool may_wrap = float(line.size()) * font_size * WIDEST_EM_PER_BYTE > wrap || line.find('\t') != std::string_view::npos;
        if (may_wrap) {
            auto key = key_of(line);
            if (auto known = m_rows.find(key); known != m_rows.end()) {
                rows = known->second;
            } else {
                rows = measure(first, line.size());
                m_rows.emplace(key, std::uint32_t(rows));
            }
            ++measured;
        }
        spans.push_back({ first, line.size(), 0, rows });
        if (newline == std::string_view::npos)
            break;
        first = newline + 1;
    }
    // Edits leave the rows of lines that are gone behind; they go once they outnumber the lines.
    if (m_rows.size() > 2 * measured + 1024)
        m_rows.clear();
    return spans;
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
