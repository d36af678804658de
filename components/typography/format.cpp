/*
 * Turns a double into display text in stages: the absolute value is written in plain ASCII, split
 * at the point, its integer part grouped, and the sign put in front last. Working without the sign
 * keeps it out of the digit count. Padding is a separate step for the caller to run on the
 * finished text, and it recognises the same minus sign. Lengths are counted in characters, not
 * bytes, since separators and the minus may take several bytes.
 */
#include "components/typography/format.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/utf8.h"

namespace ulvo_ivra_component::typography::format {

namespace {

// Limits both the decimals and the pad width, and is checked before either sizes a buffer.
constexpr std::uint32_t MAX_ARGUMENT = 65535;
constexpr std::string_view MINUS = "\u2212";
// With up to 309 integer digits this gives at most 709 digits, below the limit where fmt stops
// being exact.
constexpr std::uint32_t FMT_EXACT_DECIMALS = 400;

// Skips UTF-8 continuation bytes (10xxxxxx), so "−5" is four bytes but two characters.
std::size_t count_chars(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

}

std::string group_digits(std::string_view digits, char32_t separator)
{
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * 4);
    std::size_t total = count_chars(digits);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        bool starts_char = (static_cast<unsigned char>(digits[i]) & 0xC0) != 0x80;
        if (starts_char) {
            std::size_t remaining = total - seen;
            // For "1234567", 6 characters remain after the "1" and 3 after the "4", giving
            // "1,234,567". The check on `seen` stops "123" from becoming ",123".
            if (seen > 0 && remaining % 3 == 0)
                base::append_utf8(out, separator);
            ++seen;
        }
        out.push_back(digits[i]);
    }
    return out;
}

std::string format_number(std::uint32_t decimals, char32_t group_separator, char32_t decimal_separator, double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    if (decimals > MAX_ARGUMENT)
        base::fatal("Formatting argument out of range");
    fmt::memory_buffer written;
    // fmt rounds correctly only while the whole text stays under about 767 digits; a double has at
    // most 309 integer digits, and longer texts go through the C library, which is exact at any length.
    if (decimals <= FMT_EXACT_DECIMALS) {
        fmt::format_to(std::back_inserter(written), "{:.{}f}", std::fabs(value), decimals);
    } else {
        // Room for 309 integer digits, the point, the decimals and the terminating zero that
        // snprintf writes; the second resize drops that zero and the unused rest.
        written.resize(decimals + 320);
        int n = std::snprintf(written.data(), written.size(), "%.*f", static_cast<int>(decimals), std::fabs(value));
        written.resize(static_cast<std::size_t>(n));
    }
    std::string_view text(written.data(), written.size());
    // With 0 decimals there is no point: `integer` then takes the whole text and no decimal
    // separator is written.
    auto point = text.find('.');
    std::string_view integer = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);

    std::string out;
    out.reserve(text.size() + text.size() / 3 * 3 + 4);
    // Looks at the rounded digits, not the value: -0.004 with 2 decimals is written "0.00" and
    // gets no minus.
    if (value < 0 && text.find_first_of("123456789") != std::string_view::npos)
        out.append(MINUS);
    out.append(group_digits(integer, group_separator));
    if (point != std::string_view::npos) {
        base::append_utf8(out, decimal_separator);
        out.append(fraction);
    }
    return out;
}

std::string pad_number(std::string_view text, std::uint32_t width)
{
    if (width > MAX_ARGUMENT)
        base::fatal("Formatting argument out of range");
    std::string out;
    std::size_t field = width;
    if (text.starts_with(MINUS)) {
        out.append(MINUS);
        text.remove_prefix(MINUS.size());
        // The minus takes one place of the field, so "−5" in width 3 becomes "−05". Width 0 is
        // kept apart because the unsigned subtraction would wrap to a huge field.
        field = width == 0 ? 0 : width - 1;
    }
    std::size_t have = count_chars(text);
    if (have < field)
        out.append(field - have, '0');
    out.append(text);
    return out;
}

}
