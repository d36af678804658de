/*
 * Turns the view's state text into one of three values, and that value into the argument that
 * flips it; the match is exact, so "TRUE" is logged and counts as not reported.
 */
#include "table/formulas/calculation.h"

#include "base/log.h"

namespace ulvo_table::formulas {

AutoCalculation auto_calculation(std::optional<std::string> const& state)
{
    if (!state)
        return AutoCalculation::NotReported;
    if (*state == "true")
        return AutoCalculation::On;
    if (*state == "false")
        return AutoCalculation::Off;
    LOG_WARN("ulvo_table::formulas", "table: calculation state {}", *state);
    return AutoCalculation::NotReported;
}

std::string_view toggled(AutoCalculation now)
{
    return now == AutoCalculation::Off ? "true" : "false";
}

}
