/*
 * Turns a shaped and wrapped line into rows of glyph spans, then answers questions about carets,
 * selections and points from those spans. The constructor does the heavy work: it takes direction
 * from byte_levels, finds cluster ends in byte order and cuts the visual sequence at the wrap
 * boundaries. The queries only read the stored rows and length, so a changed text or layout needs
 * a new LineGeometry.
 */
#include "components/forms/text/line_geometry.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <unicode/ubidi.h>
#include <unicode/ustring.h>

namespace ulvo_ivra_component::forms::text {

std::vector<std::uint8_t> byte_levels(std::string_view text)
{
    bool plain = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain || text.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<std::int32_t>(text.size()), &status);
    // The sizing call reports a buffer overflow as a matter of course, and ICU functions return at
    // once on a failed status, so it is cleared before the real conversion.
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<std::size_t>(units));
    u_strFromUTF8(utf16.data(), units, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(units, 0, &status), ubidi_close);
    ubidi_setPara(bidi.get(), utf16.data(), units, UBIDI_DEFAULT_LTR, nullptr, &status);
    UBiDiLevel const* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    if (!levels || U_FAILURE(status))
        return {};
    std::vector<std::uint8_t> out(text.size(), 0);
    std::size_t unit = 0;
    // Levels come per UTF-16 unit, so two positions advance together: a four-byte character is a
    // surrogate pair and moves two units, a shorter one moves one. An "a" followed by a Hebrew
    // letter gives its three bytes the levels 0, 1, 1.
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4
            : lead >= 0xE0                               ? 3
                                                         : 2;
        for (std::size_t k = 0; k < len && i + k < text.size(); ++k)
            out[i + k] = levels[unit];
        unit += len == 4 ? 2 : 1;
        i += len;
    }
    return out;
}

LineGeometry::LineGeometry(ivra::WrappedLineLayout const& wrapped, std::string_view text)
    : m_len(wrapped.len())
{
    ivra::LineLayout const& layout = wrapped.layout();
    std::vector<std::uint8_t> levels = byte_levels(text);
    // Every glyph in visual order, with the x where the next one starts as its right edge.
    struct Placed {
        std::size_t index;
        float x;
        ivra::WrapBoundary at;
    };
    std::vector<Placed> glyphs;
    for (std::size_t r = 0; r < layout.runs.size(); ++r)
        for (std::size_t g = 0; g < layout.runs[r].glyphs.size(); ++g)
            glyphs.push_back({ layout.runs[r].glyphs[g].index, layout.runs[r].glyphs[g].position.x.value, { r, g } });
    std::vector<std::size_t> starts;
    for (Placed const& glyph : glyphs)
        starts.push_back(glyph.index);
    starts.push_back(m_len);
    std::ranges::sort(starts);
    // A cluster ends at the next larger start in byte order, whatever stands beside it on screen.
    // With starts 0, 2, 2, 5 and a length of 6, both glyphs at 2 end at 5. Each index must lie
    // below m_len.
    auto cluster_end = [&](std::size_t index) { return *std::ranges::upper_bound(starts, index); };

    m_rows.emplace_back();
    float row_left = 0;
    std::size_t boundary = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (boundary < wrapped.wrap_boundaries.size() && glyphs[i].at == wrapped.wrap_boundaries[boundary]) {
            m_widths.push_back(glyphs[i].x - row_left);
            m_rows.emplace_back();
            row_left = glyphs[i].x;
            ++boundary;
        }
        float right = i + 1 < glyphs.size() ? glyphs[i + 1].x : layout.width.value;
        bool rtl = !levels.empty() && glyphs[i].index < levels.size() && (levels[glyphs[i].index] & 1);
        m_rows.back().push_back({ glyphs[i].index, cluster_end(glyphs[i].index), glyphs[i].x - row_left, right - row_left, rtl });
    }
    // Closes the last row, so m_widths stays as long as m_rows even for a line without glyphs.
    m_widths.push_back(layout.width.value - row_left);
}

CaretPlace LineGeometry::caret(std::size_t offset) const
{
    // The glyph of the character that starts here, else of the one that ends here.
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        for (GlyphSpan const& glyph : m_rows[row])
            if (glyph.start == offset)
                return { row, glyph.rtl ? glyph.right : glyph.left };
    // Reached for the end of the text and for offsets inside a cluster. An offset at a wrap was
    // already matched above as the start of a glyph on the later row.
    for (std::size_t row = m_rows.size(); row-- > 0;)
        for (GlyphSpan const& glyph : m_rows[row])
            if (glyph.end == offset || (glyph.start < offset && offset < glyph.end))
                return { row, glyph.rtl ? glyph.left : glyph.right };
    return { 0, 0 };
}

std::vector<WashSpan> LineGeometry::wash(std::size_t start, std::size_t end) const
{
    std::vector<WashSpan> spans;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        for (GlyphSpan const& glyph : m_rows[row]) {
            if (glyph.start < start || glyph.start >= end)
                continue;
            // Exact comparison works because neighbours in a row derive this edge from the same x
            // and the same row_left.
            if (!spans.empty() && spans.back().row == row && spans.back().right == glyph.left)
                spans.back().right = glyph.right;
            else
                spans.push_back({ row, glyph.left, glyph.right });
        }
    }
    return spans;
}

std::size_t LineGeometry::offset_at(std::size_t row, float x) const
{
    if (row >= m_rows.size() || m_rows[row].empty())
        return row == 0 ? 0 : m_len;
    auto const& glyphs = m_rows[row];
    // For a glyph over bytes 3 to 5, the left half gives 3 when it runs left to right and 5 when
    // it runs right to left.
    auto edge = [](GlyphSpan const& glyph, bool left_half) { return left_half != glyph.rtl ? glyph.start : glyph.end; };
    if (x <= glyphs.front().left)
        return edge(glyphs.front(), true);
    for (GlyphSpan const& glyph : glyphs)
        if (x < glyph.right)
            return edge(glyph, x < (glyph.left + glyph.right) / 2);
    return edge(glyphs.back(), false);
}

}
