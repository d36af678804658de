#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the shown document calculates by itself, as its view last heard it, and the switch.
namespace ulvo_table::formulas {

inline constexpr std::string_view AUTOMATIC_CALCULATION = ".uno:AutomaticCalculation";

enum class AutoCalculation { On,
    Off,
    NotReported };

// The view's last state text for AUTOMATIC_CALCULATION: "true" on, "false" off; none or any other
// text not reported, the other text logged as a warning.
AutoCalculation auto_calculation(std::optional<std::string> const& state);

// The argument of "calc.auto" that switches from `now`. A state not reported turns it off, since
// calculating by itself is the engine's default for every document it opens.
std::string_view toggled(AutoCalculation now);

}
