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
#include <com/sun/star/sheet/DataPilotOutputRangeType.hpp>
#include <com/sun/star/sheet/GeneralFunction.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XDataPilotDescriptor.hpp>
#include <com/sun/star/sheet/XDataPilotTable2.hpp>
#include <com/sun/star/sheet/XDataPilotTablesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include "lok/worker/model/uno.h"

// The chart and the pivot table at the cursor.
namespace ulvo_lok::worker::model {

namespace {

constexpr char const* UNLOADED_CLASS = "00000000-0000-0000-0000-000000000000";

std::string text_of(uno::Reference<star::beans::XPropertySet> const& object)
{
    return utf8(property<OUString>(object, "String"));
}

// "com.sun.star.chart.BarDiagram" is a column chart, or a bar chart when its bars lie.
std::string chart_kind(uno::Reference<star::chart::XDiagram> const& diagram)
{
    auto type = utf8(diagram->getDiagramType());
    constexpr std::string_view PREFIX = "com.sun.star.chart.";
    if (type.starts_with(PREFIX))
        type.erase(0, PREFIX.size());
    if (type.ends_with("Diagram"))
        type.erase(type.size() - 7);
    if (type == "Bar") {
        uno::Reference<star::beans::XPropertySet> properties(diagram, uno::UNO_QUERY);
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
    return type;
}

// The chart a shape shows. An embedded object that the engine did not load (its class is all
// zeros) may be a chart that cannot be read: that is an error, not "no chart".
base::Result<std::optional<std::string>> shape_chart(uno::Reference<star::beans::XPropertySet> const& shape,
    uno::Reference<container::XNameAccess> const& charts)
{
    auto persist = property<OUString>(shape, "PersistName");
    if (persist.isEmpty())
        return std::nullopt;
    if (charts->hasByName(persist))
        return utf8(persist);
    if (property<OUString>(shape, "CLSID") == OUString::createFromAscii(UNLOADED_CLASS))
        return base::Error::other(fmt::format("the object {} does not load in this engine", utf8(property<OUString>(shape, "Name"))));
    return std::nullopt;
}

// The chart object selected in the view, or else the one whose frame covers the cursor cell.
base::Result<std::optional<std::string>> chart_at_cursor(Current const& at, uno::Reference<container::XNameAccess> const& charts)
{
    uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY);
    if (view.is()) {
        uno::Reference<container::XIndexAccess> shapes(view->getSelection(), uno::UNO_QUERY);
        uno::Reference<sheet::XCellRangeAddressable> cells(view->getSelection(), uno::UNO_QUERY);
        if (shapes.is() && !cells.is()) {
            for (sal_Int32 index = 0; index < shapes->getCount(); ++index) {
                uno::Reference<star::beans::XPropertySet> shape(shapes->getByIndex(index), uno::UNO_QUERY);
                if (auto name = TRY(shape_chart(shape, charts)))
                    return name;
            }
        }
    }
    auto cursor = selected_range(at);
    if (!cursor || cursor->Sheet != at.sheet_index)
        return std::nullopt;
    uno::Reference<star::beans::XPropertySet> cell(at.sheet->getCellByPosition(cursor->StartColumn, cursor->StartRow), uno::UNO_QUERY);
    auto corner = property<star::awt::Point>(cell, "Position");
    uno::Reference<star::drawing::XDrawPageSupplier> page(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> shapes(page->getDrawPage(), uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0; index < shapes->getCount(); ++index) {
        uno::Reference<star::drawing::XShape> shape(shapes->getByIndex(index), uno::UNO_QUERY);
        if (!shape.is())
            continue;
        auto place = shape->getPosition();
        auto size = shape->getSize();
        bool covers = corner.X >= place.X && corner.X < place.X + size.Width && corner.Y >= place.Y && corner.Y < place.Y + size.Height;
        if (!covers)
            continue;
        if (auto name = TRY(shape_chart(uno::Reference<star::beans::XPropertySet>(shape, uno::UNO_QUERY), charts)))
            return name;
    }
    return std::nullopt;
}

std::string_view function_name(sheet::GeneralFunction function)
{
    switch (function) {
    case sheet::GeneralFunction_SUM: return "sum";
    case sheet::GeneralFunction_COUNT: return "count";
    case sheet::GeneralFunction_AVERAGE: return "average";
    case sheet::GeneralFunction_MAX: return "max";
    case sheet::GeneralFunction_MIN: return "min";
    case sheet::GeneralFunction_PRODUCT: return "product";
    case sheet::GeneralFunction_COUNTNUMS: return "countnums";
    case sheet::GeneralFunction_STDEV: return "stdev";
    case sheet::GeneralFunction_STDEVP: return "stdevp";
    case sheet::GeneralFunction_VAR: return "var";
    case sheet::GeneralFunction_VARP: return "varp";
    case sheet::GeneralFunction_AUTO: return "auto";
    default: return "none";
    }
}

// The names of a field list. The engine adds a layout field that stands for the data fields
// ("Data"); the API does not mark it, so only the names of the source's columns are kept.
Json field_names(uno::Reference<container::XIndexAccess> const& fields, Json const& source_columns)
{
    auto names = Json::array();
    if (!fields.is())
        return names;
    for (sal_Int32 index = 0; index < fields->getCount(); ++index) {
        uno::Reference<container::XNamed> named(fields->getByIndex(index), uno::UNO_QUERY);
        if (!named.is())
            continue;
        auto name = utf8(named->getName());
        if (source_columns.is_null() || std::ranges::find(source_columns, Json(name)) != source_columns.end())
            names.push_back(std::move(name));
    }
    return names;
}

}

base::Result<std::string> chart_json(Current const& at)
{
    uno::Reference<table::XTableChartsSupplier> supplier(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> charts(supplier->getCharts(), uno::UNO_QUERY_THROW);
    auto name = TRY(chart_at_cursor(at, charts));
    if (!name)
        return dump(Json::object());
    uno::Reference<table::XTableChart> chart(charts->getByName(ustring(*name)), uno::UNO_QUERY_THROW);
    std::string ranges;
    for (auto const& range : chart->getRanges())
        ranges += (ranges.empty() ? "" : ";") + absolute_range_name(at, range);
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
        uno::Reference<star::beans::XPropertySet> settings(document, uno::UNO_QUERY);
        auto diagram = document->getDiagram();
        answer["type"] = chart_kind(diagram);
        if (property<bool>(settings, "HasMainTitle"))
            answer["title"] = text_of(uno::Reference<star::beans::XPropertySet>(document->getTitle(), uno::UNO_QUERY));
        answer["legend"] = property<bool>(settings, "HasLegend");
        uno::Reference<star::beans::XPropertySet> axes(diagram, uno::UNO_QUERY);
        uno::Reference<star::chart::XAxisXSupplier> x(diagram, uno::UNO_QUERY);
        if (x.is() && property<bool>(axes, "HasXAxisTitle"))
            answer["xtitle"] = text_of(uno::Reference<star::beans::XPropertySet>(x->getXAxisTitle(), uno::UNO_QUERY));
        uno::Reference<star::chart::XAxisYSupplier> y(diagram, uno::UNO_QUERY);
        if (y.is() && property<bool>(axes, "HasYAxisTitle"))
            answer["ytitle"] = text_of(uno::Reference<star::beans::XPropertySet>(y->getYAxisTitle(), uno::UNO_QUERY));
    }
    return dump(answer);
}

base::Result<std::string> pivot_table_json(Current const& at)
{
    auto cursor = selected_range(at);
    uno::Reference<sheet::XDataPilotTablesSupplier> supplier(at.sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> tables(supplier->getDataPilotTables(), uno::UNO_QUERY_THROW);
    if (!cursor || cursor->Sheet != at.sheet_index)
        return dump(Json::object());
    for (auto const& name : tables->getElementNames()) {
        uno::Reference<sheet::XDataPilotTable2> pivot(tables->getByName(name), uno::UNO_QUERY_THROW);
        auto output = pivot->getOutputRangeByType(sheet::DataPilotOutputRangeType::WHOLE);
        bool holds = cursor->StartColumn >= output.StartColumn && cursor->StartColumn <= output.EndColumn && cursor->StartRow >= output.StartRow
            && cursor->StartRow <= output.EndRow;
        if (!holds)
            continue;
        uno::Reference<sheet::XDataPilotDescriptor> descriptor(pivot, uno::UNO_QUERY_THROW);
        auto data = Json::array();
        auto data_fields = descriptor->getDataFields();
        for (sal_Int32 index = 0; index < data_fields->getCount(); ++index) {
            uno::Reference<star::beans::XPropertySet> field(data_fields->getByIndex(index), uno::UNO_QUERY);
            uno::Reference<container::XNamed> named(field, uno::UNO_QUERY);
            data.push_back(Json { { "field", named.is() ? utf8(named->getName()) : std::string {} },
                { "function", function_name(property<sheet::GeneralFunction>(field, "Function", sheet::GeneralFunction_NONE)) } });
        }
        auto source = descriptor->getSourceRange();
        // The source's columns come first among all fields, the layout field after them.
        auto all = field_names(uno::Reference<container::XIndexAccess>(descriptor->getDataPilotFields(), uno::UNO_QUERY), nullptr);
        auto width = static_cast<std::size_t>(source.EndColumn - source.StartColumn + 1);
        if (all.size() > width)
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(width), all.end());
        return dump(Json {
            { "name", utf8(name) },
            { "range", absolute_range_name(at, output) },
            { "source", absolute_range_name(at, source) },
            { "data", data },
            { "fields", all },
            { "rows", field_names(uno::Reference<container::XIndexAccess>(descriptor->getRowFields(), uno::UNO_QUERY), all) },
            { "columns", field_names(uno::Reference<container::XIndexAccess>(descriptor->getColumnFields(), uno::UNO_QUERY), all) },
            { "pages", field_names(uno::Reference<container::XIndexAccess>(descriptor->getPageFields(), uno::UNO_QUERY), all) },
        });
    }
    return dump(Json::object());
}

}
