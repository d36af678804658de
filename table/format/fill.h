#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/forms/color/swatch.h"
#include "framework/value/color.h"

// The cells' background fill: the ten colours offered, the engine's state read as a fill, and the
// pick that sends one.
namespace ulvo_table::format {

// 0xRRGGBB, in the order the palette shows them.
inline constexpr std::array<std::uint32_t, 10> FILL_COLOURS { 0xFFFFFF, 0xD9D9D9, 0xFFC7CE, 0xFFEB9C, 0xC6EFCE, 0xBDD7EE, 0xF8CBAD, 0xE4DFEC, 0x808080, 0x000000 };

// The fill of a ".uno:BackgroundColor" state: a whole decimal number with an optional sign that
// names a colour 0 to 0xFFFFFF. None for no state, -1 (the engine's "no fill"), anything else
// negative, anything larger, and text that is no such number.
std::optional<std::uint32_t> fill_of_state(std::optional<std::string_view> state);

// "#" and six upper-case hexadecimal digits.
std::string fill_name(std::uint32_t colour);

// The palette's entries, named by `fill_name`, in the theme's colour form.
std::vector<ulvo_ivra_component::forms::color::swatch::PaletteEntry> fill_entries();

// The palette colour a fill selects: only one of the ten, matched exactly.
std::optional<ivra::Hsla> fill_selection(std::optional<std::uint32_t> fill);

// The "cells.fill" argument of a picked palette colour (equal in all four components); none for a
// colour the palette does not hold.
std::optional<std::string> fill_argument(ivra::Hsla picked);

// Runs a command on the shown tab.
using SendFn = std::function<void(std::string_view id, std::vector<std::string> arguments, ivra::App&)>;

// The palette's pick: the popover closed, then "cells.fill" with the picked colour.
ulvo_ivra_component::forms::color::swatch::PickFn pick_fill(ulvo_ivra_component::forms::color::swatch::ClickFn close, SendFn send);

}
