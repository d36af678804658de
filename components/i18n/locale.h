#pragma once

#include <span>
#include <string_view>

namespace ulvo_ivra_component::i18n {

// A supported locale's conventions, for the components and the app to read.
struct Locale {
    char32_t group_separator;
    char32_t decimal_separator;
    std::string_view code;
    std::string_view display_name;
    // strftime notation; "%-" marks a number without leading zero.
    std::string_view short_date;
    bool right_to_left;
};

// Stops the program on a code that is not one of the seven, compared exactly.
Locale const& locale_info(std::string_view code);
std::span<Locale const> locales();

}
