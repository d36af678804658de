#include <charconv>

#include <com/sun/star/sheet/FilterConnection.hpp>
#include <com/sun/star/sheet/FilterOperator2.hpp>
#include <com/sun/star/sheet/TableFilterField2.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRange.hpp>
#include <com/sun/star/sheet/XSheetFilterDescriptor2.hpp>
#include <com/sun/star/sheet/XSheetFilterable.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

std::optional<std::int32_t> filter_operator(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::int32_t> OPERATORS[] {
        { "contains", sheet::FilterOperator2::CONTAINS },
        { "equals", sheet::FilterOperator2::EQUAL },
        { "notequals", sheet::FilterOperator2::NOT_EQUAL },
        { "greater", sheet::FilterOperator2::GREATER },
        { "less", sheet::FilterOperator2::LESS },
        { "empty", sheet::FilterOperator2::EMPTY },
    };
    for (auto const& [known, op] : OPERATORS)
        if (known == name)
            return op;
    return std::nullopt;
}

std::optional<double> whole_number(std::string const& text)
{
    double value = 0;
    auto const* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

base::Error not_a_rule(std::string_view why)
{
    return base::Error::invalid_input(fmt::format("data.filter: {}", why));
}

// The range the filter applies to: the selection, or the data around a single selected cell.
uno::Reference<table::XCellRange> filter_area(Current const& at, table::CellRangeAddress const& selected, table::CellRangeAddress& bounds)
{
    auto cells = at.sheet->getCellRangeByPosition(selected.StartColumn, selected.StartRow, selected.EndColumn, selected.EndRow);
    bounds = selected;
    if (selected.StartColumn != selected.EndColumn || selected.StartRow != selected.EndRow)
        return cells;
    auto cursor = at.sheet->createCursorByRange(uno::Reference<sheet::XSheetCellRange>(cells, uno::UNO_QUERY_THROW));
    cursor->collapseToCurrentRegion();
    bounds = uno::Reference<sheet::XCellRangeAddressable>(cursor, uno::UNO_QUERY_THROW)->getRangeAddress();
    return uno::Reference<table::XCellRange>(cursor, uno::UNO_QUERY_THROW);
}

}

base::Result<void> apply_filter(ffi::Office& office, std::string_view query)
{
    auto parsed = Json::parse(query, nullptr, false);
    auto const* conditions = parsed.is_object() && parsed.contains("conditions") ? &parsed["conditions"] : nullptr;
    if (!conditions || !conditions->is_array())
        return not_a_rule("the argument holds no conditions");
    if (parsed.contains("column"))
        return not_a_rule("a column's own filter is not applied by this worker");
    auto at = TRY(current(office, ".uno:DataFilterStandardFilter"));
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return not_a_rule("the selection holds no cells of the sheet");
    try {
        table::CellRangeAddress bounds;
        auto area = filter_area(at, *selected, bounds);
        uno::Sequence<sheet::TableFilterField2> fields(static_cast<sal_Int32>(conditions->size()));
        auto* field = fields.getArray();
        for (auto const& rule : *conditions) {
            if (!rule.is_object() || !rule.contains("field") || !rule["field"].is_number_unsigned() || !rule.contains("op")
                || !rule["op"].is_string())
                return not_a_rule("a rule without its field or operator");
            auto column = rule["field"].get<std::uint64_t>();
            // The window names sheet columns; the descriptor counts from the area's first.
            if (column < static_cast<std::uint64_t>(bounds.StartColumn) || column > static_cast<std::uint64_t>(bounds.EndColumn))
                return not_a_rule(fmt::format("column {} lies outside the area", column));
            auto op = filter_operator(rule["op"].get<std::string>());
            if (!op)
                return not_a_rule(fmt::format("no operator {}", rule["op"].dump()));
            auto value = rule.contains("value") && rule["value"].is_string() ? rule["value"].get<std::string>() : std::string {};
            field->Field = static_cast<sal_Int32>(column - bounds.StartColumn);
            field->Operator = *op;
            field->Connection = rule.value("or", false) ? sheet::FilterConnection_OR : sheet::FilterConnection_AND;
            if (auto number = whole_number(value)) {
                field->IsNumeric = true;
                field->NumericValue = *number;
            }
            field->StringValue = ustring(value);
            ++field;
        }
        uno::Reference<sheet::XSheetFilterable> filterable(area, uno::UNO_QUERY_THROW);
        auto descriptor = filterable->createFilterDescriptor(true);
        uno::Reference<sheet::XSheetFilterDescriptor2>(descriptor, uno::UNO_QUERY_THROW)->setFilterFields2(fields);
        uno::Reference<star::beans::XPropertySet>(descriptor, uno::UNO_QUERY_THROW)->setPropertyValue("ContainsHeader", uno::Any(true));
        filterable->filter(descriptor);
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on data.filter: {}", utf8(failure.Message)));
    }
    return {};
}

}
