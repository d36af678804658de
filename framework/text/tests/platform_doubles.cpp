/*
 * Lays a line out by decoding its UTF-8 and adding up fixed advances, one glyph per character, so
 * expected widths can be worked out by hand.
 */
#include "framework/text/tests/platform_doubles.h"

#include "framework/text/utf8_chars.h"

namespace ivra::text_test {

LineLayout FixedAdvancePlatform::layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs)
{
    ++layout_calls;
    LineLayout layout;
    layout.font_size = font_size;
    layout.len = text.size();
    FontId font = runs.empty() ? FontId { 1 } : runs.front().font_id;
    layout.runs.push_back({ font, {} });
    float x = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        // The index is a byte offset: in "aéb" with advance 10, b gets x 20 and index 3.
        layout.runs[0].glyphs.push_back({ GlyphId { std::uint32_t(c) }, { Pixels(x), Pixels(0) }, i, false });
        auto it = m_widths.find(c);
        x += it == m_widths.end() ? m_advance : it->second;
        i += len;
    }
    layout.width = Pixels(x);
    return layout;
}

}
