/*
 * Makes and changes charts, and builds or rearranges pivot tables, by UNO calls on the spreadsheet
 * model. insert_chart, change_chart and make_pivot each parse their text argument first, take the
 * current document and sheet, resolve the ranges and refuse unusable words or fields before an
 * UndoStep opens. Inside the step a chart gets its ranges and header flags before
 * write_chart_settings runs, while a pivot table goes through lay_out and is then inserted or
 * refreshed. A UNO exception raised during the model work is caught at the edge of these three and
 * returned as an error naming the command.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/chart/XAxisXSupplier.hpp>
#include <com/sun/star/chart/XAxisYSupplier.hpp>
#include <com/sun/star/chart/XDiagram.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/document/XUndoAction.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/DataPilotFieldOrientation.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XDataPilotDescriptor.hpp>
#include <com/sun/star/sheet/XDataPilotTables.hpp>
#include <com/sun/star/sheet/XDataPilotTablesSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <fmt/format.h>

#include "base/log.h"
#include "lok/worker/model/analysis.h"
#include "lok/worker/model/model.h"

// Charts and pivot tables made and changed through the model: the engine's own commands take none
// of the window's settings.
namespace ulvo_lok::worker::model {

namespace {

namespace analysis = ulvo_lok::sheet::analysis;
namespace chart = star::chart;
using Orientation = sheet::DataPilotFieldOrientation;

// A new chart's frame, in 1/100 mm: the size the engine's own Insert Chart gives one.
constexpr sal_Int32 CHART_WIDTH = 16000;
// With the width this gives a frame of 16 cm by 9 cm, since 16000 and 9000 count hundredths of a
// millimetre.
constexpr sal_Int32 CHART_HEIGHT = 9000;

// The diagram service of each type word of the ".uno:Chart" answer; a column chart is a bar
// diagram whose bars stand, a bar chart one whose bars lie ("Vertical").
constexpr std::pair<std::string_view, char const*> DIAGRAMS[] = {
    { "column", "com.sun.star.chart.BarDiagram" },
    { "bar", "com.sun.star.chart.BarDiagram" },
    { "line", "com.sun.star.chart.LineDiagram" },
    { "scatter", "com.sun.star.chart.XYDiagram" },
    { "pie", "com.sun.star.chart.PieDiagram" },
    { "donut", "com.sun.star.chart.DonutDiagram" },
    { "area", "com.sun.star.chart.AreaDiagram" },
    { "net", "com.sun.star.chart.NetDiagram" },
    { "filled-net", "com.sun.star.chart.FilledNetDiagram" },
    { "stock", "com.sun.star.chart.StockDiagram" },
    { "bubble", "com.sun.star.chart.BubbleDiagram" },
};

// Looks for an exact, case-sensitive match and gives nullptr for any word outside the table,
// "other" included. Callers use the null both as the test for a known type and as the sign to
// leave the diagram alone.
char const* diagram_service(std::string_view kind)
{
    for (auto const& [word, service] : DIAGRAMS) {
        if (word == kind)
            return service;
    }
    return nullptr;
}

// Only the two round types are ruled out, so "other" counts as having axes; write_chart_settings
// then still asks the diagram itself for each axis interface.
bool has_axes(std::string_view kind)
{
    return kind != "pie" && kind != "donut";
}

// The title comes as a plain shape, whose interface has no text, so the text goes through its
// property set. A null or unsuitable title throws here, which is why callers switch the title on
// before they fetch it.
void write_title(uno::Reference<star::drawing::XShape> const& title, std::string const& text)
{
    uno::Reference<star::beans::XPropertySet>(title, uno::UNO_QUERY_THROW)->setPropertyValue("String", uno::Any(ustring(text)));
}

// Writes the settings into a chart document. A type word the engine does not name ("other") keeps
// the diagram as it is; so does the type it already has, and with it the diagram's own formatting.
// A chart without axes keeps its axis titles as they are.
void write_chart_settings(uno::Reference<chart::XChartDocument> const& document, analysis::ChartSettings const& settings)
{
    // Read before the first write, because the comparison below needs the type the chart has now,
    // not the one it is about to get.
    auto current = read_chart_settings(document);
    auto const* service = diagram_service(settings.kind);
    if (service && settings.kind != current.kind) {
        if (diagram_service(current.kind) != service) {
            uno::Reference<star::lang::XMultiServiceFactory> factory(document, uno::UNO_QUERY_THROW);
            document->setDiagram(uno::Reference<chart::XDiagram>(factory->createInstance(OUString::createFromAscii(service)), uno::UNO_QUERY_THROW));
        }
        // Runs after any replacement and fetches the diagram anew, so the property lands on the
        // one now in the document. Going from "pie" to "bar" creates a BarDiagram and sets
        // Vertical to true; going from "pie" to "column" creates the same service with Vertical
        // false.
        if (settings.kind == "bar" || settings.kind == "column") {
            uno::Reference<star::beans::XPropertySet>(document->getDiagram(), uno::UNO_QUERY_THROW)
                ->setPropertyValue("Vertical", uno::Any(settings.kind == "bar"));
        }
    }
    uno::Reference<star::beans::XPropertySet> properties(document, uno::UNO_QUERY_THROW);
    // An empty title means no title: the flag goes off and no text is written. Otherwise the flag
    // must go on first, so that there is a title to write into.
    properties->setPropertyValue("HasMainTitle", uno::Any(!settings.title.empty()));
    if (!settings.title.empty())
        write_title(document->getTitle(), settings.title);
    properties->setPropertyValue("HasLegend", uno::Any(settings.legend));
    // Fetched only now, since a reference taken before the type change could point to the diagram
    // that was replaced.
    auto diagram = document->getDiagram();
    // The type is read back from the document rather than taken from the settings: for a pie chart
    // sent with the word "other", the settings alone would seem to have axes, while the chart has
    // none.
    if (!has_axes(read_chart_settings(document).kind))
        return;
    uno::Reference<star::beans::XPropertySet> axes(diagram, uno::UNO_QUERY_THROW);
    // Queried without throwing, so a diagram that does not offer this axis is passed over and the
    // rest of the settings still apply. The Y axis below is treated the same way.
    if (uno::Reference<chart::XAxisXSupplier> x(diagram, uno::UNO_QUERY); x.is()) {
        axes->setPropertyValue("HasXAxisTitle", uno::Any(!settings.xtitle.empty()));
        if (!settings.xtitle.empty())
            write_title(x->getXAxisTitle(), settings.xtitle);
    }
    if (uno::Reference<chart::XAxisYSupplier> y(diagram, uno::UNO_QUERY); y.is()) {
        axes->setPropertyValue("HasYAxisTitle", uno::Any(!settings.ytitle.empty()));
        if (!settings.ytitle.empty())
            write_title(y->getYAxisTitle(), settings.ytitle);
    }
}

// The chart document's settings live outside the spreadsheet's undo: this step writes them back
// and forward again.
class ChartSettingsUndo : public cppu::WeakImplHelper1<star::document::XUndoAction> {
public:
    // Both states are full copies, not differences, so each direction can be written without
    // knowing the other. The caller must read the first one before it touches the chart.
    ChartSettingsUndo(uno::Reference<chart::XChartDocument> document, analysis::ChartSettings before, analysis::ChartSettings after)
        : m_document(std::move(document))
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    OUString SAL_CALL getTitle() override { return OUString::createFromAscii("Chart"); }
    // Goes through the same writer as the change itself, so absent titles come back as absent:
    // with an empty title before and "Sales" after, undo sets HasMainTitle to false, and redo
    // turns it on and writes "Sales" again.
    void SAL_CALL undo() override { write_chart_settings(m_document, m_before); }
    void SAL_CALL redo() override { write_chart_settings(m_document, m_after); }

private:
    // A counted reference, so the chart document object stays alive for as long as the undo action
    // holds it.
    uno::Reference<chart::XChartDocument> m_document;
    analysis::ChartSettings m_before;
    analysis::ChartSettings m_after;
};

uno::Reference<star::document::XUndoManager> undo_manager(Current const& at)
{
    return uno::Reference<star::document::XUndoManagerSupplier>(at.model, uno::UNO_QUERY_THROW)->getUndoManager();
}

// Everything done inside one scope is one step of the document's undo; such a step belongs to no
// view, and the worker's undo takes it back with "Repair".
class UndoStep {
public:
    // The title is a plain ASCII literal, as createFromAscii requires. If entering the context
    // throws, the object was never built and its destructor does not run, so no context is left
    // that was not entered.
    UndoStep(Current const& at, char const* title)
        : m_undo(undo_manager(at))
    {
        m_undo->enterUndoContext(OUString::createFromAscii(title));
    }
    // Left on the way out of a failure too; a failure of its own must not end the worker.
    ~UndoStep()
    {
        try {
            m_undo->leaveUndoContext();
        } catch (uno::Exception const& failure) {
            LOG_WARN("ulvo_lok::worker::input", "lok-worker: the undo step was not closed: {}", utf8(failure.Message));
        }
    }
    // A copy would leave the same context a second time when it is destroyed, so copying is ruled
    // out.
    UndoStep(UndoStep const&) = delete;
    UndoStep& operator=(UndoStep const&) = delete;

    // Adds an action while the context is open, which makes it part of this step rather than a
    // step of its own.
    void add(uno::Reference<star::document::XUndoAction> const& action) { m_undo->addUndoAction(action); }

private:
    uno::Reference<star::document::XUndoManager> m_undo;
};

// Gives a caught UNO exception the form of the other errors, for example "the model failed on
// chart.insert: " followed by the engine's own message.
base::Error model_failure(std::string_view command, uno::Exception const& failure)
{
    return base::Error::other(fmt::format("the model failed on {}: {}", command, utf8(failure.Message)));
}

// The ranges of a range text, ";" between them ("A1:C9", "$Sales.$A$1:$C$9;$Sales.$E$1:$E$9").
base::Result<uno::Sequence<table::CellRangeAddress>> range_list(Current const& at, std::string_view command, std::string_view text)
{
    std::vector<table::CellRangeAddress> ranges;
    std::size_t start = 0;
    // The test is "<=" so that an empty last piece is seen. "A1:C9" ends at 5, start becomes 6 and
    // the loop stops; "A1:C9;" has length 6, so start 6 gives one more, empty piece and the text
    // is refused. An empty text is refused in the same way.
    while (start <= text.size()) {
        auto end = std::min(text.find(';', start), text.size());
        auto piece = text.substr(start, end - start);
        auto cells = piece.empty() ? nullptr : referenced_cells(at, at.sheet, piece);
        if (!cells.is())
            return base::Error::invalid_input(fmt::format("{}: no cells {}", command, piece));
        ranges.push_back(uno::Reference<sheet::XCellRangeAddressable>(cells, uno::UNO_QUERY_THROW)->getRangeAddress());
        start = end + 1;
    }
    return uno::Sequence<table::CellRangeAddress>(ranges.data(), static_cast<sal_Int32>(ranges.size()));
}

uno::Reference<sheet::XSpreadsheet> sheet_at(Current const& at, sal_Int32 index)
{
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    return uno::Reference<sheet::XSpreadsheet>(sheets->getByIndex(index), uno::UNO_QUERY_THROW);
}

// The header guess of the data area, and the same guess turned: the first column is the row
// headers when it holds only text below the top row and the column right of it something else.
std::pair<bool, bool> header_flags(Current const& at, table::CellRangeAddress const& range)
{
    auto on = sheet_at(at, range.Sheet);
    auto area = on->getCellRangeByPosition(range.StartColumn, range.StartRow, range.EndColumn, range.EndRow);
    bool columns = has_header(area, range);
    bool rows = false;
    // Row headers need a column to their right and a row below the top one; with a single column
    // or row the flag stays false and no cell outside the range is read.
    if (range.EndColumn > range.StartColumn && range.EndRow > range.StartRow) {
        bool text = false;
        bool other = false;
        rows = true;
        // Positions are relative to the area, so row 1 is the one below the top row, and the loop
        // stops at the first cell that rules row headers out.
        for (sal_Int32 row = 1; row <= range.EndRow - range.StartRow && rows; ++row) {
            auto first = area->getCellByPosition(0, row)->getType();
            // Empty cells are let through, but a formula has a cell type of its own and ends the
            // guess even when it shows text.
            rows = first == table::CellContentType_TEXT || first == table::CellContentType_EMPTY;
            text = text || first == table::CellContentType_TEXT;
            auto next = area->getCellByPosition(1, row)->getType();
            other = other || (next != table::CellContentType_TEXT && next != table::CellContentType_EMPTY);
        }
        // Gaps alone do not make a header column: at least one real text is needed in the first
        // column, and at least one number or formula in the second.
        rows = rows && text && other;
    }
    return { columns, rows };
}

uno::Reference<chart::XChartDocument> chart_document(uno::Reference<table::XTableChart> const& chart)
{
    uno::Reference<star::document::XEmbeddedObjectSupplier> embedded(chart, uno::UNO_QUERY_THROW);
    return uno::Reference<chart::XChartDocument>(embedded->getEmbeddedObject(), uno::UNO_QUERY_THROW);
}

uno::Reference<table::XTableCharts> charts_of(uno::Reference<sheet::XSpreadsheet> const& on)
{
    return uno::Reference<table::XTableChartsSupplier>(on, uno::UNO_QUERY_THROW)->getCharts();
}

// "Object 1", "Object 2", ...: the first name no embedded object of the document has. Charts are
// such objects, and a chart's name is its object's.
OUString free_object_name(Current const& at)
{
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    // Counting starts at 1 on each call, so a number that has become free is used again. The
    // search goes through the charts of every sheet, not just the one that gets the new chart.
    for (int number = 1;; ++number) {
        auto name = ustring(fmt::format("Object {}", number));
        bool taken = false;
        for (sal_Int32 index = 0; index < sheets->getCount() && !taken; ++index)
            taken = uno::Reference<container::XNameAccess>(charts_of(sheet_at(at, index)), uno::UNO_QUERY_THROW)->hasByName(name);
        if (!taken)
            return name;
    }
}

base::Result<analysis::ChartSettings> chart_settings(std::string_view text)
{
    auto json = TRY(ulvo_lok::sheet::json_object_member(text, "chart settings"));
    return analysis::parse_chart_settings(json);
}

}

// Makes a chart on the current sheet from one or more ranges and then applies the settings to it.
// The word "other" is refused here, unlike in change_chart, because a new chart has no earlier
// type that it could keep.
base::Result<void> insert_chart(ffi::Office& office, std::string_view range, std::string_view settings_text)
{
    auto settings = TRY(chart_settings(settings_text));
    if (!diagram_service(settings.kind))
        return base::Error::invalid_input(fmt::format("chart.insert: no chart type {}", settings.kind));
    auto at = TRY(current(office, ".uno:InsertObjectChart"));
    auto ranges = TRY(range_list(at, "chart.insert", range));
    try {
        auto first = ranges[0];
        // The first range alone decides the header flags for the whole chart.
        auto [columns, rows] = header_flags(at, first);
        // Finds the rightmost column of the ranges, so the chart starts beside them and not on top
        // of them. For "A1:C9;E1:E9" the end columns are 2 and 4, so the corner is taken from
        // column 5 and row 0, the cell F1. The index is held at 16383 at most.
        sal_Int32 right = first.EndColumn;
        for (auto const& each : ranges)
            right = std::max(right, each.EndColumn);
        uno::Reference<star::beans::XPropertySet> beside(at.sheet->getCellByPosition(std::min<sal_Int32>(right + 1, 16383), first.StartRow), uno::UNO_QUERY_THROW);
        auto corner = property<star::awt::Point>(beside, "Position");
        auto charts = charts_of(at.sheet);
        auto name = free_object_name(at);
        UndoStep step(at, "Insert Chart");
        charts->addNewByName(name, star::awt::Rectangle { corner.X, corner.Y, CHART_WIDTH, CHART_HEIGHT }, ranges, columns, rows);
        // Adding a chart returns nothing, so the new one is fetched by the name just chosen; that
        // is why the name has to be free beforehand.
        uno::Reference<table::XTableChart> made(uno::Reference<container::XNameAccess>(charts, uno::UNO_QUERY_THROW)->getByName(name), uno::UNO_QUERY_THROW);
        write_chart_settings(chart_document(made), settings);
    } catch (uno::Exception const& failure) {
        return model_failure("chart.insert", failure);
    }
    return {};
}

// Gives a named chart on the current sheet new ranges, header flags and settings. The flags come
// from the caller here and are not guessed from the cells as they are for a new chart.
base::Result<void> change_chart(ffi::Office& office, std::string_view name, std::string_view range, bool col_headers, bool row_headers,
    std::string_view settings_text)
{
    auto settings = TRY(chart_settings(settings_text));
    auto at = TRY(current(office, ".uno:ChangeChartData"));
    auto ranges = TRY(range_list(at, "chart.change", range));
    try {
        uno::Reference<container::XNameAccess> charts(charts_of(at.sheet), uno::UNO_QUERY_THROW);
        if (!charts->hasByName(ustring(name)))
            return base::Error::invalid_input(fmt::format("chart.change: no chart {} on the sheet", name));
        uno::Reference<table::XTableChart> chart(charts->getByName(ustring(name)), uno::UNO_QUERY_THROW);
        auto document = chart_document(chart);
        // Taken before the ranges and flags change, so that undo returns to the settings the chart
        // had when the command came in.
        auto before = read_chart_settings(document);
        // Besides the known words, "other" and the word the chart already answers with are
        // accepted, so settings read from a chart can be sent back even when their type has no
        // diagram service here.
        if (!diagram_service(settings.kind) && settings.kind != "other" && settings.kind != before.kind)
            return base::Error::invalid_input(fmt::format("chart.change: no chart type {}", settings.kind));
        UndoStep step(at, "Edit Chart");
        chart->setHasColumnHeaders(col_headers);
        chart->setHasRowHeaders(row_headers);
        chart->setRanges(ranges);
        write_chart_settings(document, settings);
        // The state after the change is read back from the chart instead of copied from the
        // request, so redo gets the type the chart really has, not the word "other". The undo
        // manager shares ownership of the new action through its reference count.
        step.add(new ChartSettingsUndo(document, before, read_chart_settings(document)));
    } catch (uno::Exception const& failure) {
        return model_failure("chart.change", failure);
    }
    return {};
}

namespace {

uno::Reference<container::XNameAccess> pivot_tables_of(uno::Reference<sheet::XSpreadsheet> const& on)
{
    return uno::Reference<container::XNameAccess>(
        uno::Reference<sheet::XDataPilotTablesSupplier>(on, uno::UNO_QUERY_THROW)->getDataPilotTables(), uno::UNO_QUERY_THROW);
}

// "DataPilot1", "DataPilot2", ...: pivot table names hold for the whole document, as the engine's
// own names do.
OUString free_pivot_name(Current const& at)
{
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    // Tries the numbers from 1 and stops at the first one that no sheet's pivot tables use.
    for (int number = 1;; ++number) {
        auto name = ustring(fmt::format("DataPilot{}", number));
        bool taken = false;
        for (sal_Int32 index = 0; index < sheets->getCount() && !taken; ++index)
            taken = pivot_tables_of(sheet_at(at, index))->hasByName(name);
        if (!taken)
            return name;
    }
}

// The engine's own name for the sheet of a new pivot table: "Pivot Table_Sales_1", ...
OUString free_sheet_name(Current const& at, std::string const& source_sheet)
{
    uno::Reference<container::XNameAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    // With "Pivot Table_Sales_1" already in the document, a second pivot table made from the sheet
    // Sales gets "Pivot Table_Sales_2".
    for (int number = 1;; ++number) {
        auto name = ustring(fmt::format("Pivot Table_{}_{}", source_sheet, number));
        if (!sheets->hasByName(name))
            return name;
    }
}

// Each field of the layout is a source column and has one place, and there is a value to show.
base::Result<void> check_layout(analysis::PivotLayout const& layout, std::vector<std::string> const& names)
{
    if (layout.data.empty())
        return base::Error::invalid_input("pivot.make: no value field");
    std::vector<std::string> placed;
    // Shared by all four lists, so a repeat is caught across them too: with "Region" in the rows
    // and again as a value, the second one is refused as having two places.
    auto place = [&](std::string const& field) -> base::Result<void> {
        if (std::ranges::find(names, field) == names.end())
            return base::Error::invalid_input(fmt::format("pivot.make: no field {}", field));
        if (std::ranges::find(placed, field) != placed.end())
            return base::Error::invalid_input(fmt::format("pivot.make: {} has two places", field));
        placed.push_back(field);
        return {};
    };
    for (auto const* list : { &layout.rows, &layout.columns, &layout.pages }) {
        for (auto const& field : *list)
            TRY(place(field));
    }
    for (auto const& value : layout.data) {
        TRY(place(value.field));
        if (!function_of(value.function))
            return base::Error::invalid_input(fmt::format("pivot.make: no summary {}", value.function));
    }
    return {};
}

// Gives every source column its place in list order, each appended to its orientation: first all
// hidden, then the rows, columns, filters and values. The table's values and filters are read back
// in the source's column order, not their own: when the same ones come back, they keep the order
// they have rather than take that one.
void lay_out(std::vector<SourceField> const& fields, analysis::PivotLayout const& layout)
{
    // Dereferences the search result directly, which holds only because check_layout has already
    // found each name among the fields.
    auto field = [&](std::string const& name) { return std::ranges::find_if(fields, [&](auto const& each) { return each.name == name; })->field; };
    auto orientation_of = [](SourceField const& each) {
        return property<Orientation>(each.field, "Orientation", Orientation::DataPilotFieldOrientation_HIDDEN);
    };
    // What the table has now is collected as names, with the summary function for values, so that
    // it can be compared with the request whatever the order.
    std::vector<std::pair<std::string, std::string>> values_now;
    std::vector<std::string> pages_now;
    for (auto const& each : fields) {
        if (orientation_of(each) == Orientation::DataPilotFieldOrientation_DATA)
            values_now.emplace_back(each.name, function_name(property<sheet::GeneralFunction>(each.field, "Function", sheet::GeneralFunction_NONE)));
        else if (orientation_of(each) == Orientation::DataPilotFieldOrientation_PAGE)
            pages_now.push_back(each.name);
    }
    std::vector<std::pair<std::string, std::string>> values_sent;
    for (auto const& value : layout.data)
        values_sent.emplace_back(value.field, value.function);
    auto pages_sent = layout.pages;
    // Sorting both sides removes the order from the comparison. Values now "Cost, Sales" and sent
    // as "Sales, Cost" with the same functions count as equal and stay untouched; a changed
    // function makes the lists differ, and the values are set again.
    std::ranges::sort(values_now);
    std::ranges::sort(values_sent);
    std::ranges::sort(pages_now);
    std::ranges::sort(pages_sent);
    bool keep_values = values_now == values_sent;
    bool keep_pages = pages_now == pages_sent;

    auto orient = [](uno::Reference<star::beans::XPropertySet> const& each, Orientation orientation) {
        each->setPropertyValue("Orientation", uno::Any(orientation));
    };
    // Rows and columns are always cleared, even when unchanged, because setting them again one by
    // one is what gives them the order of the request. A kept value or filter cannot also be asked
    // for as a row or column, since check_layout allows each field one place.
    for (auto const& each : fields) {
        auto now = orientation_of(each);
        bool kept = (keep_values && now == Orientation::DataPilotFieldOrientation_DATA) || (keep_pages && now == Orientation::DataPilotFieldOrientation_PAGE);
        if (now != Orientation::DataPilotFieldOrientation_HIDDEN && !kept)
            orient(each.field, Orientation::DataPilotFieldOrientation_HIDDEN);
    }
    for (auto const& name : layout.rows)
        orient(field(name), Orientation::DataPilotFieldOrientation_ROW);
    for (auto const& name : layout.columns)
        orient(field(name), Orientation::DataPilotFieldOrientation_COLUMN);
    if (!keep_pages) {
        for (auto const& name : layout.pages)
            orient(field(name), Orientation::DataPilotFieldOrientation_PAGE);
    }
    // Filters and values are decided separately: a change in the filters alone leaves the values
    // as they are, and the other way round.
    if (keep_values)
        return;
    for (auto const& value : layout.data) {
        auto each = field(value.field);
        orient(each, Orientation::DataPilotFieldOrientation_DATA);
        each->setPropertyValue("Function", uno::Any(*function_of(value.function)));
    }
}

std::vector<std::string> field_names(std::vector<SourceField> const& fields)
{
    std::vector<std::string> names;
    for (auto const& each : fields)
        names.push_back(each.name);
    return names;
}

// Shows the pivot table's sheet with the cursor on its first cell, as the engine's own command
// leaves it.
void show(Current const& at, table::CellAddress const& corner)
{
    auto on = sheet_at(at, corner.Sheet);
    uno::Reference<sheet::XSpreadsheetView> view(at.model->getCurrentController(), uno::UNO_QUERY_THROW);
    view->setActiveSheet(on);
    uno::Reference<star::view::XSelectionSupplier>(view, uno::UNO_QUERY_THROW)->select(uno::Any(on->getCellRangeByPosition(corner.Column, corner.Row, corner.Column, corner.Row)));
}

}

// An empty source means the pivot table under the cursor is laid out anew; otherwise a new one is
// made from the source range, at the given destination or on a sheet of its own.
base::Result<void> make_pivot(ffi::Office& office, std::string_view argument)
{
    auto request = TRY(ulvo_lok::sheet::analysis::parse_pivot_layout(argument));
    auto at = TRY(current(office, ".uno:DataPilotExec"));
    try {
        if (request.source.empty()) {
            auto found = pivot_at_cursor(at);
            if (!found)
                return base::Error::invalid_input("pivot.make: the cursor is not in a pivot table");
            uno::Reference<sheet::XDataPilotDescriptor> descriptor(found->table, uno::UNO_QUERY_THROW);
            auto fields = source_fields(at, descriptor);
            // Checked before the step opens and before lay_out hides the first field, so a refused
            // layout leaves the table as it was.
            TRY(check_layout(request.layout, field_names(fields)));
            UndoStep step(at, "Pivot Table");
            lay_out(fields, request.layout);
            found->table->refresh();
            return {};
        }
        auto cells = referenced_cells(at, at.sheet, request.source);
        if (!cells.is())
            return base::Error::invalid_input(fmt::format("pivot.make: no cells {}", request.source));
        auto source = uno::Reference<sheet::XCellRangeAddressable>(cells, uno::UNO_QUERY_THROW)->getRangeAddress();
        // The top row holds the field names, so a range such as A1:D1 would have fields but no
        // data to sum up.
        if (source.EndRow == source.StartRow)
            return base::Error::invalid_input("pivot.make: the source has no rows below its headers");
        table::CellAddress corner;
        if (!request.dest.empty()) {
            auto dest = referenced_cells(at, at.sheet, request.dest);
            if (!dest.is())
                return base::Error::invalid_input(fmt::format("pivot.make: no cells {}", request.dest));
            // Only the top left cell of the destination counts: B3:D9 gives column 1 and row 2,
            // the same as B3 alone.
            auto place = uno::Reference<sheet::XCellRangeAddressable>(dest, uno::UNO_QUERY_THROW)->getRangeAddress();
            corner = table::CellAddress { place.Sheet, place.StartColumn, place.StartRow };
        }
        // Captures the source by reference, so each call uses its present sheet index. The first
        // call serves only to read the field names for the check; its descriptor is never
        // inserted.
        auto descriptor_on = [&](sal_Int32 sheet) {
            uno::Reference<sheet::XDataPilotTables> tables(
                uno::Reference<sheet::XDataPilotTablesSupplier>(sheet_at(at, sheet), uno::UNO_QUERY_THROW)->getDataPilotTables(), uno::UNO_QUERY_THROW);
            auto descriptor = tables->createDataPilotDescriptor();
            descriptor->setSourceRange(source);
            return std::pair { tables, descriptor };
        };
        // Checked before anything changes: a refused layout leaves no sheet behind.
        TRY(check_layout(request.layout, field_names(source_fields(at, descriptor_on(source.Sheet).second))));
        {
            // The inner block closes the undo step before the view moves to the new table, so the
            // new sheet and the table are one step and the selection is made outside it.
            UndoStep step(at, "Pivot Table");
            if (request.dest.empty()) {
                // A sheet of its own before the source's, the engine's own default.
                uno::Reference<sheet::XSpreadsheets> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
                // The new sheet takes the source's index and pushes the source one place on. With
                // the source on sheet 2, the table goes to sheet 2 and the source is then sheet 3,
                // so its index must be raised before the next descriptor is made; otherwise that
                // descriptor would read the new, empty sheet.
                sheets->insertNewByName(free_sheet_name(at, sheet_name(at, source.Sheet)), static_cast<sal_Int16>(source.Sheet));
                corner = table::CellAddress { source.Sheet, 0, 0 };
                ++source.Sheet;
            }
            auto [tables, descriptor] = descriptor_on(corner.Sheet);
            lay_out(source_fields(at, descriptor), request.layout);
            // The descriptor is fully laid out by now, as the table is created from the settings
            // it holds at this call.
            tables->insertNewByName(free_pivot_name(at), corner, descriptor);
        }
        show(at, corner);
    } catch (uno::Exception const& failure) {
        return model_failure("pivot.make", failure);
    }
    return {};
}

}
