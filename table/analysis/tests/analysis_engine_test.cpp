/*
 * Runs the chart and pivot dialogs against a real office worker with a spreadsheet file open, so
 * what a dialog sends is checked by what the engine later reads back. A test moves the cursor,
 * dispatches the menu action and waits for the dialog, changes it through its controls, applies
 * it, then opens it again at the created object. The engine answers in its own time, so results
 * are waited for, not read straight after an action. Toasts are kept over the whole test, and the
 * checks compare the full list.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/actions/key_bindings.h"
#include "framework/app/tests/log_capture.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "table/analysis/tests/controls.h"
#include "table/analysis/window.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/engine_window.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::analysis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::analysis::ChartSettings;
using ulvo_lok::sheet::analysis::PivotLayout;

// The sheet these tests rely on is named Sales and has its data in A1:D9, under the headers
// Region, Name, Price and Data.
fs::path const SALES = fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/sales.fods";

// The spreadsheet window on the headless platform over a real worker, one file open in it.
struct EngineWindow : ulvo_table::testing::EngineWindow {
    using ulvo_table::testing::EngineWindow::EngineWindow;
    template<typename Dialog>
    std::optional<Dialog> shown()
    {
        // Returns a copy or nothing, which also makes it fit as the condition of a wait.
        return update([&](App& app) -> std::optional<Dialog> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<Dialog>(*slot.dialog))
                return std::nullopt;
            return std::get<Dialog>(*slot.dialog);
        });
    }
    // The Insert menu's action at the cell, and the dialog it opens once the engine answered.
    template<typename Action, typename Dialog>
    std::optional<Dialog> open_at(std::string const& cell)
    {
        // The cursor has to be placed before the action is dispatched, because the area or object
        // under it decides what the dialog shows.
        go_to(cell);
        dispatch<Action>();
        // Running out of time gives nothing, for the caller to assert on. A dialog of this kind
        // that is already open would end the wait at once and be returned in place of the new one,
        // so close the earlier one first.
        if (!wait_for([&] { return shown<Dialog>().has_value(); }))
            return std::nullopt;
        return shown<Dialog>();
    }
    void type_into(ivra::Entity<slot::TextInput> const& input, std::string text)
    {
        update([&](App& app) { app.update_entity(input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        redraw();
    }
    void click_node(std::string const& id)
    {
        // The nodes are fetched again for each click, as an earlier choice may have moved or
        // removed controls. A missing node ends only this helper, not the test that called it.
        auto found = nodes();
        ASSERT_TRUE(found.contains(id)) << id << " is not shown";
        testing::press_on(*this, found[id]);
    }
    std::size_t sheets()
    {
        return update([&](App& app) {
            // No active tab, or one whose sheets are not known yet, counts as 0, so this can be
            // polled at any time.
            auto const* tab = app.read(window->book).office.active_tab();
            return tab && tab->sheets ? tab->sheets->parts.size() : std::size_t { 0 };
        });
    }
};

TEST(AnalysisInTheWindow, AChartInsertedFromItsDialogIsReadBackAndChangedThroughTheEditDialog)
{
    EngineWindow fx(SALES);
    // B3 lies inside the data, and the engine widens it to the whole filled block around it.
    auto fresh = fx.open_at<::table::MakeChart, slot::Chart>("B3");
    ASSERT_TRUE(fresh) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    EXPECT_FALSE(fresh->editing);
    EXPECT_EQ(fx.text_of(fresh->range), "A1:D9") << "the data area around the cursor";
    // Narrows the suggested A1:D9 by one column, so the range read back later proves that the
    // typed one was used and not the suggestion.
    fx.type_into(*fresh->range, "A1:C9");
    fx.type_into(fresh->titles->heading, "Prices \"by\" name");
    fx.click_node("table-chart-go");
    EXPECT_FALSE(fx.shown<slot::Chart>());

    // The frame stands right of the area from its first row: its cells open the chart edited.
    auto edited = fx.open_at<::table::MakeChart, slot::Chart>("E3");
    ASSERT_TRUE(edited) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    ASSERT_TRUE(edited->editing);
    // The quotes in the title must survive the JSON on the way in and the reading on the way back.
    // The type was not touched, so it is the default column.
    EXPECT_EQ(edited->editing->settings, (ChartSettings { "column", "Prices \"by\" name", true, "", "" }));
    // The engine gives the range back in absolute form with the sheet's name, though A1:C9 was
    // typed.
    EXPECT_EQ(edited->editing->range, "$Sales.$A$1:$C$9");
    EXPECT_TRUE(edited->editing->col_headers);
    EXPECT_TRUE(fx.nodes().contains("table-chart-x"));
    testing::pick(fx, "table-chart-kind", "Line");
    // The dialog is taken from the slot again after the kind was picked, so the input belongs to
    // the dialog as it now stands.
    fx.type_into(fx.shown<slot::Chart>()->titles->y_title, "Price");
    fx.click_node("table-chart-go");

    auto changed = fx.open_at<::table::MakeChart, slot::Chart>("E3");
    ASSERT_TRUE(changed && changed->editing);
    // Only the kind and the y title changed; title and legend came through the edit untouched.
    EXPECT_EQ(changed->editing->settings, (ChartSettings { "line", "Prices \"by\" name", true, "", "Price" }));
    EXPECT_EQ(testing::selected(fx, "table-chart-kind"), "Line");
    // A dialog without title inputs is passed on as an empty optional, so it fails the comparison
    // instead of being dereferenced.
    EXPECT_EQ(fx.text_of(changed->titles ? std::optional(changed->titles->y_title) : std::nullopt), "Price");
    EXPECT_TRUE(fx.toasts().empty()) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
}

TEST(AnalysisInTheWindow, APivotTableCreatedFromItsDialogIsReadBackEditedAndRefreshed)
{
    EngineWindow fx(SALES);
    // Outside a pivot table there is nothing to refresh.
    fx.go_to("B3");
    fx.dispatch<::table::RefreshPivot>();
    // The notice comes only after the engine has answered, so checking right after the dispatch
    // would be too early.
    ASSERT_TRUE(fx.wait_for([&] { return !fx.toasts().empty(); }));
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "The cursor is not in a pivot table." });

    auto fresh = fx.open_at<::table::MakePivot, slot::PivotTable>("B3");
    ASSERT_TRUE(fresh);
    // The field names come from the header row of the whole area, so all four columns are offered.
    EXPECT_EQ(fresh->fields, (std::vector<std::string> { "Region", "Name", "Price", "Data" }));
    EXPECT_EQ(fresh->source, "A1:D9");
    EXPECT_TRUE(testing::disabled(fx, "table-pivot-go"));
    testing::pick(fx, "table-pivot-role-0", "Rows");
    testing::pick(fx, "table-pivot-role-2", "Values");
    EXPECT_EQ(testing::selected(fx, "table-pivot-function-2"), "Sum");
    // Counted before the click, since the worker may add the sheet at any moment after it.
    auto before = fx.sheets();
    fx.click_node("table-pivot-go");
    // The table comes on a sheet of its own, shown with the cursor on its first cell.
    ASSERT_TRUE(fx.wait_for([&] { return fx.sheets() == before + 1; }));

    // The new sheet is the one in view, so A3 is a cell of the pivot table there and not of the
    // source data.
    auto edited = fx.open_at<::table::MakePivot, slot::PivotTable>("A3");
    ASSERT_TRUE(edited) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    EXPECT_TRUE(edited->editing);
    // Layout lists are rows, columns, pages and values: Region is a row, and Price is summed
    // without a function having been picked.
    EXPECT_EQ(edited->layout, (PivotLayout { { "Region" }, {}, {}, { { "Price", "sum" } } }));
    EXPECT_EQ(edited->fields, (std::vector<std::string> { "Region", "Name", "Price", "Data" }));
    testing::pick(fx, "table-pivot-function-2", "Average");
    testing::pick(fx, "table-pivot-role-1", "Columns");
    fx.click_node("table-pivot-go");

    auto again = fx.open_at<::table::MakePivot, slot::PivotTable>("A3");
    ASSERT_TRUE(again);
    // Both changes of the edit came back, and Region is still a row although its select was not
    // touched.
    EXPECT_EQ(again->layout, (PivotLayout { { "Region" }, { "Name" }, {}, { { "Price", "average" } } }));
    // Closes the dialog before the refresh, without sending another layout.
    fx.click_node("office-dialog-cancel");
    EXPECT_FALSE(fx.shown<slot::PivotTable>());

    // Inside it, the refresh runs and says nothing.
    (void)ivra::testing::take_logs();
    // The log was emptied just above, so the line awaited below can only come from this refresh.
    fx.dispatch<::table::RefreshPivot>();
    std::vector<std::string> logged;
    EXPECT_TRUE(fx.wait_for([&] {
        // Taking the lines removes them from the capture, so each poll adds its share to the list.
        // The search covers everything gathered so far, and a failure can print it all.
        for (auto& line : ivra::testing::take_logs())
            logged.push_back(std::move(line));
        return std::ranges::any_of(logged, [](auto const& line) { return line.find("ran pivot.refresh") != std::string::npos; });
    })) << fmt::format("{}", fmt::join(logged, "\n"));
    // The one toast is from the refresh outside the table at the start; equality shows that
    // nothing was added since.
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "The cursor is not in a pivot table." });
}

TEST(AnalysisInTheWindow, APivotTableNeedsAHeaderOverEveryColumn)
{
    // Declared before the window, so the folder is destroyed after it and the file is there for as
    // long as it is open.
    base::testing::TempDir folder;
    auto file = folder.path() / "unnamed.fods";
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before the window opens it. The sheet has three columns, and the second cell of its
    // first row is empty: that is the missing header.
    std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
  <table:table-row><table:table-cell office:value-type="string"><text:p>Region</text:p></table:table-cell><table:table-cell/><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>North</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ada</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>South</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ben</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="30"><text:p>30</text:p></table:table-cell></table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
)";
    EngineWindow fx(file);
    fx.go_to("A2");
    fx.dispatch<::table::MakePivot>();
    // The refusal also waits for the engine, which has to read the area before its headers can be
    // judged.
    ASSERT_TRUE(fx.wait_for([&] { return !fx.toasts().empty(); }));
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "Every column needs a header to make a pivot table." });
    EXPECT_FALSE(fx.shown<slot::PivotTable>());
    // A chart needs none.
    auto chart = fx.open_at<::table::MakeChart, slot::Chart>("A2");
    // The same sheet and cell that were refused for a pivot table, so the missing header alone
    // makes the difference.
    EXPECT_TRUE(chart);
}

}
}
