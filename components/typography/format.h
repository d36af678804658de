#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo_ivra_component::typography::format {

// The number with exactly `decimals` digits after the decimal separator, correctly rounded from its
// binary value (an exact tie goes to the even digit), digit groups of three, and the minus sign
// U+2212 unless the text rounds to zero. Not-finite values give "NaN", "inf" or "-inf".
std::string format_number(std::uint32_t decimals, char32_t group_separator, char32_t decimal_separator, double value);

// The digits with the separator before every group of three counted from the right.
std::string group_digits(std::string_view digits, char32_t separator);

// Right-aligned in a field of `width` characters filled with "0"; a leading "−" stays in front.
std::string pad_number(std::string_view text, std::uint32_t width);

}
