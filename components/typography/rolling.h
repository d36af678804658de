#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/color.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::typography::rolling {

// The change an animated number shows, kept under its element id: from the target before to the
// target now, so a roll always starts at a whole figure, never at a half-rolled one.
struct Change {
    double from = 0;
    double to = 0;
    std::uint64_t generation = 0;
};

// One position of a rolling number: a character that stands (a separator, the sign, a padding
// space), or a column of digits rolling from one digit to another.
struct Cell {
    std::string text;
    std::optional<int> from_digit;
    std::optional<int> to_digit;
    friend bool operator==(Cell const&, Cell const&) = default;
};

// The cells that take a number shown as `old_text` to `new_text`, both padded with spaces on the
// left to the same length.
std::vector<Cell> roll_cells(std::string_view old_text, std::string_view new_text);

// A number that animates to each new value: its digits roll one by one, or, when counting, the
// whole number counts from the old value to the new one.
struct AnimatedNumber {
    ivra::ElementId id;
    double value = 0;
    std::uint32_t decimals = 0;
    // Padded with leading zeros to at least this many characters; 0 pads nothing.
    std::uint32_t min_digits = 0;
    // The theme's foreground when absent.
    std::optional<ivra::Hsla> color;
    bool counting = false;
    // An index into the type scale.
    std::uint8_t size = 3;

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;
};

}
