/*
 * Checks the functions that turn dialog choices into a pivot layout, option lists and engine
 * commands, with no window or engine involved. A layout holds four lists, for rows, columns, pages
 * and values, and the role and summary functions change it in place. Two tests carry one layout
 * through a series of steps, so the order of their tables matters and one wrong step can make
 * later ones fail too. The rest compare single results, commands down to their exact JSON text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/analysis/arguments.h"

namespace ulvo_table::analysis {
namespace {

using Values = std::vector<ulvo_lok::sheet::PivotField>;
using Names = std::vector<std::string>;

// The order in which fields are assigned is what the layout keeps, and it ends up in the command,
// so whole layouts are compared and not just memberships.
TEST(SetFieldRole, EachChoiceMovesTheFieldAndKeepsTheOrderOfAssignment)
{
    // The layout after each step lists rows, columns, pages and values, in that order.
    struct Step {
        std::string field;
        std::string role;
        PivotLayout after;
    };
    // One dialog's choices in turn, each checked against the whole layout it leaves.
    std::vector<Step> const steps {
        { "Region", "rows", { { "Region" }, {}, {}, {} } },
        { "Price", "data", { { "Region" }, {}, {}, Values { { "Price", "sum" } } } },
        { "Name", "rows", { { "Region", "Name" }, {}, {}, Values { { "Price", "sum" } } } },
        // The same role again puts the field once, at the end of its list.
        { "Region", "rows", { { "Name", "Region" }, {}, {}, Values { { "Price", "sum" } } } },
        // A value taken back to rows loses its value entry.
        { "Price", "rows", { { "Name", "Region", "Price" }, {}, {}, {} } },
        { "Name", "pages", { { "Region", "Price" }, {}, { "Name" }, {} } },
        { "Region", "columns", { { "Price" }, { "Region" }, { "Name" }, {} } },
        { "Name", "", { { "Price" }, { "Region" }, {}, {} } },
        { "Price", "anything", { {}, { "Region" }, {}, {} } },
    };
    // Starts empty and is never reset: each step works on what the one before left behind.
    PivotLayout layout;
    for (auto const& [field, role, after] : steps) {
        SCOPED_TRACE(field + " to '" + role + "'");
        set_field_role(layout, field, role);
        EXPECT_EQ(layout, after);
        // An unknown role acts like the empty one: the field is taken out of its old list and put
        // in none, so Price set to "anything" leaves the rows and reads back as "".
        EXPECT_EQ(role_of(layout, field), role == "anything" ? "" : role);
    }
}

TEST(SetFieldRole, TheFirstListHoldingAFieldIsItsRole)
{
    // Holds fields in several lists at once, which the dialog's own choices do not produce. It
    // pins the order of lookup: rows, columns, pages, then values.
    PivotLayout odd { { "A" }, { "A", "B" }, { "B", "C" }, Values { { "C", "sum" }, { "D", "max" } } };
    EXPECT_EQ(role_of(odd, "A"), "rows");
    EXPECT_EQ(role_of(odd, "B"), "columns");
    EXPECT_EQ(role_of(odd, "C"), "pages");
    EXPECT_EQ(role_of(odd, "D"), "data");
    EXPECT_EQ(role_of(odd, "E"), "");
    // Every place of it goes.
    set_field_role(odd, "B", "data");
    // B was in columns and pages and leaves both before it joins the values as a sum. A and C are
    // in two lists as well but stay there, as only the field being set is moved.
    EXPECT_EQ(odd, (PivotLayout { { "A" }, { "A" }, { "C" }, Values { { "C", "sum" }, { "D", "max" }, { "B", "sum" } } }));
}

TEST(CanMakePivot, NeedsAValueAndNoSummaryOutsideTheFive)
{
    // The name is printed when a case fails, as the layouts themselves would be hard to tell
    // apart.
    struct Case {
        char const* name;
        PivotLayout layout;
        bool enabled;
    };
    // The last case mixes a good value with a stdev one: a single summary outside the five is
    // enough to refuse the whole layout.
    for (auto const& [name, layout, enabled] : std::vector<Case> {
             { "nothing placed", {}, false },
             { "rows without a value", { { "Region" }, { "Name" }, {}, {} }, false },
             { "a summed value", { { "Region" }, {}, {}, Values { { "Price", "sum" } } }, true },
             { "each of the five", { {}, {}, {}, Values { { "a", "sum" }, { "b", "count" }, { "c", "average" }, { "d", "max" }, { "e", "min" } } }, true },
             { "one value summarised otherwise", { {}, {}, {}, Values { { "a", "sum" }, { "b", "stdev" } } }, false },
         })
        EXPECT_EQ(can_make_pivot(layout), enabled) << name;
}

TEST(AnalysisChoices, ListTheFiveAndOtherOnlyForAnotherCurrentOne)
{
    Names const five { "column", "bar", "line", "scatter", "pie" };
    // A current kind among the five adds nothing to the list.
    EXPECT_EQ(chart_kinds("line"), five);
    auto six = five;
    six.push_back("other");
    EXPECT_EQ(chart_kinds("donut"), six);
    // An empty kind is outside the five like any unknown one, so "other" is offered for it too.
    EXPECT_EQ(chart_kinds(""), six);
    EXPECT_EQ(summaries("max"), (Names { "sum", "count", "average", "max", "min" }));
    EXPECT_EQ(summaries("product"), (Names { "sum", "count", "average", "max", "min", "other" }));
    // The empty role comes first; it is the one that places a field nowhere.
    EXPECT_EQ(std::vector<std::string_view>(roles().begin(), roles().end()), (std::vector<std::string_view> { "", "rows", "columns", "pages", "data" }));
    EXPECT_FALSE(shows_axis_titles("pie"));
    // Pie is the exception and not the rule: "other" keeps its axis titles although the real kind
    // behind it is not known.
    for (auto const* kind : { "column", "bar", "line", "scatter", "other" })
        EXPECT_TRUE(shows_axis_titles(kind)) << kind;
}

TEST(AnalysisCommandsSent, ANewObjectGoesOverItsAreaAnEditedOneKeepsItsOwn)
{
    PivotLayout layout { { "Region" }, {}, {}, Values { { "Price", "average" } } };
    EXPECT_EQ(pivot_command(layout, "A1:C9", false),
        (Command { "pivot.make", { R"({"source":"A1:C9","dest":"","rows":["Region"],"columns":[],"pages":[],"data":[{"field":"Price","function":"average"}]})" } }));
    // The first 23 characters reach just past the empty source and destination, so the rest of the
    // JSON is left to the check above. With true for an edited table, the range passed in is not
    // sent.
    EXPECT_EQ(pivot_command(layout, "A1:C9", true).texts.front().substr(0, 23), R"({"source":"","dest":"",)");

    ChartSettings settings { "line", "Q \"1\"", false, "", "Price" };
    auto json = R"({"type":"line","title":"Q \"1\"","legend":false,"xtitle":"","ytitle":"Price"})";
    EXPECT_EQ(chart_command(std::nullopt, "A1:C9", settings), (Command { "chart.insert", { "A1:C9", "false", json } }));
    // The edited chart's own header flags go back with it, whatever the area would suggest.
    ChartInfo chart { "Object 2", "$Sales.$A$1:$C$9", false, true, { "column", "", true, "", "" } };
    // The range sent is the one passed in, ending at row 5, and not the chart's stored one, ending
    // at row 9. The name and the two flags come from the chart, the JSON from the new settings.
    EXPECT_EQ(chart_command(chart, "$Sales.$A$1:$C$5", settings),
        (Command { "chart.change", { "Object 2", "$Sales.$A$1:$C$5", "false", "true", json } }));
}

}
}

namespace ulvo_table::analysis {
namespace {

// What a select shows is always one of its options, so any value outside the five, an empty one
// included, maps to "other".
TEST(AnalysisChoices, ShowAKindOrSummaryOutsideTheOfferedOnesAsOther)
{
    for (auto const* kind : { "column", "bar", "line", "scatter", "pie" })
        EXPECT_EQ(chosen_kind(kind), kind);
    for (auto const* kind : { "donut", "other", "" })
        EXPECT_EQ(chosen_kind(kind), "other") << kind;
    for (auto const* function : { "sum", "count", "average", "max", "min" })
        EXPECT_EQ(chosen_summary(function), function);
    for (auto const* function : { "stdev", "other", "" })
        EXPECT_EQ(chosen_summary(function), "other") << function;
}

TEST(ChartSettingsOfTheDialog, AreTheEngineSettingsUnderTheDialogsNames)
{
    // The two types order their members differently: the legend stands third here and last in the
    // dialog's settings. Each text has its own value so that swapped titles would show.
    ChartSettings engine { "scatter", "Sales \"Q1\"", true, "Month", "Euro" };
    auto shown = dialog_settings(engine);
    EXPECT_EQ(shown, (ulvo_office::chart::ChartSettings { "scatter", "Sales \"Q1\"", "Month", "Euro", true }));
    // Going there and back must lose nothing, or applying an unchanged dialog would alter the
    // chart.
    EXPECT_EQ(engine_settings(shown), engine);
}

TEST(SetSummary, ChangesOnlyAValuesFunctionAndOnlyToOneOfTheFive)
{
    // Price starts with a function the dialog cannot offer, as a table made elsewhere may have.
    PivotLayout layout { { "Region" }, {}, {}, { { "Price", "stdev" }, { "Name", "count" } } };
    EXPECT_EQ(summary_of(layout, "Price"), "stdev");
    // A field that is no value has no summary at all, which differs from one with an unknown
    // function.
    EXPECT_EQ(summary_of(layout, "Region"), std::nullopt);
    struct Step {
        char const* field;
        char const* function;
        std::vector<ulvo_lok::sheet::PivotField> after;
    };
    // The steps build on one another. "other" and "product" leave Price at stdev, "average"
    // replaces it, and "max" for Region does nothing, because Region is a row and is not turned
    // into a value.
    for (auto const& [field, function, after] : std::vector<Step> {
             { "Price", "other", { { "Price", "stdev" }, { "Name", "count" } } },
             { "Price", "product", { { "Price", "stdev" }, { "Name", "count" } } },
             { "Price", "average", { { "Price", "average" }, { "Name", "count" } } },
             { "Region", "max", { { "Price", "average" }, { "Name", "count" } } },
             { "Name", "min", { { "Price", "average" }, { "Name", "min" } } },
         }) {
        set_summary(layout, field, function);
        EXPECT_EQ(layout.data, after) << field << " to " << function;
        EXPECT_EQ(layout.rows, std::vector<std::string> { "Region" });
    }
    // Price is now average and Name is min, so the stdev that would have blocked the table is
    // gone.
    EXPECT_TRUE(can_make_pivot(layout));
}

}
}
