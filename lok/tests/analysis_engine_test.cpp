#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/processes.h"
#include "engine_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/analysis.h"
#include "lok/worker/event_parse.h"

// Charts and pivot tables made, changed, refreshed and undone on the live engine, each read back
// through the worker's answers about the object at the cursor.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
namespace analysis = sheet::analysis;
using client::LokDoc;

constexpr std::int32_t KEY_RETURN = 1280;

// Region, Name, Price and Data over A1:D9, on the sheet "Sales".
constexpr std::string_view SALES = "sales.fods";

class AnalysisCommands : public EngineClientTest {
protected:
    void SetUp() override
    {
        EngineClientTest::SetUp();
        auto copy = m_scratch.path() / SALES;
        fs::copy_file(testing::fixture(SALES), copy);
        auto doc = client()->open(copy, "");
        ASSERT_TRUE(doc) << doc.error().text();
        m_doc = *doc;
    }

    void run(std::string_view action, std::vector<std::string> const& texts)
    {
        auto ran = m_doc.run_action(*client(), action, texts);
        ASSERT_TRUE(ran) << action << ": " << ran.error().text();
    }

    std::string values(std::string_view query)
    {
        auto answer = m_doc.command_values(*client(), query);
        if (!answer)
            throw std::runtime_error(fmt::format("no {}: {}", query, answer.error().text()));
        return *answer;
    }

    std::optional<analysis::ChartInfo> chart_at(std::string const& cell)
    {
        run("cell.goto", { cell });
        auto chart = analysis::parse_chart(values(".uno:Chart"));
        if (!chart)
            throw std::runtime_error(chart.error().text());
        return *chart;
    }

    std::optional<analysis::PivotInfo> pivot_here()
    {
        auto pivot = analysis::parse_pivot_table(values(".uno:PivotTable"));
        if (!pivot)
            throw std::runtime_error(pivot.error().text());
        return *pivot;
    }

    std::size_t steps() { return testing::history(*client(), m_doc).size(); }

    client::PartList parts()
    {
        auto parts = m_doc.parts(*client());
        if (!parts)
            throw std::runtime_error(parts.error().text());
        return *parts;
    }

    // The engine writes 15 significant digits.
    static double rounded(double value) { return std::round(value * 1e9) / 1e9; }

    static std::string unquoted(std::string text)
    {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            return text.substr(1, text.size() - 2);
        return text;
    }

    std::string shown_text()
    {
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_files);
        auto saved = m_doc.save_csv(*client(), out, ',');
        if (!saved)
            throw std::runtime_error("no text export: " + saved.error().text());
        return testing::read_file(out);
    }

    // The shown sheet's rows through the engine's own text export: first cell to the number in the
    // second, for the rows whose second cell is a number.
    std::map<std::string, double> totals()
    {
        std::map<std::string, double> read;
        std::istringstream lines(shown_text());
        for (std::string line; std::getline(lines, line);) {
            auto comma = line.find(',');
            if (comma == std::string::npos)
                continue;
            try {
                std::size_t used = 0;
                auto rest = unquoted(line.substr(comma + 1));
                auto value = std::stod(rest, &used);
                if (used == rest.size())
                    read[unquoted(line.substr(0, comma))] = rounded(value);
            } catch (std::exception const&) {
            }
        }
        return read;
    }

    // What python makes of the fixture's Price column per region, told apart from the engine's
    // arithmetic: "sum" or "average", with the first price replaced when given.
    std::map<std::string, double> expected(std::string_view function, std::string_view first_price = "")
    {
        auto script = fmt::format(R"(import sys, xml.etree.ElementTree as E
t = "{{urn:oasis:names:tc:opendocument:xmlns:table:1.0}}"
rows = [[c.findtext("{{urn:oasis:names:tc:opendocument:xmlns:text:1.0}}p") for c in r.iter(t + "table-cell")] for r in E.parse(sys.argv[1]).iter(t + "table-row")][1:]
if "{1}": rows[0][2] = "{1}"
by = {{}}
for r in rows: by.setdefault(r[0], []).append(float(r[2]))
for k, v in by.items(): print(k, sum(v) if "{0}" == "sum" else sum(v) / len(v))
)",
            function, first_price);
        auto file = m_scratch.path() / "expected.py";
        base::testing::write_file(file, script);
        std::map<std::string, double> sums;
        std::istringstream lines(base::testing::command_output(fmt::format("python3 '{}' '{}'", file.native(), testing::fixture(SALES).native())));
        std::string region;
        double value = 0;
        while (lines >> region >> value)
            sums[region] = rounded(value);
        return sums;
    }

    // The output rows of a pivot over the regions, its total row left out.
    std::map<std::string, double> region_rows()
    {
        auto read = totals();
        std::map<std::string, double> rows;
        for (auto const& region : { "East", "North", "South", "West" }) {
            if (read.contains(region))
                rows[region] = read[region];
        }
        return rows;
    }

    LokDoc m_doc;
    int m_files { 0 };
};

// The engine's own chart command opens its wizard and its chart data command changes no chart:
// the worker makes the chart through the model, in one step that one undo takes back.
TEST_F(AnalysisCommands, EveryChartKindIsMadeRightOfItsAreaReadBackAndUndoneInOneStep)
{
    struct Case {
        analysis::ChartSettings sent;
        analysis::ChartSettings read;
    };
    std::vector<Case> const cases {
        { { "column", "Sales", true, "Name", "Price" }, { "column", "Sales", true, "Name", "Price" } },
        { { "bar", "", false, "", "Price" }, { "bar", "", false, "", "Price" } },
        { { "line", "Prices by name", true, "", "" }, { "line", "Prices by name", true, "", "" } },
        { { "scatter", "Spread", false, "Row", "Price" }, { "scatter", "Spread", false, "Row", "Price" } },
        // A pie has no axes: the titles the dialog kept for them are not written.
        { { "pie", "Share", true, "X", "Y" }, { "pie", "Share", true, "", "" } },
    };
    for (auto const& [sent, read] : cases) {
        SCOPED_TRACE(sent.kind);
        run("cell.goto", { "B3" });
        run("chart.insert", { "A1:C9", "false", analysis::chart_settings_json(sent) });
        EXPECT_EQ(steps(), 1u);
        // The frame stands right of the area, the area's cells stay free of it.
        EXPECT_EQ(chart_at("C5"), std::nullopt);
        auto chart = chart_at("E3");
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->name, "Object 1");
        EXPECT_EQ(chart->range, "$Sales.$A$1:$C$9");
        // A header row above a number; the first column is text, and so is the one beside it.
        EXPECT_TRUE(chart->col_headers);
        EXPECT_FALSE(chart->row_headers);
        EXPECT_EQ(chart->settings, read);

        run("edit.undo", {});
        EXPECT_EQ(chart_at("E3"), std::nullopt);
        EXPECT_EQ(steps(), 0u);
    }

    // What the engine cannot draw is refused before anything is made.
    for (auto const& [range, settings, error] : std::vector<std::tuple<std::string, std::string, std::string>> {
             { "A1:C9", analysis::chart_settings_json({ "other", "", true, "", "" }), "chart.insert: no chart type other" },
             { "A1:C9;nowhere", analysis::chart_settings_json({ "line", "", true, "", "" }), "chart.insert: no cells nowhere" },
             { "A1:C9", R"({"type":"line"})", "no title in {\"type\":\"line\"}" },
         }) {
        auto ran = m_doc.run_action(*client(), "chart.insert", { range, "false", settings });
        ASSERT_FALSE(ran) << settings;
        EXPECT_EQ(ran.error().text(), error);
    }
    EXPECT_EQ(steps(), 0u);
}

TEST_F(AnalysisCommands, AChartChangesItsTypeRangeAndTitlesAndOneUndoTakesThemBack)
{
    run("chart.insert", { "A1:C9", "false", analysis::chart_settings_json({ "column", "Sales", true, "", "" }) });
    // Quotes, a backslash and control characters go through the argument and back unchanged.
    std::string const hostile = "say \"hi\" \\ \"}, {\"legend\": true\ttab\nline \x01\x1f end";
    analysis::ChartSettings changed { "line", hostile, false, "", "Price" };
    run("chart.change", { "Object 1", "A1:C5", "true", "true", analysis::chart_settings_json(changed) });
    auto chart = chart_at("E3");
    ASSERT_TRUE(chart);
    EXPECT_EQ(*chart, (analysis::ChartInfo { "Object 1", "$Sales.$A$1:$C$5", true, true, changed }));
    EXPECT_EQ(steps(), 2u);

    run("edit.undo", {});
    EXPECT_EQ(chart_at("E3"), (analysis::ChartInfo { "Object 1", "$Sales.$A$1:$C$9", true, false, { "column", "Sales", true, "", "" } }));
    run("edit.redo", {});
    EXPECT_EQ(chart_at("E3"), (analysis::ChartInfo { "Object 1", "$Sales.$A$1:$C$5", true, true, changed }));

    // A type the dialog does not offer stays as it is when the dialog sends "other".
    run("chart.insert", { "A1:B9", "false", analysis::chart_settings_json({ "area", "", true, "", "" }) });
    analysis::ChartSettings kept { "other", "Still an area", true, "", "" };
    run("chart.change", { "Object 2", "A1:B9", "true", "false", analysis::chart_settings_json(kept) });
    run("cell.goto", { "C3" });
    auto area = analysis::parse_chart(values(".uno:Chart"));
    ASSERT_TRUE(area && *area);
    EXPECT_EQ((*area)->settings, (analysis::ChartSettings { "area", "Still an area", true, "", "" }));
    EXPECT_EQ(steps(), 4u);

    auto absent = m_doc.run_action(*client(), "chart.change", { "Object 9", "A1:C5", "true", "false", analysis::chart_settings_json(changed) });
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().text(), "chart.change: no chart Object 9 on the sheet");
    EXPECT_EQ(steps(), 4u);
}

// The engine's own pivot command does nothing with the window's layout: the worker builds the
// table on a new sheet before the source's, as the engine's dialog would.
TEST_F(AnalysisCommands, APivotTableIsLaidOutEditedRefreshedAndUndone)
{
    analysis::PivotLayout layout { { "Region" }, {}, {}, { { "Price", "sum" } } };
    run("cell.goto", { "B2" });
    run("pivot.make", { analysis::pivot_layout_json(layout, "A1:C9", "") });
    auto sheets = parts();
    ASSERT_EQ(sheets.parts.size(), 2u);
    EXPECT_EQ(sheets.parts[0].name, "Pivot Table_Sales_1");
    EXPECT_EQ(sheets.parts[1].name, "Sales");
    // The new table is shown, the cursor on it.
    EXPECT_EQ(sheets.current, 0u);
    auto pivot = pivot_here();
    ASSERT_TRUE(pivot);
    EXPECT_EQ(pivot->range.substr(0, pivot->range.find(':')), "$'Pivot Table_Sales_1'.$A$1");
    EXPECT_EQ(*pivot, (analysis::PivotInfo { "DataPilot1", pivot->range, "$Sales.$A$1:$C$9", { { "Price", "sum" } }, { "Region", "Name", "Price" }, { "Region" }, {}, {} }));
    EXPECT_EQ(region_rows(), expected("sum"));
    EXPECT_EQ(steps(), 1u);

    // Edited at the cursor, the same table takes the new summary.
    layout.data = { { "Price", "average" } };
    run("pivot.make", { analysis::pivot_layout_json(layout, "", "") });
    ASSERT_TRUE(pivot_here());
    EXPECT_EQ(pivot_here()->data, (std::vector<sheet::PivotField> { { "Price", "average" } }));
    EXPECT_EQ(region_rows(), expected("average"));
    EXPECT_EQ(steps(), 2u);

    // A source edit shows once the table is refreshed.
    ASSERT_TRUE(m_doc.set_part(*client(), 1));
    run("cell.goto", { "C2" });
    ASSERT_TRUE(m_doc.text_input(*client(), client::TextInputType::Text, "112"));
    ASSERT_TRUE(m_doc.text_input(*client(), client::TextInputType::End, ""));
    ASSERT_TRUE(m_doc.key(*client(), 13, KEY_RETURN));
    ASSERT_TRUE(m_doc.set_part(*client(), 0));
    run("cell.goto", { "A3" });
    EXPECT_NE(region_rows(), expected("average", "112"));
    run("pivot.refresh", {});
    EXPECT_EQ(region_rows(), expected("average", "112"));
    // The engine's refresh keeps no step of its own.
    EXPECT_EQ(steps(), 3u);

    // Undo takes back the source cell, the edit, and then the table with its sheet.
    for (int step = 0; step < 3; ++step)
        run("edit.undo", {});
    EXPECT_EQ(parts().parts.size(), 1u);
    EXPECT_EQ(steps(), 0u);
}

// A source column may be named "Data" like the engine's own field that holds the values: only the
// field the table names as its data layout field is left out of the layout. The rows read back in
// their places, which are not the columns' order.
TEST_F(AnalysisCommands, ASourceColumnNamedDataKeepsItsPlaceBesideTheValuesField)
{
    analysis::PivotLayout layout { { "Data", "Region" }, {}, {}, { { "Name", "count" }, { "Price", "sum" } } };
    run("pivot.make", { analysis::pivot_layout_json(layout, "A1:D9", "") });
    auto pivot = pivot_here();
    ASSERT_TRUE(pivot);
    EXPECT_EQ(pivot->fields, (std::vector<std::string> { "Region", "Name", "Price", "Data" }));
    EXPECT_EQ(pivot->rows, layout.rows);
    EXPECT_EQ(pivot->columns, std::vector<std::string> {});
    EXPECT_EQ(pivot->data, layout.data);

    // What the window reads it sends back unchanged in edit mode, and that reads back the same.
    run("pivot.make", { analysis::pivot_layout_json({ pivot->rows, pivot->columns, pivot->pages, pivot->data }, "", "") });
    auto again = pivot_here();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows, layout.rows);
    EXPECT_EQ(again->data, layout.data);

    // Values in another order than their columns' read back in the columns' order; sent back so
    // with other rows, they keep the order the table shows.
    run("cell.goto", { "Z1" });
    run("pivot.make", { analysis::pivot_layout_json({ { "Region" }, {}, {}, { { "Price", "sum" }, { "Name", "count" } } }, "$Sales.$A$1:$D$9", "") });
    auto read = pivot_here();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, (std::vector<sheet::PivotField> { { "Name", "count" }, { "Price", "sum" } }));
    run("pivot.make", { analysis::pivot_layout_json({ { "Data" }, {}, {}, read->data }, "", "") });
    auto shown = shown_text();
    ASSERT_NE(shown.find("Sum - Price"), std::string::npos) << shown;
    EXPECT_LT(shown.find("Sum - Price"), shown.find("Count - Name")) << shown;
    EXPECT_EQ(pivot_here()->rows, std::vector<std::string> { "Data" });
    ASSERT_TRUE(m_doc.set_part(*client(), 1));
    run("cell.goto", { "A1" });

    // A layout the table cannot take is refused and changes nothing.
    for (auto const& [sent, error] : std::vector<std::pair<analysis::PivotLayout, std::string>> {
             { { { "Region" }, {}, {}, {} }, "pivot.make: no value field" },
             { { { "Region" }, {}, {}, { { "Cost", "sum" } } }, "pivot.make: no field Cost" },
             { { { "Region" }, {}, {}, { { "Region", "sum" } } }, "pivot.make: Region has two places" },
             { { { "Region" }, {}, {}, { { "Price", "median" } } }, "pivot.make: no summary median" },
         }) {
        auto ran = m_doc.run_action(*client(), "pivot.make", { analysis::pivot_layout_json(sent, "", "") });
        ASSERT_FALSE(ran) << error;
        EXPECT_EQ(ran.error().text(), error);
    }
    EXPECT_EQ(steps(), 4u);
    run("cell.goto", { "Z1" });
    auto outside = m_doc.run_action(*client(), "pivot.make", { analysis::pivot_layout_json(layout, "", "") });
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text(), "pivot.make: the cursor is not in a pivot table");
}

}
}
