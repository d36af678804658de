/*
 * Classifies characters and decodes UTF-8 for the keymap parsers, which walk text from the front.
 * Callers decode one character, test it, and advance by the byte length that the decoder reports.
 */
#include "framework/keymap/characters.h"

#include <unicode/uchar.h>

namespace ivra::keymap {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_alphanumeric(char32_t c)
{
    // Key contexts and predicates are nearly always ASCII; keep ICU off that path.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // ICU takes signed code points. The mask test accepts the number categories, which the
    // alphabetic property does not cover in full.
    auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

// `text` must not be empty. The lead byte gives the length: C2 A0 decodes to (2 << 6) | 0x20 =
// 0xA0, a no-break space.
char32_t front_character(std::string_view text, std::size_t& length)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80 || text.size() < 2) {
        length = 1;
        return b0;
    }
    if (b0 < 0xE0) {
        length = 2;
        return ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (b0 < 0xF0 && text.size() >= 3) {
        length = 3;
        return ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    if (text.size() >= 4) {
        length = 4;
        return ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
    // A sequence cut short yields its lead byte with length 1, so a caller still moves forward and
    // never reads past the end.
    length = 1;
    return b0;
}

std::string_view skip_white_space(std::string_view text)
{
    while (!text.empty()) {
        std::size_t length;
        if (!is_white_space(front_character(text, length)))
            break;
        text.remove_prefix(length);
    }
    return text;
}

}
