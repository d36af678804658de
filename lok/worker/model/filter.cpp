/*
 * Turns a JSON filter request into filter conditions on the active sheet. A request with a
 * "column" key edits one column of the autofilter range at the cursor and keeps the other columns'
 * conditions; any other request must hold a "conditions" array and sets up a new filter on the
 * selection or the data around it. Both ways check the whole request before the first change to
 * the sheet, so a refused rule leaves the filter as it was. Refused input comes back as an
 * invalid-input error, an engine exception as a general one.
 */
#include <charconv>
#include <span>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/sheet/FilterConnection.hpp>
#include <com/sun/star/sheet/FilterFieldType.hpp>
#include <com/sun/star/sheet/FilterOperator2.hpp>
#include <com/sun/star/sheet/TableFilterField2.hpp>
#include <com/sun/star/sheet/TableFilterField3.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRange.hpp>
#include <com/sun/star/sheet/XSheetFilterDescriptor2.hpp>
#include <com/sun/star/sheet/XSheetFilterDescriptor3.hpp>
#include <com/sun/star/sheet/XSheetFilterable.hpp>
#include <com/sun/star/table/TableSortField.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/util/XSortable.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

// Names match exactly and in lower case; an unknown one gives nullopt, which apply_filter turns
// into a refusal.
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

// The whole text must be the number, which may have a fraction: "1.5" gives 1.5, while "12a" stops
// before its end and "" has nothing to read, so both give nullopt. from_chars ignores the locale,
// so "1,5" is no number either.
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
    // bounds is an output that must match the returned range, since apply_filter counts columns
    // from its start. With more than one cell it is the selection itself.
    bounds = selected;
    if (selected.StartColumn != selected.EndColumn || selected.StartRow != selected.EndRow)
        return cells;
    // For one cell the cursor grows to the block of filled cells around it: with data in A1:D20
    // and B3 selected, bounds becomes A1:D20.
    auto cursor = at.sheet->createCursorByRange(uno::Reference<sheet::XSheetCellRange>(cells, uno::UNO_QUERY_THROW));
    cursor->collapseToCurrentRegion();
    bounds = uno::Reference<sheet::XCellRangeAddressable>(cursor, uno::UNO_QUERY_THROW)->getRangeAddress();
    return uno::Reference<table::XCellRange>(cursor, uno::UNO_QUERY_THROW);
}

// The range's refresh repeats its last sort too, which would move rows edited since: the range
// forgets its sort first (a sort without keys moves nothing).
void forget_sort(Current const& at, FilterRange const& found)
{
    bool sorted = false;
    for (auto const& property : found.range->getSortDescriptor()) {
        uno::Sequence<table::TableSortField> keys;
        if (property.Name == "SortFields" && (property.Value >>= keys))
            sorted = keys.hasElements();
    }
    if (!sorted)
        return;
    auto const& area = found.area;
    uno::Reference<star::util::XSortable> cells(at.sheet->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
        uno::UNO_QUERY_THROW);
    star::beans::PropertyValue none;
    none.Name = "SortFields";
    none.Value <<= uno::Sequence<table::TableSortField>();
    cells->sort(uno::Sequence<star::beans::PropertyValue>(&none, 1));
}

// The column popup's forms on the autofilter range at the cursor: {"column": n} drops that
// column's conditions, {"column": n, "conditions": [{"op": "values", "values": [...]}]} replaces
// them by one that keeps the rows showing one of the texts; other columns' conditions stay.
base::Result<void> filter_column(Current const& at, Json const& parsed)
{
    // The const operator[] does not add a missing key, so the caller must have checked that
    // "column" exists; apply_filter does.
    auto const& column_value = parsed["column"];
    // The limit keeps the later cast to sal_Int32 from going negative.
    if (!column_value.is_number_unsigned() || column_value.get<std::uint64_t>() > 0x7FFFFFFF)
        return not_a_rule("the column is no sheet column");
    auto column = column_value.get<std::uint32_t>();
    // Empty means the column's conditions are dropped; a value means they are replaced by these
    // texts.
    std::optional<std::vector<std::string>> kept;
    if (parsed.contains("conditions")) {
        auto const& conditions = parsed["conditions"];
        if (!conditions.is_array() || conditions.size() != 1 || !conditions[0].is_object() || conditions[0].value("op", Json()) != "values"
            || !conditions[0].contains("values") || !conditions[0]["values"].is_array())
            return not_a_rule("a column's filter is one list of values");
        kept.emplace();
        for (auto const& value : conditions[0]["values"]) {
            if (!value.is_string())
                return not_a_rule("a column's values are texts");
            kept->push_back(value.get<std::string>());
        }
        if (kept->empty())
            return not_a_rule("a column's filter keeps one value at least");
    }
    // The cursor's row is the first row of the selection; the column comes from the request and
    // need not be the selected one.
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return not_a_rule("the selection holds no cells of the sheet");
    auto found = filter_range_at(at, column, static_cast<std::uint32_t>(selected->StartRow));
    if (!found)
        return not_a_rule(fmt::format("no autofilter holds column {} at the cursor", column));
    // Descriptor fields count from the range's first column: column 5 in a range that starts at
    // column 3 is field 2.
    auto field = static_cast<sal_Int32>(column) - found->area.StartColumn;
    // The range's own descriptor: its conditions counted from its first column, and the only one
    // that keeps several values of a condition (a cell range's filter takes one value each).
    uno::Reference<sheet::XSheetFilterDescriptor3> descriptor(found->range->getFilterDescriptor(), uno::UNO_QUERY_THROW);
    // The list is rebuilt rather than edited: the conditions of this column fall out, the others
    // are copied in their order, and the new one goes last.
    std::vector<sheet::TableFilterField3> fields;
    for (auto const& condition : descriptor->getFilterFields3()) {
        if (condition.Field == field)
            continue;
        fields.push_back(condition);
        // The engine reads its text values back as of the numeric type, which written back would
        // compare every cell with 0.
        auto& values = fields.back().Values;
        // getArray makes the sequence's buffer its own before handing it out, so the changes reach
        // the copy in fields and not the sequence it was copied from.
        std::span written(values.getArray(), static_cast<std::size_t>(values.getLength()));
        for (auto& value : written)
            if (!value.IsNumeric && value.FilterType == sheet::FilterFieldType::NUMERIC)
                value.FilterType = sheet::FilterFieldType::STRING;
    }
    if (kept) {
        // One condition holds all the texts: a row stays when its cell equals one of them, while
        // AND joins this condition to those of other columns.
        uno::Sequence<sheet::FilterFieldValue> values(static_cast<sal_Int32>(kept->size()));
        auto* value = values.getArray();
        for (auto const& text : *kept) {
            value->IsNumeric = false;
            value->StringValue = ustring(text);
            value->FilterType = sheet::FilterFieldType::STRING;
            ++value;
        }
        fields.push_back(sheet::TableFilterField3(sheet::FilterConnection_AND, field, sheet::FilterOperator2::EQUAL, values));
    }
    // No undo context around these: the API's context belongs to no view, and the kit refuses a
    // view's undo of it, which would stop every undo after it. Each step is the view's own.
    descriptor->setFilterFields3(uno::Sequence<sheet::TableFilterField3>(fields.data(), static_cast<sal_Int32>(fields.size())));
    // Setting the fields stores them on the range; the rows follow with the refresh or the filter
    // below.
    if (!fields.empty()) {
        forget_sort(at, *found);
        uno::Reference<star::util::XRefreshable>(found->range, uno::UNO_QUERY_THROW)->refresh();
    } else {
        // The range's refresh runs no query without a condition; an empty filter shows every row.
        auto const& area = found->area;
        uno::Reference<sheet::XSheetFilterable> cells(at.sheet->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
            uno::UNO_QUERY_THROW);
        auto none = cells->createFilterDescriptor(true);
        // The first row is the heading: without this property it would count as data and could be
        // hidden.
        uno::Reference<star::beans::XPropertySet>(none, uno::UNO_QUERY_THROW)->setPropertyValue("ContainsHeader", uno::Any(true));
        cells->filter(none);
    }
    return {};
}

}

base::Result<void> apply_filter(ffi::Office& office, std::string_view query)
{
    // With exceptions off, malformed text gives a discarded value that is no object, so it ends in
    // the refusal about missing conditions.
    auto parsed = Json::parse(query, nullptr, false);
    if (parsed.is_object() && parsed.contains("column")) {
        auto at = TRY(current(office, ".uno:DataFilterStandardFilter"));
        try {
            return filter_column(at, parsed);
        } catch (uno::Exception const& failure) {
            return base::Error::other(fmt::format("the model failed on data.filter: {}", utf8(failure.Message)));
        }
    }
    auto const* conditions = parsed.is_object() && parsed.contains("conditions") ? &parsed["conditions"] : nullptr;
    if (!conditions || !conditions->is_array())
        return not_a_rule("the argument holds no conditions");
    auto at = TRY(current(office, ".uno:DataFilterStandardFilter"));
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return not_a_rule("the selection holds no cells of the sheet");
    try {
        table::CellRangeAddress bounds;
        auto area = filter_area(at, *selected, bounds);
        // There is one slot per rule, and field moves on once per accepted rule, so the pointer
        // stays within the sequence. An empty array gives a descriptor without conditions.
        uno::Sequence<sheet::TableFilterField2> fields(static_cast<sal_Int32>(conditions->size()));
        auto* field = fields.getArray();
        for (auto const& rule : *conditions) {
            if (!rule.is_object() || !rule.contains("field") || !rule["field"].is_number_unsigned() || !rule.contains("op")
                || !rule["op"].is_string())
                return not_a_rule("a rule without its field or operator");
            // The column stays 64 bits wide until the bounds check has passed, so a huge number is
            // refused rather than cut down to a valid column.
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
            // A text that reads fully as a number is marked numeric; all else, including a missing
            // value, which becomes the empty text, keeps IsNumeric false.
            if (auto number = whole_number(value)) {
                field->IsNumeric = true;
                field->NumericValue = *number;
            }
            field->StringValue = ustring(value);
            ++field;
        }
        uno::Reference<sheet::XSheetFilterable> filterable(area, uno::UNO_QUERY_THROW);
        // The true asks for an empty descriptor, so the new conditions replace an earlier filter
        // instead of adding to it.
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
