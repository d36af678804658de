/*
 * Checks how figures such as "Sum: 6" and the engine's error messages turn into the catalog's
 * words, in English and Chinese. Each call through `in` builds the catalog for the language asked
 * for and runs the function under test. `warnings` then drains the captured log, so a check sees
 * just what was logged since the last drain. label_figures takes a list of figures, while
 * formula_error_text takes one string and may cut it into figures itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "table/figures.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::figures {
namespace {

struct Figures : ::testing::Test {
    ivra::testing::AppFixture fixture;
    Figures()
    {
        // Capture starts before a test's first call, and the drain throws away what was logged
        // until then.
        ivra::testing::capture_logs();
        ivra::testing::take_logs();
    }
    template<typename F>
    auto in(std::string_view language, F&& work)
    {
        return fixture.update([&](ivra::App& app) {
            // Built anew on each call, so one test can go from en-US to zh-CN.
            ulvo_ui::i18n::build_catalog(language, app, { i18n::en_us(), i18n::zh_cn() });
            return work(app);
        });
    }
    static std::vector<std::string> warnings()
    {
        std::vector<std::string> lines;
        // Lines of other modules are dropped, and a kept line starts at "table: ", without what
        // the logger puts before it. The "table::" in the module's name does not match, as a
        // second colon stands where the space should be. A kept line has to contain "table: ",
        // because substr throws on npos.
        for (auto& line : ivra::testing::take_logs())
            if (line.find("ulvo_table::figures") != std::string::npos)
                lines.push_back(line.substr(line.find("table: ")));
        return lines;
    }
};

TEST_F(Figures, EachFigureTakesTheCatalogsWordsAndAnUnknownOneStaysWithOneWarning)
{
    struct Case {
        std::string figure;
        std::string shown;
        bool warned;
    };
    // Labels match with their case, and the separator is a colon and a space, so "Sum:6" has no
    // label. The value loses the white space around it, tab and no-break space included; an empty
    // value still leaves the space after "Sum".
    std::vector<Case> const cases {
        { "Sum: 6", "Sum 6", false },
        { "Sum: \t 6 \u00a0", "Sum 6", false },
        { "Selection count: 3", "Selected 3", false },
        { "Count: 2", "Count 2", false },
        { "CountA: 4", "Filled 4", false },
        { "Average: 1.5", "Average 1.5", false },
        { "Max: 9", "Max 9", false },
        { "Min: -1", "Min -1", false },
        // Split at the first separator only: the rest is the value.
        { "Sum: a: b", "Sum a: b", false },
        { "Sum: ", "Sum ", false },
        { "sum: 6", "sum: 6", true },
        { "Summe: 6", "Summe: 6", true },
        { "Sum:6", "Sum:6", true },
        { "", "", true },
    };
    for (auto const& c : cases) {
        auto shown = in("en-US", [&](ivra::App& app) { return label_figures({ c.figure }, app); });
        ASSERT_EQ(shown.size(), 1u) << c.figure;
        EXPECT_EQ(shown[0], c.shown) << c.figure;
        // Drained in each round, also where no warning is due, so that one case's warning is not
        // counted in the next.
        auto logged = warnings();
        if (c.warned)
            EXPECT_EQ(logged, std::vector<std::string> { "table: the kernel status " + c.figure + " has no label" }) << c.figure;
        else
            EXPECT_TRUE(logged.empty()) << c.figure;
    }
}

TEST_F(Figures, TheListKeepsItsLengthAndOrderAndTheStatusTextJoinsWithTwoSpaces)
{
    EXPECT_TRUE(in("en-US", [](ivra::App& app) { return label_figures({}, app); }).empty());
    auto list = in("en-US", [](ivra::App& app) { return label_figures({ "Max: 3", "odd", "Min: 1" }, app); });
    EXPECT_EQ(list, (std::vector<std::string> { "Max 3", "odd", "Min 1" }));
    // Discards the warning for "odd"; otherwise the check for no warnings at the end would fail.
    warnings();

    EXPECT_EQ(in("en-US", [](ivra::App& app) { return formula_error_text("Sum: 6; Average: 2; CountA: 3", app); }), "Sum 6  Average 2  Filled 3");
    EXPECT_EQ(in("en-US", [](ivra::App& app) { return formula_error_text("Sum: 6", app); }), "Sum 6");
    EXPECT_EQ(in("zh-CN", [](ivra::App& app) { return formula_error_text("Sum: 6; Count: 3", app); }), "求和 6  计数 3");
    EXPECT_TRUE(warnings().empty());
}

// Each engine message, matched whole and exactly, is shown in the catalog's words; any other text
// is cut into figures only where a label follows the "; ".
TEST_F(Figures, FormulaErrorsTakeTheCatalogsWordsAndFiguresAreCutOnlyBeforeALabel)
{
    struct Case {
        std::string_view engine;
        std::string_view shown;
    };
    // Most of these texts contain ": " themselves, so they have to be recognised whole before any
    // cut into figures: "Error" is no label, and taking it for one would log a warning.
    std::vector<Case> const errors {
        { "Error: Division by zero", "Error: division by zero" },
        { "Error: No value", "Error: wrong type of value" },
        { "Error: Not a valid reference", "Error: invalid reference" },
        { "Error: Invalid name", "Error: unknown name" },
        { "Error: Invalid numeric value", "Error: invalid number" },
        { "Error: Value not available", "Error: value not available" },
        { "Error: Add-in not found", "Error: add-in not found" },
        { "Error: Macro not found", "Error: macro not found" },
        { "Internal syntactical error", "Error: unreadable formula" },
        { "Error: No code or intersection", "Error: no intersection" },
        { "Error: Invalid argument", "Error: invalid argument" },
        { "Error in parameter list", "Error: wrong arguments" },
        { "Error: Invalid character", "Error: invalid character" },
        { "Error: in bracketing", "Error: unmatched brackets" },
        { "Error: Operator missing", "Error: missing operator" },
        { "Error: Variable missing", "Error: missing operand" },
        { "Error: Formula overflow", "Error: formula too long" },
        { "Error: String overflow", "Error: text too long" },
        { "Error: Internal overflow", "Error: formula too deep" },
        { "Error: Array or matrix size", "Error: array size" },
        { "Error: Circular reference", "Error: circular reference" },
        { "Error: Calculation does not converge", "Error: iteration does not converge" },
        { "Nested arrays are not supported.", "Error: nested arrays" },
        { "Unsupported inline array content.", "Error: unsupported array content" },
        { "External content disabled.", "Error: external content disabled" },
    };
    for (auto const& [engine, shown] : errors)
        EXPECT_EQ(in("en-US", [&](ivra::App& app) { return formula_error_text(engine, app); }), shown) << engine;
    EXPECT_EQ(in("zh-CN", [](ivra::App& app) { return formula_error_text("Error: Division by zero", app); }), "错误：除数为零");
    EXPECT_TRUE(warnings().empty());

    // `unlabelled` is the number of warnings expected, one for each figure without a label.
    struct Cut {
        std::string_view engine;
        std::string_view shown;
        std::size_t unlabelled;
    };
    // "Sum: 6; A=B: 3; Max: 9" is cut once: "A=B" holds a "=" and stays in the value before it,
    // while "Max" is a label. That leaves "Sum: 6; A=B: 3" and "Max: 9", shown with two spaces
    // between them. An empty text still counts as one figure without a label, hence its one
    // warning.
    std::vector<Cut> const cuts {
        // Case, spaces and the full stop count: these are figures, each without a label.
        { "error: division by zero", "error: division by zero", 1 },
        { "Error: Division by zero ", "Error: Division by zero ", 1 },
        { "External content disabled", "External content disabled", 1 },
        { "Sum: 6; Selection count: 2", "Sum 6  Selected 2", 0 },
        // A "; " with no ": " after it, or before a label holding a digit or "=", stays inside.
        { "Sum: 1; 2", "Sum 1; 2", 0 },
        { "Sum: 6; Count2: 3", "Sum 6; Count2: 3", 0 },
        { "Sum: 6; A=B: 3; Max: 9", "Sum 6; A=B: 3  Max 9", 0 },
        { "Sum: 6; : 3", "Sum 6; : 3", 0 },
        { "", "", 1 },
    };
    for (auto const& [engine, shown, unlabelled] : cuts) {
        EXPECT_EQ(in("en-US", [&](ivra::App& app) { return formula_error_text(engine, app); }), shown) << engine;
        EXPECT_EQ(warnings().size(), unlabelled) << engine;
    }
}

}
}
