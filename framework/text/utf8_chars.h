#pragma once

#include <cstddef>
#include <string_view>

namespace ivra::text {

struct DecodedChar {
    char32_t c;
    std::size_t len;
};

// Decodes the character at `at`. A byte that starts no valid sequence reads as U+FFFD, one byte
// long, so walking never stalls on damaged text.
inline DecodedChar decode_char(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
        : lead >= 0xC0                                ? 2
                                                      : 0;
    if (len == 0 || lead > 0xF4 || at + len > text.size())
        return { 0xFFFD, 1 };
    char32_t c = lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return { 0xFFFD, 1 };
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    bool overlong = (len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return { 0xFFFD, 1 };
    return { c, len };
}

// The start of the character before `at`.
inline std::size_t previous_char_start(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return i;
    }
    return 0;
}

inline bool is_char_boundary(std::string_view text, std::size_t at)
{
    return at == 0 || at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

}
