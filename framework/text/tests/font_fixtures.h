#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ivra::text_test {

inline constexpr char const* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr char const* DEJAVU_SANS_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<std::uint8_t> read_file(std::string const& path);

// A copy of a font whose name table calls its family `to` instead of `from` (both the same
// length), so that the copy is a family no installed font provides.
std::vector<std::uint8_t> renamed_font(std::vector<std::uint8_t> bytes, std::string_view from, std::string_view to);

// DejaVu Sans Mono renamed to "Ulvo Sample Mono": the font the tests add from memory.
inline constexpr char const* SAMPLE_FAMILY = "Ulvo Sample Mono";
std::vector<std::uint8_t> sample_font();

struct OracleGlyph {
    std::uint32_t glyph;
    std::uint32_t cluster;
    int dx;
    int dy;
    int advance;
};

// `hb-shape`'s glyphs for the text in face `index` of a font file, positions in font units.
std::vector<OracleGlyph> hb_shape(std::string const& font_path, unsigned index, std::string_view text);

}
