/*
 * Supplies the font tests with inputs and reference answers: font bytes read from disk, a copy
 * renamed to another family, and the glyphs that the hb-shape command reports. Failures to open,
 * patch or run are thrown as exceptions, so a broken setup stops the test instead of passing as an
 * empty result.
 */
#include "framework/text/tests/font_fixtures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include <fmt/format.h>

namespace ivra::text_test {

std::vector<std::uint8_t> read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Patches the bytes in place, so both names need the same length to keep table offsets valid. The
// table count is at byte 4, and 16-byte records follow the 12-byte header, each with its table's
// offset at 8 and length at 12.
std::vector<std::uint8_t> renamed_font(std::vector<std::uint8_t> bytes, std::string_view from, std::string_view to)
{
    if (from.size() != to.size())
        throw std::invalid_argument("names of different lengths");
    auto u32 = [&](std::size_t at) { return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]; };
    std::size_t tables = std::size_t(bytes[4]) << 8 | bytes[5];
    for (std::size_t t = 0; t < tables; ++t) {
        std::size_t record = 12 + 16 * t;
        if (std::string_view(reinterpret_cast<char const*>(&bytes[record]), 4) != "name")
            continue;
        std::size_t begin = u32(record + 8);
        std::size_t end = begin + u32(record + 12);
        // Names are stored as single bytes (Macintosh records) and as UTF-16BE (Windows records).
        std::string wide_from, wide_to;
        for (std::size_t i = 0; i < from.size(); ++i) {
            // A zero byte before each character makes UTF-16BE, which holds for ASCII names only.
            wide_from += { '\0', from[i] };
            wide_to += { '\0', to[i] };
        }
        for (auto [needle, replacement] : { std::pair { std::string(from), std::string(to) }, std::pair { wide_from, wide_to } }) {
            for (std::size_t at = begin; at + needle.size() <= end; ++at)
                if (std::equal(needle.begin(), needle.end(), bytes.begin() + at))
                    std::copy(replacement.begin(), replacement.end(), bytes.begin() + at);
        }
        return bytes;
    }
    throw std::invalid_argument("a font without a name table");
}

std::vector<std::uint8_t> sample_font()
{
    return renamed_font(read_file(DEJAVU_SANS_MONO), "DejaVu Sans Mono", SAMPLE_FAMILY);
}

std::vector<OracleGlyph> hb_shape(std::string const& font_path, unsigned index, std::string_view text)
{
    std::string unicodes;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2
            : lead < 0xF0                               ? 3
                                                        : 4;
        // The mask keeps the payload bits of the lead byte. For E6 BC A2 that is 6; then 3C and 22
        // are shifted in, giving U+6F22.
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        unicodes += fmt::format("{}U+{:04X}", unicodes.empty() ? "" : ",", std::uint32_t(c));
        i += len;
    }
    // --utf8-clusters reports clusters as byte offsets, so they can be compared with byte indices
    // into the text.
    std::string command = fmt::format("LC_ALL=C hb-shape --font-funcs=ot --no-glyph-names --utf8-clusters --face-index={} --unicodes={} '{}'",
        index, unicodes, font_path);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start hb-shape");
    std::string output;
    char chunk[4096];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("hb-shape failed: " + command);
    std::vector<OracleGlyph> glyphs;
    // An item such as 36=0@10,-5+1401 reads as glyph 36, cluster 0, offsets 10 and -5, advance
    // 1401. The offset part is optional and counts as 0, 0 when absent.
    std::regex item(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), item); it != std::sregex_iterator(); ++it) {
        auto const& m = *it;
        glyphs.push_back({ std::uint32_t(std::stoul(m[1])), std::uint32_t(std::stoul(m[2])), m[3].matched ? std::stoi(m[3]) : 0,
            m[4].matched ? std::stoi(m[4]) : 0, std::stoi(m[5]) });
    }
    return glyphs;
}

}
