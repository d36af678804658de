/*
 * Answers what chart or pivot table lies at the cursor, as JSON read from the spreadsheet's UNO
 * model. Both queries start from the selection in the current sheet, find the object there, and
 * give an empty JSON object when there is none. Charts are found through the shapes on the draw
 * page and then described through the chart document embedded in them. Pivot tables are found by
 * their output range; their fields are then matched by engine name to the source columns, and
 * ordered by where the output shows them.
 */
#include <algorithm>

#include <fmt/format.h>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/chart/XAxisXSupplier.hpp>
#include <com/sun/star/chart/XAxisYSupplier.hpp>
#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/chart/XDiagram.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/sheet/DataPilotFieldOrientation.hpp>
#include <com/sun/star/sheet/DataPilotOutputRangeType.hpp>
#include <com/sun/star/sheet/DataPilotTableHeaderData.hpp>
#include <com/sun/star/sheet/DataPilotTablePositionData.hpp>
#include <com/sun/star/sheet/DataPilotTablePositionType.hpp>
#include <com/sun/star/sheet/GeneralFunction.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XDataPilotDataLayoutFieldSupplier.hpp>
#include <com/sun/star/sheet/XDataPilotDescriptor.hpp>
#include <com/sun/star/sheet/XDataPilotTable2.hpp>
#include <com/sun/star/sheet/XDataPilotTablesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include "lok/worker/model/analysis.h"
#include "lok/worker/model/uno.h"

// The chart and the pivot table at the cursor.
namespace ulvo_lok::worker::model {

namespace {

constexpr char const* UNLOADED_CLASS = "00000000-0000-0000-0000-000000000000";

// Read in both directions, by `function_name` and `function_of`, so a word written to the JSON is
// understood when it comes back. NONE has no entry: it is written as "none", and "none" is not
// accepted as a function.
constexpr std::pair<std::string_view, sheet::GeneralFunction> FUNCTIONS[] = {
    { "sum", sheet::GeneralFunction_SUM },
    { "count", sheet::GeneralFunction_COUNT },
    { "average", sheet::GeneralFunction_AVERAGE },
    { "max", sheet::GeneralFunction_MAX },
    { "min", sheet::GeneralFunction_MIN },
    { "product", sheet::GeneralFunction_PRODUCT },
    { "countnums", sheet::GeneralFunction_COUNTNUMS },
    { "stdev", sheet::GeneralFunction_STDEV },
    { "stdevp", sheet::GeneralFunction_STDEVP },
    { "var", sheet::GeneralFunction_VAR },
    { "varp", sheet::GeneralFunction_VARP },
    { "auto", sheet::GeneralFunction_AUTO },
};

std::string text_of(uno::Reference<star::beans::XPropertySet> const& object)
{
    return utf8(property<OUString>(object, "String"));
}

// "com.sun.star.chart.BarDiagram" is a column chart, or a bar chart when its bars lie.
std::string chart_kind(uno::Reference<star::chart::XDiagram> const& diagram)
{
    auto type = utf8(diagram->getDiagramType());
    constexpr std::string_view PREFIX = "com.sun.star.chart.";
    // The prefix and then the suffix go: "com.sun.star.chart.FilledNetDiagram" becomes
    // "FilledNet", which the table below turns into "filled-net". The 7 is the length of
    // "Diagram".
    if (type.starts_with(PREFIX))
        type.erase(0, PREFIX.size());
    if (type.ends_with("Diagram"))
        type.erase(type.size() - 7);
    if (type == "Bar") {
        uno::Reference<star::beans::XPropertySet> properties(diagram, uno::UNO_QUERY);
        // `Vertical` speaks of the chart's orientation, not of the bars: when it is true, the bars
        // lie.
        return property<bool>(properties, "Vertical") ? "bar" : "column";
    }
    static constexpr std::pair<std::string_view, std::string_view> KINDS[] = {
        { "Line", "line" },
        { "Pie", "pie" },
        { "Donut", "donut" },
        { "Area", "area" },
        { "XY", "scatter" },
        { "Net", "net" },
        { "FilledNet", "filled-net" },
        { "Stock", "stock" },
        { "Bubble", "bubble" },
    };
    for (auto const& [name, kind] : KINDS) {
        if (type == name)
            return std::string(kind);
    }
    // A type outside the table is passed on as stripped, with its capitals, so the reader still
    // learns something of it.
    return type;
}

// The chart a shape shows. An embedded object that the engine did not load (its class is all
// zeros) may be a chart that cannot be read: that is an error, not "no chart".
base::Result<std::optional<std::string>> shape_chart(uno::Reference<star::beans::XPropertySet> const& shape,
    uno::Reference<container::XNameAccess> const& charts)
{
    // Only an embedded object has a persist name; a drawn line or a text box ends here as "no
    // chart".
    auto persist = property<OUString>(shape, "PersistName");
    if (persist.isEmpty())
        return std::nullopt;
    // The sheet's chart collection is keyed by the persist name. That is the name the JSON
    // carries, not the one a user gave the shape.
    if (charts->hasByName(persist))
        return utf8(persist);
    if (property<OUString>(shape, "CLSID") == OUString::createFromAscii(UNLOADED_CLASS))
        return base::Error::other(fmt::format("the object {} does not load in this engine", utf8(property<OUString>(shape, "Name"))));
    return std::nullopt;
}

// The chart object selected in the view, or else the one whose frame covers the cursor cell.
base::Result<std::optional<std::string>> chart_at_cursor(Current const& at, uno::Reference<container::XNameAccess> const& charts)
{
    // Without a controller the query leaves an empty reference, and the search goes straight to
    // the cursor cell.
    uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY);
    if (view.is()) {
        uno::Reference<container::XIndexAccess> shapes(view->getSelection(), uno::UNO_QUERY);
        uno::Reference<sheet::XCellRangeAddressable> cells(view->getSelection(), uno::UNO_QUERY);
        // A selection that can give a cell range address is cells, whatever else it offers, and is
        // left to the search by position below.
        if (shapes.is() && !cells.is()) {
            for (sal_Int32 index = 0; index < shapes->getCount(); ++index) {
                uno::Reference<star::beans::XPropertySet> shape(shapes->getByIndex(index), uno::UNO_QUERY);
                // The first selected shape that is a chart wins. An object that does not load ends
                // the search with its error, even if a chart follows it.
                if (auto name = TRY(shape_chart(shape, charts)))
                    return name;
            }
        }
    }
    // When several cells are selected, the top left one stands for the cursor: for B3:D8 it is B3.
    // A selection on another sheet finds nothing.
    auto cursor = selected_range(at);
    if (!cursor || cursor->Sheet != at.sheet_index)
        return std::nullopt;
    uno::Reference<star::beans::XPropertySet> cell(at.sheet->getCellByPosition(cursor->StartColumn, cursor->StartRow), uno::UNO_QUERY);
    // Cell and shape positions are both measured on the sheet's draw page, in hundredths of a
    // millimetre, so they compare directly.
    auto corner = property<star::awt::Point>(cell, "Position");
    uno::Reference<star::drawing::XDrawPageSupplier> page(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> shapes(page->getDrawPage(), uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0; index < shapes->getCount(); ++index) {
        uno::Reference<star::drawing::XShape> shape(shapes->getByIndex(index), uno::UNO_QUERY);
        if (!shape.is())
            continue;
        auto place = shape->getPosition();
        auto size = shape->getSize();
        // The cell's top left corner decides, and the frame's far edges are outside: a frame at X
        // 1000 with a width of 5000 covers corners from 1000 to 5999.
        bool covers = corner.X >= place.X && corner.X < place.X + size.Width && corner.Y >= place.Y && corner.Y < place.Y + size.Height;
        if (!covers)
            continue;
        // A covering shape that is no chart does not end the search, since a chart may lie under
        // or over it. Among several charts the first in the draw page's order is taken.
        if (auto name = TRY(shape_chart(uno::Reference<star::beans::XPropertySet>(shape, uno::UNO_QUERY), charts)))
            return name;
    }
    return std::nullopt;
}

}

std::string_view function_name(sheet::GeneralFunction function)
{
    for (auto const& [word, each] : FUNCTIONS) {
        if (each == function)
            return word;
    }
    // Reached for NONE and for a value the table does not know.
    return "none";
}

// The match is exact and minds the case: "sum" is found, "Sum" is not.
std::optional<sheet::GeneralFunction> function_of(std::string_view name)
{
    for (auto const& [word, each] : FUNCTIONS) {
        if (word == name)
            return each;
    }
    return std::nullopt;
}

// `document` must be set, as `chart_json` checks before it calls. A title is read only when its
// flag says the chart shows one; otherwise the setting keeps its default.
ulvo_lok::sheet::analysis::ChartSettings read_chart_settings(uno::Reference<star::chart::XChartDocument> const& document)
{
    ulvo_lok::sheet::analysis::ChartSettings settings;
    uno::Reference<star::beans::XPropertySet> properties(document, uno::UNO_QUERY);
    auto diagram = document->getDiagram();
    settings.kind = chart_kind(diagram);
    if (property<bool>(properties, "HasMainTitle"))
        settings.title = text_of(uno::Reference<star::beans::XPropertySet>(document->getTitle(), uno::UNO_QUERY));
    settings.legend = property<bool>(properties, "HasLegend");
    uno::Reference<star::beans::XPropertySet> axes(diagram, uno::UNO_QUERY);
    uno::Reference<star::chart::XAxisXSupplier> x(diagram, uno::UNO_QUERY);
    // Both conditions are needed: the supplier gives the title object, and the diagram's own
    // property tells whether it is shown.
    if (x.is() && property<bool>(axes, "HasXAxisTitle"))
        settings.xtitle = text_of(uno::Reference<star::beans::XPropertySet>(x->getXAxisTitle(), uno::UNO_QUERY));
    uno::Reference<star::chart::XAxisYSupplier> y(diagram, uno::UNO_QUERY);
    if (y.is() && property<bool>(axes, "HasYAxisTitle"))
        settings.ytitle = text_of(uno::Reference<star::beans::XPropertySet>(y->getYAxisTitle(), uno::UNO_QUERY));
    return settings;
}

// Tests the top left cell of the selection against each pivot table of the sheet and hands back
// the first that holds it, with its name.
std::optional<PivotAt> pivot_at_cursor(Current const& at)
{
    auto cursor = selected_range(at);
    if (!cursor || cursor->Sheet != at.sheet_index)
        return std::nullopt;
    uno::Reference<sheet::XDataPilotTablesSupplier> supplier(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> tables(supplier->getDataPilotTables(), uno::UNO_QUERY_THROW);
    for (auto const& name : tables->getElementNames()) {
        uno::Reference<sheet::XDataPilotTable2> pivot(tables->getByName(name), uno::UNO_QUERY_THROW);
        // WHOLE takes in the filter cells above the table too, so a cursor on a filter still finds
        // its pivot table.
        auto output = pivot->getOutputRangeByType(sheet::DataPilotOutputRangeType::WHOLE);
        // Range ends are inclusive: an output over B3:E10 has columns 1 to 4, and a cursor in
        // column 4 is still inside.
        bool holds = cursor->StartColumn >= output.StartColumn && cursor->StartColumn <= output.EndColumn && cursor->StartRow >= output.StartRow
            && cursor->StartRow <= output.EndRow;
        if (holds)
            return PivotAt { name, pivot };
    }
    return std::nullopt;
}

// No chart gives an empty object; an object at the cursor that does not load gives an error, so
// the reader can tell the two apart.
base::Result<std::string> chart_json(Current const& at)
{
    uno::Reference<table::XTableChartsSupplier> supplier(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> charts(supplier->getCharts(), uno::UNO_QUERY_THROW);
    auto name = TRY(chart_at_cursor(at, charts));
    if (!name)
        return dump(Json::object());
    uno::Reference<table::XTableChart> chart(charts->getByName(ustring(*name)), uno::UNO_QUERY_THROW);
    std::string ranges;
    // A chart may draw on several ranges; they are joined by semicolons, with none before the
    // first.
    for (auto const& range : chart->getRanges())
        ranges += (ranges.empty() ? "" : ";") + absolute_range_name(at, range);
    // The chart's own settings start out blank and are filled in below only if its document can be
    // reached, so the answer has the same keys either way.
    Json answer {
        { "name", *name },
        { "range", ranges },
        { "colHeaders", static_cast<bool>(chart->getHasColumnHeaders()) },
        { "rowHeaders", static_cast<bool>(chart->getHasRowHeaders()) },
        { "type", "" },
        { "title", "" },
        { "legend", false },
        { "xtitle", "" },
        { "ytitle", "" },
    };
    uno::Reference<star::document::XEmbeddedObjectSupplier> embedded(chart, uno::UNO_QUERY);
    uno::Reference<star::chart::XChartDocument> document(embedded.is() ? embedded->getEmbeddedObject() : nullptr, uno::UNO_QUERY);
    if (document.is()) {
        auto settings = read_chart_settings(document);
        answer["type"] = settings.kind;
        answer["title"] = settings.title;
        answer["legend"] = settings.legend;
        answer["xtitle"] = settings.xtitle;
        answer["ytitle"] = settings.ytitle;
    }
    return dump(answer);
}

// Gives one entry for each source column, in the source's order. An entry's index is therefore the
// column's offset in the source, which `pivot_table_json` compares with the dimension numbers of
// the output's header cells.
std::vector<SourceField> source_fields(Current const& at, uno::Reference<sheet::XDataPilotDescriptor> const& descriptor)
{
    auto source = descriptor->getSourceRange();
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XSpreadsheet> on(sheets->getByIndex(source.Sheet), uno::UNO_QUERY_THROW);
    // The source's columns come first among all fields, the layout field after them.
    uno::Reference<container::XIndexAccess> fields(descriptor->getDataPilotFields(), uno::UNO_QUERY_THROW);
    // A source over A1:D20 has 3 - 0 + 1 = 4 columns. With the layout field the API lists five
    // fields, and the smaller number leaves that one out. If there are fewer fields than columns,
    // the count keeps the index in range.
    auto width = std::min<sal_Int32>(fields->getCount(), source.EndColumn - source.StartColumn + 1);
    std::vector<SourceField> columns;
    for (sal_Int32 index = 0; index < width; ++index) {
        SourceField column { uno::Reference<star::beans::XPropertySet>(fields->getByIndex(index), uno::UNO_QUERY_THROW), {}, {} };
        column.engine_name = utf8(uno::Reference<container::XNamed>(column.field, uno::UNO_QUERY_THROW)->getName());
        // The heading shown to the reader comes from the source's first row, while the engine's
        // name is kept beside it for matching. A blank heading takes the engine's name.
        column.name = cell_text(on->getCellByPosition(source.StartColumn + index, source.StartRow));
        if (column.name.empty())
            column.name = column.engine_name;
        columns.push_back(std::move(column));
    }
    return columns;
}

namespace {

// The source columns that head the output's header cells, in the order the output shows them: the
// row fields on the first result row left of the results, the column fields above the first
// result column. The API lists a table's fields in the source's column order whatever their places.
std::vector<sal_Int32> shown_dimensions(uno::Reference<sheet::XDataPilotTable2> const& pivot, bool rows)
{
    // TABLE is the output without the filter area, RESULT only the cells with values, so the
    // headers lie between their starts.
    auto whole = pivot->getOutputRangeByType(sheet::DataPilotOutputRangeType::TABLE);
    auto result = pivot->getOutputRangeByType(sheet::DataPilotOutputRangeType::RESULT);
    auto wanted = rows ? sheet::DataPilotTablePositionType::ROW_HEADER : sheet::DataPilotTablePositionType::COLUMN_HEADER;
    std::vector<sal_Int32> shown;
    // The walk runs along one line of cells and stops before the results. If the table starts in
    // column 0 and the results in column 2, the row fields are looked for in columns 0 and 1 of
    // the first result row.
    auto first = rows ? whole.StartColumn : whole.StartRow;
    auto end = rows ? result.StartColumn : result.StartRow;
    for (auto place = first; place < end; ++place) {
        auto cell = rows ? table::CellAddress { whole.Sheet, place, result.StartRow } : table::CellAddress { whole.Sheet, result.StartColumn, place };
        auto position = pivot->getPositionData(cell);
        sheet::DataPilotTableHeaderData header;
        // Other kinds of cells on the way are passed over, and a dimension counts once, at its
        // first place: 3, 3, 1 gives 3, 1.
        if (position.PositionType == wanted && (position.PositionData >>= header) && std::ranges::find(shown, header.Dimension) == shown.end())
            shown.push_back(header.Dimension);
    }
    return shown;
}

}

// Describes the pivot table at the cursor with the headings of its source columns. The engine's
// names serve only to match fields to columns and do not appear as such, except where a heading is
// blank.
base::Result<std::string> pivot_table_json(Current const& at)
{
    auto found = pivot_at_cursor(at);
    if (!found)
        return dump(Json::object());
    auto const& pivot = found->table;
    uno::Reference<sheet::XDataPilotDescriptor> descriptor(pivot, uno::UNO_QUERY_THROW);
    auto columns = source_fields(at, descriptor);
    // The field that stands for the values when there are several; a column may carry its name
    // only with a number added, so the engine's names tell the two apart.
    std::string layout_name;
    if (uno::Reference<sheet::XDataPilotDataLayoutFieldSupplier> layouts(descriptor, uno::UNO_QUERY); layouts.is()) {
        if (uno::Reference<container::XNamed> layout(layouts->getDataLayoutField(), uno::UNO_QUERY); layout.is())
            layout_name = utf8(layout->getName());
    }
    // Turns a field of the API into its source column's heading. None comes back for the layout
    // field and for a name that no source column has, and `names` then leaves the field out.
    auto column_name = [&](uno::Reference<container::XNamed> const& named) -> std::optional<std::string> {
        if (!named.is())
            return std::nullopt;
        auto engine_name = utf8(named->getName());
        if (engine_name == layout_name)
            return std::nullopt;
        auto found = std::ranges::find_if(columns, [&](auto const& each) { return each.engine_name == engine_name; });
        if (found == columns.end())
            return std::nullopt;
        return found->name;
    };
    // Fields the output does not show in a place of their own (filters) keep the API's order.
    auto names = [&](uno::Reference<container::XIndexAccess> const& fields, std::vector<sal_Int32> const& shown) {
        // Pairs each heading with its place in the output. With shown dimensions 2, 0 and API
        // fields 0, 1, 2, the places are 1, 2, 0, and the list comes out as 2, 0, 1.
        std::vector<std::pair<std::size_t, std::string>> placed;
        for (sal_Int32 index = 0; fields.is() && index < fields->getCount(); ++index) {
            uno::Reference<container::XNamed> named(fields->getByIndex(index), uno::UNO_QUERY);
            auto name = column_name(named);
            if (!name)
                continue;
            // The index found is the column's offset in the source, the same number that `shown`
            // holds. A column missing from `shown` gets the place past its end and so sorts last.
            auto column = std::ranges::find_if(columns, [&](auto const& each) { return each.engine_name == utf8(named->getName()); }) - columns.begin();
            auto at_place = std::ranges::find(shown, static_cast<sal_Int32>(column)) - shown.begin();
            placed.emplace_back(static_cast<std::size_t>(at_place), std::move(*name));
        }
        // The sort has to be stable: fields with equal places stay in the API's order. The page
        // fields rely on this, as they come with an empty `shown` and all get place 0.
        std::ranges::stable_sort(placed, {}, &std::pair<std::size_t, std::string>::first);
        auto listed = Json::array();
        for (auto& [place, name] : placed)
            listed.push_back(std::move(name));
        return listed;
    };
    auto data = Json::array();
    auto data_fields = descriptor->getDataFields();
    for (sal_Int32 index = 0; index < data_fields->getCount(); ++index) {
        uno::Reference<star::beans::XPropertySet> field(data_fields->getByIndex(index), uno::UNO_QUERY);
        // A data field is listed even when no source column matches it, with an empty name, so the
        // number of data fields stays true.
        data.push_back(Json { { "field", column_name(uno::Reference<container::XNamed>(field, uno::UNO_QUERY)).value_or("") },
            { "function", function_name(property<sheet::GeneralFunction>(field, "Function", sheet::GeneralFunction_NONE)) } });
    }
    // Lists the headings of the whole source, used in the pivot table or not.
    auto all = Json::array();
    for (auto const& each : columns)
        all.push_back(each.name);
    return dump(Json {
        { "name", utf8(found->name) },
        { "range", absolute_range_name(at, pivot->getOutputRangeByType(sheet::DataPilotOutputRangeType::WHOLE)) },
        { "source", absolute_range_name(at, descriptor->getSourceRange()) },
        { "data", data },
        { "fields", all },
        { "rows", names(uno::Reference<container::XIndexAccess>(descriptor->getRowFields(), uno::UNO_QUERY), shown_dimensions(pivot, true)) },
        { "columns", names(uno::Reference<container::XIndexAccess>(descriptor->getColumnFields(), uno::UNO_QUERY), shown_dimensions(pivot, false)) },
        { "pages", names(uno::Reference<container::XIndexAccess>(descriptor->getPageFields(), uno::UNO_QUERY), {}) },
    });
}

}
