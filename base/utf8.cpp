/*
 * Validates UTF-8, repairs it and encodes single code points. The checker and the lossy decoder
 * walk alike: ascii_end() skips plain runs, then sequence_length() judges the sequence found
 * there. When that returns 0 the checker gives up, while the decoder writes U+FFFD and moves on by
 * the count left in bad.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

namespace {

// The end of the run of ASCII bytes that starts at `i`. Pasted and loaded text is mostly ASCII,
// so it is skipped eight bytes at a time.
std::size_t ascii_end(std::string_view s, std::size_t i)
{
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        // A set top bit in any of the eight bytes means non-ASCII; the byte loop below then finds
        // which one, and also handles a tail shorter than eight.
        if (word & 0x8080808080808080u)
            break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when invalid. When invalid,
// `bad` receives the length of the maximal invalid prefix (at least 1) to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    // Only the second byte's range depends on the first: it shuts out overlong forms after E0 and
    // F0, surrogates after ED and values past U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size())
            return 0;
        unsigned char b = byte(i + k);
        unsigned char low = k == 1 ? lo : 0x80;
        unsigned char high = k == 1 ? hi : 0xBF;
        if (b < low || b > high)
            return 0;
        // Counts the bytes accepted so far. For E4 B8 41 it reaches 2 before 41 fails, so one
        // U+FFFD replaces E4 B8 and 41 is read afresh.
        bad = k + 1;
    }
    return need;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t bad;
    for (std::size_t i = ascii_end(bytes, 0); i < bytes.size(); i = ascii_end(bytes, i)) {
        std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string from_utf8_lossy(std::string_view bytes)
{
    std::string out;
    // A first estimate: one bad byte becomes three, so the text can outgrow it.
    out.reserve(bytes.size());
    std::size_t bad;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t ascii = ascii_end(bytes, i);
        out.append(bytes.substr(i, ascii - i));
        i = ascii;
        if (i == bytes.size())
            break;
        std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For U+00E9 the upper bits, 3, make the lead byte C3 and the low six, 0x29, make A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}
