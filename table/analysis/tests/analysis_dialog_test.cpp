#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "table/analysis/tests/controls.h"
#include "table/analysis/window.h"
#include "table/answers/window.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::analysis {
namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::analysis::ChartInfo;
using ulvo_lok::sheet::analysis::PivotInfo;

struct AnalysisWindow : ulvo_table::testing::StandInWindow {
    // What an engine answer hands the window, carried out as the window carries it out.
    void answer(answers::Outcome outcome)
    {
        // The outcome is moved out inside the callback, so the callback must run no more than
        // once. Settling afterwards lets the dialog be drawn before a test looks for its nodes.
        in_book([&](Book& book, Window& shown, ivra::Context<Book>& cx) { answers::apply(book, std::move(outcome), shown, cx); });
        settle();
    }
    // Answers as if the engine had read a data area with these headers, which is the way to a new
    // object's dialog. A header list with an empty name is passed on as it is, so the refusal of
    // such a list can be tested too.
    void open_new(Kind kind, std::string range, std::vector<std::string> headers)
    {
        ulvo_office::DataArea area;
        // The range is copied here and moved on the next line; swapping the two would leave this
        // copy with a moved-from string.
        area.reading.range = range;
        area.reading.data = std::move(range);
        area.reading.top = std::move(headers);
        // Zero-based corners, columns before rows: A1:C9 runs from column 0, row 0 to column 2,
        // row 8. They stay the same whatever range is passed, so a test that depends on the
        // corners has to set its own.
        area.reading.area = std::array<std::uint32_t, 4> { 0, 0, 2, 8 };
        area.reading.header = true;
        answer(answers::analysis_range(tab, kind, std::optional(std::move(area)), answers::WindowState { .active = tab }));
    }
    template<typename Dialog>
    std::optional<Dialog> shown()
    {
        // Gives a copy of the dialog, or nothing when the slot is empty or holds another kind.
        // Plain choices in the copy stay as they were when it was taken, but its text input
        // handles still lead to the live fields, which is why a test can keep one copy and go on
        // typing through it.
        return update([&](App& app) -> std::optional<Dialog> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<Dialog>(*slot.dialog))
                return std::nullopt;
            return std::get<Dialog>(*slot.dialog);
        });
    }
    std::string selected(std::string const& control) { return testing::selected(*this, control); }
    std::vector<std::string> options(std::string const& control) { return testing::options(*this, control); }
    void pick(std::string const& control, std::string const& label) { testing::pick(*this, control, label); }
    // What the switch inside the control says, "on" or "off".
    std::string switched(std::string const& control)
    {
        // "(none)" means the control is not shown, while an empty string means it is shown without
        // a value, so the two failures read differently.
        auto found = nodes();
        return found.contains(control) ? found[control].value.value_or("") : std::string("(none)");
    }
    bool disabled(std::string const& button) { return testing::disabled(*this, button); }
    // Into the dialog's text input, as if typed whole.
    void type_into(std::optional<ivra::Entity<slot::TextInput>> const& input, std::string text)
    {
        // A failed assertion here leaves only this helper; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(input);
        update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        settle();
    }
    std::vector<std::string> dialog_texts()
    {
        nodes();
        std::vector<std::string> all;
        // Gathers label, value and description alike, since a text on screen may be carried by any
        // of the three.
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            for (auto const& text : { node.label, node.value, node.description })
                if (text)
                    all.push_back(*text);
        return all;
    }
    bool says(std::string const& text)
    {
        // Compares whole texts, not parts of them. That lets a test tell the "Insert" button from
        // the "Insert Chart" title.
        auto all = dialog_texts();
        return std::ranges::find(all, text) != all.end();
    }
};

// The labels in the order the select lists them; the comparisons are of whole vectors, so a
// reordering fails as well.
std::vector<std::string> const FIVE { "Column", "Bar", "Line", "Scatter", "Pie" };

TEST(ChartDialog, ANewChartIsAColumnChartWithALegendAndInsertSendsTheTypedSettingsOverTheRange)
{
    AnalysisWindow fx;
    fx.open_new(Kind::MakeChart, "A1:C9", { "Region", "Name", "Price" });
    auto found = fx.nodes();
    for (auto id : { "table-chart", "table-chart-range", "table-chart-kind", "table-chart-legend", "table-chart-title", "table-chart-x", "table-chart-y", "office-dialog-cancel", "table-chart-go" })
        EXPECT_TRUE(found.contains(id)) << id;
    EXPECT_TRUE(fx.says("Insert Chart"));
    EXPECT_TRUE(fx.says("Insert"));
    EXPECT_EQ(fx.selected("table-chart-kind"), "Column");
    EXPECT_EQ(fx.switched("table-chart-legend"), "on");
    EXPECT_EQ(fx.options("table-chart-kind"), FIVE);
    auto chart = fx.shown<slot::Chart>();
    ASSERT_TRUE(chart);
    // The input starts with the range of the answer, so Insert works without typing one.
    EXPECT_EQ(fx.update([&](App& app) { return app.read(*chart->range).text(); }), "A1:C9");

    // A pie has no axes to title; another kind has them back.
    fx.pick("table-chart-kind", "Pie");
    EXPECT_EQ(fx.selected("table-chart-kind"), "Pie");
    found = fx.nodes();
    EXPECT_FALSE(found.contains("table-chart-x"));
    EXPECT_FALSE(found.contains("table-chart-y"));
    EXPECT_TRUE(found.contains("table-chart-title"));
    fx.pick("table-chart-kind", "Line");
    found = fx.nodes();
    EXPECT_TRUE(found.contains("table-chart-x"));
    EXPECT_TRUE(found.contains("table-chart-y"));

    fx.click_node("table-chart-legend");
    EXPECT_EQ(fx.switched("table-chart-legend"), "off");
    // Blanks at both ends, among them the em space U+2003 and a tab, are gone from the sent title,
    // while the inner space stays and the quotes are escaped for JSON. The range typed below loses
    // its trailing space the same way.
    fx.type_into(chart->titles->heading, " \u2003Sales \"Q1\"\t");
    fx.type_into(chart->titles->y_title, "Price");
    fx.type_into(chart->range, "A1:C5 ");
    EXPECT_TRUE(fx.sent().empty()) << "nothing before Insert";
    fx.click_node("table-chart-go");
    EXPECT_FALSE(fx.shown<slot::Chart>());
    // The x title was never typed and is sent as an empty string, not left out of the JSON.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { R"(chart.insert 'A1:C5' 'false' '{"type":"line","title":"Sales \"Q1\"","legend":false,"xtitle":"","ytitle":"Price"}')" });
}

TEST(ChartDialog, TheChartAtTheCursorIsEditedWithItsOwnRangeSettingsAndHeaderFlags)
{
    AnalysisWindow fx;
    // "donut" is not among the five kinds offered, so the dialog has to show it as "Other" and add
    // that as a sixth option.
    ChartInfo donut { "Object 2", "$Sales.$A$1:$C$9", false, true, { "donut", "Share", true, "", "" } };
    fx.answer(answers::chart_or_pivot(fx.tab, Kind::MakeChart, ulvo_office::ChartOrPivot { donut, std::nullopt }, answers::WindowState { .active = fx.tab }));
    EXPECT_TRUE(fx.says("Edit Chart"));
    EXPECT_TRUE(fx.says("Apply"));
    // Guards against the edit dialog keeping the title of the insert one.
    EXPECT_FALSE(fx.says("Insert Chart"));
    EXPECT_EQ(fx.selected("table-chart-kind"), "Other");
    auto six = FIVE;
    six.push_back("Other");
    EXPECT_EQ(fx.options("table-chart-kind"), six);
    auto chart = fx.shown<slot::Chart>();
    ASSERT_TRUE(chart);
    // Both inputs are filled from the chart that was read, so applying without typing keeps its
    // range and title.
    EXPECT_EQ(fx.update([&](App& app) { return std::pair(app.read(*chart->range).text(), app.read(chart->titles->heading).text()); }),
        std::pair(std::string("$Sales.$A$1:$C$9"), std::string("Share")));

    // Another kind chosen and taken back: the edited chart's kind stays offered.
    fx.pick("table-chart-kind", "Bar");
    EXPECT_EQ(fx.options("table-chart-kind"), six);
    fx.click_node("table-chart-go");
    // Only the type differs from the chart that was read: name, range, the flags false and true,
    // title and legend all go back as they came.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { R"(chart.change 'Object 2' '$Sales.$A$1:$C$9' 'false' 'true' '{"type":"bar","title":"Share","legend":true,"xtitle":"","ytitle":""}')" });

    // Cancel sends nothing.
    AnalysisWindow cancelled;
    // A second window, because the first one's list already holds the change command and could not
    // show that cancelling sends nothing.
    cancelled.answer(answers::chart_or_pivot(cancelled.tab, Kind::MakeChart, ulvo_office::ChartOrPivot { donut, std::nullopt }, answers::WindowState { .active = cancelled.tab }));
    cancelled.pick("table-chart-kind", "Line");
    cancelled.click_node("office-dialog-cancel");
    EXPECT_FALSE(cancelled.shown<slot::Chart>());
    EXPECT_TRUE(cancelled.sent().empty());
}

TEST(PivotDialog, ListsTheFieldsInColumnOrderWithASummaryOnlyOnValuesAndCreatesTheLayout)
{
    AnalysisWindow fx;
    fx.open_new(Kind::MakePivot, "A1:C9", { "Region", "Name", "Price" });
    EXPECT_TRUE(fx.says("Pivot Table"));
    EXPECT_TRUE(fx.says("Source: A1:C9"));
    EXPECT_TRUE(fx.says("Create"));
    // One "role/summary" pair per field. A field that is not a value has no summary select and
    // gives "(none)", so "Values/Sum" beside "Rows/(none)" checks both the choice and which
    // controls exist.
    auto state = [&] {
        std::vector<std::string> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(fx.selected(fmt::format("table-pivot-role-{}", i)) + "/" + fx.selected(fmt::format("table-pivot-function-{}", i)));
        return fmt::format("{}", fmt::join(rows, " "));
    };
    EXPECT_EQ(state(), "Not used/(none) Not used/(none) Not used/(none)");
    EXPECT_TRUE(fx.disabled("table-pivot-go")) << "nothing to sum";
    EXPECT_EQ(fx.options("table-pivot-role-0"), (std::vector<std::string> { "Not used", "Rows", "Columns", "Filters", "Values" }));

    fx.pick("table-pivot-role-2", "Values");
    EXPECT_EQ(state(), "Not used/(none) Not used/(none) Values/Sum");
    EXPECT_FALSE(fx.disabled("table-pivot-go"));
    EXPECT_EQ(fx.options("table-pivot-function-2"), (std::vector<std::string> { "Sum", "Count", "Average", "Max", "Min" }));
    fx.pick("table-pivot-role-1", "Rows");
    // Name was made a row first and Region second, against their column order. The command below
    // must therefore list Name before Region, though the dialog shows Region on top.
    fx.pick("table-pivot-role-0", "Rows");
    fx.pick("table-pivot-function-2", "Average");
    // The fields keep their column order in the dialog; the rows keep the order they were given.
    EXPECT_EQ(state(), "Rows/(none) Rows/(none) Values/Average");
    EXPECT_TRUE(fx.sent().empty());
    fx.click_node("table-pivot-go");
    EXPECT_FALSE(fx.shown<slot::PivotTable>());
    // Region, the first field, comes second in rows; the destination is empty, and the unused
    // lists are sent as empty arrays.
    EXPECT_EQ(fx.sent(),
        std::vector<std::string> { R"(pivot.make '{"source":"A1:C9","dest":"","rows":["Name","Region"],"columns":[],"pages":[],"data":[{"field":"Price","function":"average"}]}')" });
}

TEST(PivotDialog, EditsTheTableAtTheCursorAndKeepsApplyDisabledWhileAValueIsSummarisedOtherwise)
{
    AnalysisWindow fx;
    PivotInfo table;
    table.name = "DataPilot1";
    table.source = "$Sales.$A$1:$C$9";
    table.fields = { "Region", "Name", "Price" };
    table.rows = { "Name" };
    // A function outside the five summaries: the select shows it as "Other", and Apply stays
    // disabled until one of the five is chosen.
    table.data = { { "Price", "stdev" } };
    fx.answer(answers::chart_or_pivot(fx.tab, Kind::MakePivot, ulvo_office::ChartOrPivot { std::nullopt, table }, answers::WindowState { .active = fx.tab }));
    EXPECT_TRUE(fx.says("Apply"));
    EXPECT_TRUE(fx.says("Source: $Sales.$A$1:$C$9"));
    EXPECT_EQ(fx.selected("table-pivot-role-0"), "Not used");
    EXPECT_EQ(fx.selected("table-pivot-role-1"), "Rows");
    EXPECT_EQ(fx.selected("table-pivot-function-2"), "Other");
    EXPECT_EQ(fx.options("table-pivot-function-2"), (std::vector<std::string> { "Sum", "Count", "Average", "Max", "Min", "Other" }));
    EXPECT_TRUE(fx.disabled("table-pivot-go"));
    fx.click_node("table-pivot-go");
    EXPECT_TRUE(fx.shown<slot::PivotTable>()) << "a disabled Apply closes nothing";
    // Choosing "Other" leaves stdev in the layout, so the table still cannot be sent.
    fx.pick("table-pivot-function-2", "Other");
    EXPECT_TRUE(fx.disabled("table-pivot-go")) << "Other keeps the engine's own function";
    fx.pick("table-pivot-function-2", "Max");
    EXPECT_FALSE(fx.disabled("table-pivot-go"));
    fx.pick("table-pivot-role-0", "Filters");
    fx.click_node("table-pivot-go");
    // An edited table sends an empty source, although the dialog shows the range it was read with.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { R"(pivot.make '{"source":"","dest":"","rows":["Name"],"columns":[],"pages":["Region"],"data":[{"field":"Price","function":"max"}]}')" });
}

TEST(PivotDialog, AWideSourceBuildsTheRowsInViewAndScrollsToTheRest)
{
    AnalysisWindow fx;
    std::vector<std::string> headers;
    for (int column = 0; column < 200; ++column)
        headers.push_back(fmt::format("F{}", column));
    // GR is column 200, as G is 7 and R is 18, and 7 * 26 + 18 = 200. The range thus matches the
    // headers F0 to F199.
    fx.open_new(Kind::MakePivot, "A1:GR9", headers);
    auto found = fx.nodes();
    EXPECT_TRUE(found.contains("table-pivot-role-0"));
    EXPECT_FALSE(found.contains("table-pivot-role-150")) << "a row far out of view is not built";
    ASSERT_TRUE(found.contains("table-pivot-scroll"));
    auto list = found["table-pivot-scroll"].bounds.value();
    auto built = std::ranges::count_if(found, [](auto const& each) { return each.first.starts_with("table-pivot-role-"); });
    // The bound is loose on purpose, as row height may change; it only has to be far below the 200
    // fields.
    EXPECT_LT(built, 40) << "rows built";
    // The wheel over the list brings the far rows into view.
    auto in_view = [&](std::string const& id) {
        auto shown = fx.nodes();
        if (!shown.contains(id))
            return false;
        auto row = shown[id].bounds.value();
        // The row must lie wholly between the list's top and bottom, with one unit allowed for
        // rounding. A row that is built but cut off at an edge does not count.
        return row[1] >= list[1] - 1 && row[3] <= list[3] + 1;
    };
    // Scrolls one line a turn with the pointer at the middle of the list, and stops once both rows
    // can be clicked. The limit of 300 turns makes a list that does not scroll fail at the
    // assertion below instead of looping forever.
    for (int turn = 0; turn < 300 && !(in_view("table-pivot-role-150") && in_view("table-pivot-role-151")); ++turn)
        fx.send(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Lines, 0, -1 }, { ivra::px(float((list[0] + list[2]) / 2)), ivra::px(float((list[1] + list[3]) / 2)) }, {} });
    ASSERT_TRUE(in_view("table-pivot-role-150") && in_view("table-pivot-role-151"));
    // Rows scrolled out of view are dropped again, not just added to.
    EXPECT_FALSE(fx.nodes().contains("table-pivot-role-0"));
    fx.pick("table-pivot-role-150", "Values");
    fx.pick("table-pivot-role-151", "Rows");
    EXPECT_EQ(fx.selected("table-pivot-function-150"), "Sum");
    fx.click_node("table-pivot-go");
    EXPECT_EQ(fx.sent(), std::vector<std::string> { R"(pivot.make '{"source":"A1:GR9","dest":"","rows":["F151"],"columns":[],"pages":[],"data":[{"field":"F150","function":"sum"}]}')" });
    // The next dialog starts at its first field.
    fx.open_new(Kind::MakePivot, "A1:GR9", headers);
    // The list bounds were taken from the first dialog, so this also relies on the second one
    // being laid out in the same place.
    EXPECT_TRUE(in_view("table-pivot-role-0"));
}

TEST(AnalysisNotices, AHeaderlessColumnOrACursorOutsideAPivotTableSaysSoAndOpensNothing)
{
    AnalysisWindow fx;
    // The middle column has an empty header, which is enough to refuse the whole area.
    fx.open_new(Kind::MakePivot, "A1:C9", { "Region", "", "Price" });
    EXPECT_FALSE(fx.shown<slot::PivotTable>());
    // Neither a chart nor a pivot table in the answer stands for a cursor that is outside both.
    fx.answer(answers::chart_or_pivot(fx.tab, Kind::RefreshPivot, ulvo_office::ChartOrPivot {}, answers::WindowState { .active = fx.tab }));
    EXPECT_EQ(fx.toasts(), (std::vector<std::string> { "Every column needs a header to make a pivot table.", "The cursor is not in a pivot table." }));
    EXPECT_TRUE(fx.sent().empty());
    // The slot is checked directly, so a dialog of another kind would be noticed too.
    EXPECT_FALSE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.dialog.has_value(); }));
    // Inside one, the refresh is sent.
    fx.answer(answers::chart_or_pivot(fx.tab, Kind::RefreshPivot, ulvo_office::ChartOrPivot { std::nullopt, PivotInfo {} }, answers::WindowState { .active = fx.tab }));
    // The refresh names the table, and the default PivotInfo has an empty name, hence the empty
    // quotes.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { "pivot.refresh ''" });
}

}
}
