/*
 * Checks the number helpers on their own, then drives a NumberInput in a test window with clicks,
 * keys and drags. The fixture plays the owner of the value: its callbacks write each change and
 * commit into a list, and by default a commit is stored as the value for the next render. A test
 * sets the properties, redraws so that the field sees them, acts, and compares the list. The
 * rounding helpers are also compared with the output of a Python script, without any tolerance.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/actions/key_bindings.h"
#include "components/forms/number.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms::number {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::testing::at;
using testing::ComponentFixture;

constexpr char const* TARGET = "ulvo_ivra_component::forms::number";

// Commas are dropped wherever they stand, so "12,,3" is 123. Overflow, "inf", "nan" and
// hexadecimal are refused, although strtod would accept such text.
TEST(ParseNumber, ReadsGroupedDecimalsAndTheMinusSignAndRefusesTheRest)
{
    struct Case {
        char const* text;
        std::optional<double> value;
    };
    for (auto [text, value] : std::initializer_list<Case> {
             { "1,234.5", 1234.5 },
             { "\u22125", -5.0 },
             { "  -0.25 ", -0.25 },
             { "+3", 3.0 },
             { ".5", 0.5 },
             { "1e3", 1000.0 },
             { "12,,3", 123.0 },
             { "", std::nullopt },
             { "-", std::nullopt },
             { "abc", std::nullopt },
             { "1.2.3", std::nullopt },
             { "--1", std::nullopt },
             { "1e999", std::nullopt },
             { "inf", std::nullopt },
             { "nan", std::nullopt },
             { "0x10", std::nullopt },
         })
        EXPECT_EQ(parse_number(text), value) << text;
}

TEST(NumberGrid, MovesOffGridBoundsInwardsAndRoundsHalvesAwayFromZero)
{
    // With one decimal, 0.15 lies between 0.1 and 0.2, so the lower bound goes up to 0.2, and 0.95
    // goes down to 0.9.
    auto grid = grid_bounds(0.15, 0.95, 1);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->lo, 0.2);
    EXPECT_EQ(grid->hi, 0.9);
    // 0.1 + 0.2 is a rounding error off 0.3: it counts as on the grid.
    grid = grid_bounds(0.1 + 0.2, 1, 1);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->lo, 0.3);
    // No whole number lies between 0.1 and 0.2, so there is no grid at all.
    EXPECT_FALSE(grid_bounds(0.1, 0.2, 0));
    auto wide = *grid_bounds(-10, 10, 0);
    EXPECT_EQ(settle(2.5, 0, wide), 3.0);
    EXPECT_EQ(settle(-2.5, 0, wide), -3.0);
    EXPECT_EQ(settle(3.14159, 2, *grid_bounds(0, 10, 2)), 3.14);
    EXPECT_EQ(settle(11, 0, wide), 10.0);
}

// The Python port of the same float steps, on cases it draws itself from a fixed seed.
TEST(NumberGrid, AgreesWithAnIndependentPortOnTenThousandSeededCases)
{
    std::string command = fmt::format("/usr/bin/python3 {}/components/forms/tests/number_oracle.py 10000 53", ULVO_SOURCE_DIR);
    // pclose is the deleter, so the pipe is closed on every way out of the test.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, read);
    std::istringstream lines(output);
    std::string line;
    int cases = 0, empty = 0, mismatches = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string value, min, max, lo, hi, settled;
        std::uint64_t decimals = 0;
        // A line holds the value, the bounds, the decimals and the expected lower bound; the upper
        // bound and the settled value follow unless that bound reads "empty".
        fields >> value >> min >> max >> decimals >> lo;
        auto number = [](std::string const& text) { return std::strtod(text.c_str(), nullptr); };
        auto grid = grid_bounds(number(min), number(max), decimals);
        ++cases;
        if (lo == "empty") {
            ++empty;
            mismatches += grid.has_value();
            continue;
        }
        fields >> hi >> settled;
        bool same = grid && grid->lo == number(lo) && grid->hi == number(hi) && settle(number(value), decimals, *grid) == number(settled);
        // Each mismatch is counted, but lines are printed only while fewer than five have been
        // found.
        if (!same && mismatches++ < 5)
            ADD_FAILURE() << line;
    }
    // popen can succeed even if the script does not run. The output is then short and this count
    // fails, where zero mismatches alone would pass.
    EXPECT_EQ(cases, 10000);
    EXPECT_EQ(mismatches, 0);
    RecordProperty("empty", empty);
}

TEST(NumberInput, TheHiddenSizingTextIsTheWiderBoundWhenBothAreSet)
{
    double const lowest = std::numeric_limits<double>::lowest(), highest = std::numeric_limits<double>::max();
    double const infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double min, max;
        std::uint64_t decimals;
        std::optional<std::string> text;
    };
    for (auto const& [min, max, decimals, text] : std::initializer_list<Case> {
             { 0, 1000, 0, "1,000" },
             { 10, 99, 0, "99" },
             { -5, 5, 0, "\u22125" },
             { 0, 1, 2, "1.00" },
             { lowest, highest, 0, std::nullopt },
             { 0, infinity, 0, std::nullopt },
             { lowest, 10, 0, std::nullopt },
         })
        EXPECT_EQ(sizing_text(min, max, decimals), text) << min << ".." << max;
}

TEST(NumberInputDeathTest, AnEmptyRangeStopsTheProgram)
{
    EXPECT_DEATH(NumberInput(ElementId::name(SharedString("n")), 0).range(2, 1), "number range 2..1 is empty");
}

// A number input at (20, 20) with its label "W" before the field.
struct Props {
    double value = 1;
    double min = 0;
    double max = 10;
    std::uint16_t decimals = 2;
    // Whether the owner takes over a committed value. If false, value stays as the test set it.
    bool follow = true;
    std::vector<std::string> calls;
};

// Props comes first among the bases, so the values exist before ComponentFixture is constructed
// with the function that reads them.
struct NumberFixture : Props, ComponentFixture {
    NumberFixture()
        : ComponentFixture([this](Window&, App&) {
            // The input is built anew from the current properties at each render, so a changed
            // property shows only after a redraw.
            auto input = NumberInput(ElementId::name(SharedString::from_static("width")), value)
                             .label(SharedString::from_static("W"))
                             .accessible_label(SharedString::from_static("Width"))
                             .range(min, max)
                             .decimals(decimals)
                             .on_change(callback("change"))
                             .on_commit(callback("commit"));
            return ivra::elements::div::div().child(at(20, 20, 240, 28).child(ivra::into_element(std::move(input))));
        })
    {
        platform_window().simulate_active_status_change(true);
        update([](App& app) { bind_input_keys(app); });
        redraw();
        logs("");
    }
    ValueFn callback(char const* name)
    {
        return std::make_shared<std::function<void(double, Window&, App&)> const>([this, name](double v, Window& window, App&) {
            calls.push_back(fmt::format("{} {}", name, v));
            if (follow && std::string(name) == "commit")
                value = v;
            window.refresh();
        });
    }
    void type(std::string const& keys)
    {
        for (char c : keys)
            press(std::string(1, c));
    }
};

TEST(NumberInput, TypingOnlyReportsGridValuesAndEnterCommitsTheRoundedOne)
{
    NumberFixture fx;
    fx.click(120, 34);
    fx.press("secondary-a");
    fx.type("3.14159");
    // Seven keys give three changes: "3." adds none, and 3.141 and the longer values are off the
    // two-decimal grid.
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 3", "change 3.1", "change 3.14" })) << "each grid value on the way is a change";
    fx.calls.clear();
    ComponentFixture::logs(TARGET);
    fx.press("enter");
    // Enter reports the rounded value as a change again, although 3.14 was already reported, and
    // then commits it.
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 3.14", "commit 3.14" }));
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO number input: 3.14" });
}

TEST(NumberInput, UpAtTheMaximumStaysThereAndStillCommits)
{
    NumberFixture fx;
    fx.value = 10;
    fx.redraw();
    fx.click(120, 34);
    // A step up from 10 is held at the maximum. The step down then gives 9, so a step is 1 even
    // with two decimals.
    fx.press("up");
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 10", "commit 10" }));
    fx.calls.clear();
    fx.press("down");
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 9", "commit 9" }));
}

TEST(NumberInput, DraggingTheLabelCommitsWholePitchesOfTheDistance)
{
    NumberFixture fx;
    fx.decimals = 0;
    fx.follow = false;
    fx.redraw();
    fx.move(24, 34);
    fx.down(24, 34);
    fx.move(44, 34, ivra::MouseButton::Left);
    fx.up(44, 34);
    ASSERT_FALSE(fx.calls.empty());
    EXPECT_EQ(fx.calls.back(), "commit 4") << "20 px from the press at 6 px a step is three steps";
    fx.calls.clear();
    // The owner's value is still 1, as follow is off. The second drag starts from the field's own
    // 4, and 5 px is less than one 6 px step.
    fx.move(24, 34);
    fx.down(24, 34);
    fx.move(19, 34, ivra::MouseButton::Left);
    fx.up(19, 34);
    ASSERT_FALSE(fx.calls.empty());
    EXPECT_EQ(fx.calls.back(), "commit 4") << "5 px left is no step from the field's value, and still commits";
}

TEST(NumberInput, TheOwnersNewValueWaitsForTheFieldToLoseFocus)
{
    NumberFixture fx;
    // Keeps the commit of 7 from overwriting the value, so the owner's 6 is still there when the
    // focus has gone.
    fx.follow = false;
    fx.click(120, 34);
    fx.press("secondary-a");
    fx.type("7");
    fx.calls.clear();
    fx.value = 5;
    fx.redraw();
    fx.value = 6;
    fx.redraw();
    EXPECT_TRUE(fx.calls.empty()) << "the owner's values leave the typed text alone";
    // Focus leaves: the blur commits what was typed, and the owner's 6 shows once rendered
    // unfocused, which the next step starts from.
    fx.with_window([](Window& window, App& app) { window.blur(app); });
    fx.redraw();
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 7", "commit 7" }));
    fx.redraw();
    fx.calls.clear();
    fx.click(120, 34);
    fx.press("up");
    // 6 + 1 = 7 shows that the field took the owner's value; from the typed 7 the step would give
    // 8.
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "change 7", "commit 7" }));
}

}
}
