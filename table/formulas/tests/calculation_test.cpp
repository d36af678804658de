/*
 * Runs a table of state texts through auto_calculation and toggled, and compares the value read,
 * the argument to send and the warnings logged for each.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "table/formulas/calculation.h"

namespace ulvo_table::formulas {
namespace {

std::vector<std::string> warnings()
{
    std::vector<std::string> lines;
    // Keeps the lines of this log target and cuts off what the logger puts before "table: ", so
    // the cases can state the bare message. It counts on that text being in each such line.
    for (auto& line : ivra::testing::take_logs())
        if (line.find("ulvo_table::formulas") != std::string::npos)
            lines.push_back(line.substr(line.find("table: ")));
    return lines;
}

// The state is the engine's as the view last heard it: the switch never guesses it, and one it
// never heard (the engine's default, calculating) is switched off.
TEST(AutoCalculation, TheViewsStateGivesTheSwitchAndAnOddTextIsLoggedOnceAsNotReported)
{
    ivra::testing::capture_logs();
    // Drops what was logged earlier, as the first case expects no warning at all.
    ivra::testing::take_logs();
    struct Case {
        std::optional<std::string> state;
        AutoCalculation read;
        std::string_view sent;
        std::vector<std::string> logged;
    };
    // A missing state is the one unreported case without a warning. "1", "TRUE" and the empty text
    // were heard but not understood, so each logs one line.
    std::vector<Case> const cases {
        { "true", AutoCalculation::On, "false", {} },
        { "false", AutoCalculation::Off, "true", {} },
        { std::nullopt, AutoCalculation::NotReported, "false", {} },
        { "1", AutoCalculation::NotReported, "false", { "table: calculation state 1" } },
        { "TRUE", AutoCalculation::NotReported, "false", { "table: calculation state TRUE" } },
        { "", AutoCalculation::NotReported, "false", { "table: calculation state " } },
    };
    for (auto const& c : cases) {
        auto read = auto_calculation(c.state);
        EXPECT_EQ(read, c.read) << c.state.value_or("none");
        EXPECT_EQ(toggled(read), c.sent) << c.state.value_or("none");
        EXPECT_EQ(warnings(), c.logged) << c.state.value_or("none");
    }
}

}
}
