/*
 * Reads signed and unsigned decimals and cuts text at Unicode white space. Both number readers
 * strip a sign and let magnitude() read the digits into 64 bits, then check their own range.
 * Splitting and trimming walk forward with white_space_at(), which gives a white space character's
 * length in bytes. The views returned point into the caller's text and are valid only as long as
 * it is.
 */
#include "base/tokens.h"

#include <charconv>
#include <limits>

namespace base {

bool all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

namespace {

// Reads the magnitude of a decimal without sign; nullopt beyond the u64 range.
std::optional<std::uint64_t> magnitude(std::string_view digits)
{
    // from_chars would stop quietly at the first other character; this check turns 12a, an empty
    // text or a second sign into no value.
    if (!all_digits(digits))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The length in bytes of the white space character at the start of text, or 0.
std::size_t white_space_at(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so the text must not be empty; the callers loop only while
    // bytes remain.
    unsigned char first = byte(0);
    if ((first >= 0x09 && first <= 0x0D) || first == 0x20)
        return 1;
    if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0))
        return 2;
    if (text.size() < 3)
        return 0;
    unsigned char second = byte(1);
    unsigned char third = byte(2);
    if (first == 0xE1 && second == 0x9A && third == 0x80) // U+1680
        return 3;
    if (first == 0xE2 && second == 0x80 && ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
        return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    if (first == 0xE2 && second == 0x81 && third == 0x9F) // U+205F
        return 3;
    if (first == 0xE3 && second == 0x80 && third == 0x80) // U+3000
        return 3;
    return 0;
}

}

std::optional<std::int32_t> parse_i32(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto value = magnitude(text);
    if (!value)
        return std::nullopt;
    constexpr std::uint64_t max_positive = std::numeric_limits<std::int32_t>::max();
    // The negative range reaches one further: -2147483648 has the magnitude 2147483648, which is
    // allowed only with the minus sign.
    if (*value > max_positive + (negative ? 1 : 0))
        return std::nullopt;
    // Negated in 64 bits, because the magnitude 2147483648 does not fit an int32_t before the sign
    // is applied.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*value)) : static_cast<std::int32_t>(*value);
}

std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto value = magnitude(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t space = white_space_at(text.substr(i));
        if (space == 0) {
            // Stepping one byte is enough: no continuation byte can start a white space character,
            // so none is found inside another character.
            ++i;
            continue;
        }
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
        i += space;
        start = i;
    }
    if (i > start)
        tokens.push_back(text.substr(start, i - start));
    return tokens;
}

std::string_view trim_white_space(std::string_view text)
{
    while (!text.empty()) {
        std::size_t space = white_space_at(text);
        if (space == 0)
            break;
        text.remove_prefix(space);
    }
    // Trailing white space is found by scanning forward, since UTF-8 cannot be read backwards
    // without knowing where characters start.
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t space = white_space_at(text.substr(i));
        if (space == 0) {
            ++i;
            // Marks the end after the last token byte so far. In "a b " it is 1, then 3 once b is
            // reached, and stays 3 over the trailing blank.
            end = i;
        } else {
            i += space;
        }
    }
    return text.substr(0, end);
}

}
