/*
 * Answers questions about spreadsheet cells through the UNO API, mostly as JSON text for the
 * caller to pass on. The functions that take a `Current` start from its sheet and sheet index, go
 * to the cursor's cell, the selection or a given position, and read values and properties there.
 * The helpers in between turn engine enumerations into the words used in the answers and resolve
 * references, named ranges and filter areas. The last part works from the office itself: it
 * queries the view's selection for filled cells and turns UNO exceptions into error results.
 * Positions are zero-based, and the ends of a range belong to it.
 */
#include <algorithm>
#include <map>
#include <set>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/ConditionOperator.hpp>
#include <com/sun/star/sheet/TableFilterField2.hpp>
#include <com/sun/star/sheet/ValidationAlertStyle.hpp>
#include <com/sun/star/sheet/ValidationType.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/sheet/XDatabaseRanges.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetCondition.hpp>
#include <com/sun/star/sheet/XSheetFilterDescriptor2.hpp>
#include <com/sun/star/sheet/XUnnamedDatabaseRanges.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/util/MalformedNumberFormatException.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormatPreviewer.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XNumberFormatter.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lok/sheet/data.h"
#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The answers about cells: the selection and its data area, a cell's validation rule, choices
// and number format, and a filter column's values.
namespace ulvo_lok::worker::model {

namespace {

namespace util = star::util;
namespace sheet_data = ulvo_lok::sheet::data;

// The cell under the cursor: the start of the selection (the top left of a range).
uno::Reference<table::XCell> cursor_cell(Current const& at)
{
    // A selection lying on a sheet other than the current one gives a null reference, as does no
    // selection. Reading its coordinates on `at.sheet` would pick an unrelated cell.
    auto range = selected_range(at);
    if (!range || range->Sheet != at.sheet_index)
        return nullptr;
    return at.sheet->getCellByPosition(range->StartColumn, range->StartRow);
}

}

// Guesses from the first two rows whether the top one is a heading: texts above, with something
// other than text below. "Name, Age" over "Ann, 31" is a header; "Name, City" over "Ann, Rome" is
// not, since nothing tells the rows apart. `area` must cover exactly `bounds`, because cells are
// read relative to its top left corner.
bool has_header(uno::Reference<table::XCellRange> const& area, table::CellRangeAddress const& bounds)
{
    // A single row has nothing below it to compare with, and reading row 1 would leave the area.
    if (bounds.EndRow == bounds.StartRow)
        return false;
    bool top_text = false;
    bool below_other = false;
    for (std::int32_t column = 0; column <= bounds.EndColumn - bounds.StartColumn; ++column) {
        auto top = area->getCellByPosition(column, 0)->getType();
        // One number or formula in the top row settles it, whatever the other columns hold. An
        // empty cell there is allowed.
        if (top != table::CellContentType_TEXT && top != table::CellContentType_EMPTY)
            return false;
        top_text = top_text || top == table::CellContentType_TEXT;
        auto below = area->getCellByPosition(column, 1)->getType();
        // One column is enough: a number or a formula in the second row counts, an empty cell does
        // not.
        below_other = below_other || (below != table::CellContentType_TEXT && below != table::CellContentType_EMPTY);
    }
    return top_text && below_other;
}

namespace {

// The words are part of the answer's format, so changing one changes what the reader of the JSON
// sees. ANY falls to the default, together with a value the switch does not name.
std::string_view validation_type(sheet::ValidationType type)
{
    switch (type) {
    case sheet::ValidationType_WHOLE: return "whole";
    case sheet::ValidationType_DECIMAL: return "decimal";
    case sheet::ValidationType_DATE: return "date";
    case sheet::ValidationType_TIME: return "time";
    case sheet::ValidationType_TEXT_LEN: return "textlength";
    case sheet::ValidationType_LIST: return "list";
    case sheet::ValidationType_CUSTOM: return "custom";
    default: return "any";
    }
}

std::string_view condition_operator(sheet::ConditionOperator op)
{
    switch (op) {
    case sheet::ConditionOperator_EQUAL: return "equal";
    case sheet::ConditionOperator_NOT_EQUAL: return "notequal";
    case sheet::ConditionOperator_GREATER: return "greater";
    case sheet::ConditionOperator_GREATER_EQUAL: return "greaterequal";
    case sheet::ConditionOperator_LESS: return "less";
    case sheet::ConditionOperator_LESS_EQUAL: return "lessequal";
    case sheet::ConditionOperator_BETWEEN: return "between";
    case sheet::ConditionOperator_NOT_BETWEEN: return "notbetween";
    case sheet::ConditionOperator_FORMULA: return "formula";
    // A rule without a comparison has no word, and the answer then carries an empty operator.
    default: return "";
    }
}

std::string_view alert_style(sheet::ValidationAlertStyle style)
{
    switch (style) {
    case sheet::ValidationAlertStyle_WARNING: return "warning";
    case sheet::ValidationAlertStyle_INFO: return "info";
    case sheet::ValidationAlertStyle_MACRO: return "macro";
    // STOP has no case of its own and shares the default.
    default: return "stop";
    }
}

// The rule is a property set of its own. Its operator and formulas are not properties: callers
// query the same object for `XSheetCondition` to reach them.
uno::Reference<star::beans::XPropertySet> validation_of(uno::Reference<table::XCell> const& cell)
{
    uno::Reference<star::beans::XPropertySet> properties(cell, uno::UNO_QUERY);
    return property<uno::Reference<star::beans::XPropertySet>>(properties, "Validation");
}

}

// Resolves a textual reference to cells, on `fallback` when it names no sheet. An unknown sheet or
// a range the engine rejects gives null, so callers must test the result. For example
// `$'It''s'.$A$1:$A$3` becomes the sheet `It's` and the cells `$A$1:$A$3`.
uno::Reference<table::XCellRange> referenced_cells(Current const& at, uno::Reference<sheet::XSpreadsheet> const& fallback,
    std::string_view reference)
{
    // The last dot parts the sheet from the cells, so a sheet name with a dot in it stays whole:
    // `'a.b'.A1` is cut into `'a.b'` and `A1`.
    auto dot = reference.rfind('.');
    uno::Reference<table::XCellRange> on(fallback, uno::UNO_QUERY);
    auto cells = reference;
    if (dot != std::string_view::npos) {
        auto name = std::string(reference.substr(0, dot));
        // The dollar sign marks the sheet as absolute and is no part of its name. It stands before
        // the quote, so it has to go first for the quotes to be recognised.
        if (name.starts_with('$'))
            name.erase(0, 1);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
            std::string plain;
            // Runs strictly between the outer quotes. A doubled quote inside is written once and
            // its second half skipped, so `'It''s'` gives `It's`.
            for (std::size_t i = 1; i + 1 < name.size(); ++i) {
                plain += name[i];
                if (name[i] == '\'' && name[i + 1] == '\'')
                    ++i;
            }
            name = plain;
        }
        uno::Reference<star::container::XNameAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
        // Asked before the fetch because `getByName` throws on an unknown name, and here that is
        // an ordinary null answer.
        if (!sheets->hasByName(ustring(name)))
            return nullptr;
        on.set(sheets->getByName(ustring(name)), uno::UNO_QUERY);
        cells = reference.substr(dot + 1);
    }
    std::string plain_cells;
    for (auto c : cells) {
        if (c != '.')
            plain_cells += c;
    }
    try {
        // The lookup throws on text it cannot read as a range; the catch turns that into null
        // instead of failing the whole request.
        return on->getCellRangeByName(ustring(plain_cells));
    } catch (uno::RuntimeException const&) {
        return nullptr;
    }
}

namespace {

// The texts of a range, row by row, empty cells left out.
std::vector<std::string> range_texts(uno::Reference<table::XCellRange> const& cells)
{
    std::vector<std::string> texts;
    uno::Reference<sheet::XCellRangeAddressable> addressable(cells, uno::UNO_QUERY_THROW);
    // The address serves for the size alone. `getCellByPosition` on a range counts from the
    // range's own corner, so a range B5:B7 is read as rows 0 to 2.
    auto bounds = addressable->getRangeAddress();
    for (std::int32_t row = 0; row <= bounds.EndRow - bounds.StartRow; ++row) {
        for (std::int32_t column = 0; column <= bounds.EndColumn - bounds.StartColumn; ++column) {
            auto cell = cells->getCellByPosition(column, row);
            if (cell->getType() != table::CellContentType_EMPTY)
                texts.push_back(cell_text(cell));
        }
    }
    return texts;
}

// Tries the forms a list rule's formula can take, in order: entries written out in quotes, then a
// defined name, then a reference to cells. A name is replaced by its content, which is then
// resolved as a reference. `on` is the sheet for a reference that names none; one that cannot be
// resolved gives no entries.
std::vector<std::string> list_entries(Current const& at, uno::Reference<sheet::XSpreadsheet> const& on, std::string formula)
{
    if (formula.starts_with('='))
        formula.erase(0, 1);
    if (auto quoted = sheet_data::parse_list_formula(formula))
        return *quoted;
    // A defined name stands for its content.
    uno::Reference<star::beans::XPropertySet> document(at.document, uno::UNO_QUERY_THROW);
    auto names = property<uno::Reference<sheet::XNamedRanges>>(document, "NamedRanges");
    if (names.is() && names->hasByName(ustring(formula))) {
        uno::Reference<sheet::XNamedRange> name(names->getByName(ustring(formula)), uno::UNO_QUERY_THROW);
        formula = utf8(name->getContent());
    }
    auto cells = referenced_cells(at, on, formula);
    if (!cells.is())
        return {};
    return range_texts(cells);
}

// Compares in 64 bits because the position is unsigned and the bounds are signed. Cast to 32 bits,
// 4294967295 would turn into -1. Both ends are inside.
bool holds(table::CellRangeAddress const& area, std::int32_t sheet_index, std::uint32_t column, std::uint32_t row)
{
    return area.Sheet == sheet_index && static_cast<std::int64_t>(column) >= area.StartColumn && static_cast<std::int64_t>(column) <= area.EndColumn
        && static_cast<std::int64_t>(row) >= area.StartRow && static_cast<std::int64_t>(row) <= area.EndRow;
}

// Numbers before texts, numbers by value, texts byte by byte, the empty text last.
struct FilterEntry {
    std::string text;
    // Set for cells holding a plain value; without it the entry sorts among the texts.
    std::optional<double> number;
    // Starts false and turns true as soon as one row with this text is shown.
    bool visible { false };
};

// The ordering for `std::ranges::sort`, each step deciding only when the two differ. The entries
// 10, "b", empty, 9, "a" come out as 9, 10, "a", "b", empty; by text alone 10 would stand before
// 9.
bool filter_order(FilterEntry const& a, FilterEntry const& b)
{
    // Exactly one of the two is empty here, so `a` goes first when `b` is the empty one.
    if (a.text.empty() != b.text.empty())
        return b.text.empty();
    if (a.number.has_value() != b.number.has_value())
        return a.number.has_value();
    if (a.number && *a.number != *b.number)
        return *a.number < *b.number;
    // Also decides between equal numbers shown differently, such as 1 and 1.00, so that their
    // order is fixed.
    return a.text < b.text;
}

}

// Finds the range whose autofilter covers the cell. Named database ranges are tried before the
// sheet's unnamed one, and the first match wins. A range that holds the cell but has its
// autofilter off is passed over.
std::optional<FilterRange> filter_range_at(Current const& at, std::uint32_t column, std::uint32_t row)
{
    std::vector<uno::Reference<sheet::XDatabaseRange>> candidates;
    uno::Reference<star::beans::XPropertySet> document(at.document, uno::UNO_QUERY_THROW);
    auto named = property<uno::Reference<sheet::XDatabaseRanges>>(document, "DatabaseRanges");
    if (named.is()) {
        for (auto const& name : named->getElementNames())
            candidates.emplace_back(named->getByName(name), uno::UNO_QUERY);
    }
    auto unnamed = property<uno::Reference<sheet::XUnnamedDatabaseRanges>>(document, "UnnamedDatabaseRanges");
    // Unnamed ranges are kept by sheet, so the sheet index is the key. Named ones may lie on any
    // sheet, which `holds` sorts out below.
    if (unnamed.is() && unnamed->hasByTable(at.sheet_index))
        candidates.emplace_back(unnamed->getByTable(at.sheet_index), uno::UNO_QUERY);
    for (auto const& candidate : candidates) {
        if (!candidate.is())
            continue;
        auto area = candidate->getDataArea();
        uno::Reference<star::beans::XPropertySet> properties(candidate, uno::UNO_QUERY);
        if (holds(area, at.sheet_index, column, row) && property<bool>(properties, "AutoFilter"))
            return FilterRange { area, candidate };
    }
    return std::nullopt;
}

// The answer grows with what is known. No selection gives an empty `range`; a selection on another
// sheet or in empty surroundings gives `range` and `ranges`; otherwise the data region around it
// is added as `top`, `area`, `data` and `header`.
base::Result<std::string> selected_range_json(Current const& at)
{
    auto range = selected_range(at);
    if (!range)
        return dump(Json { { "range", "" } });
    // A range was found, so the count is kept from dropping below one.
    Json answer { { "range", range_name(*range) }, { "ranges", std::max<std::uint32_t>(1, selected_range_count(at)) } };
    uno::Reference<sheet::XSpreadsheet> on = at.sheet;
    // The region is looked up on `at.sheet`, where the coordinates of another sheet's range would
    // describe the wrong cells.
    if (range->Sheet != at.sheet_index)
        return dump(answer);
    auto selected = on->getCellRangeByPosition(range->StartColumn, range->StartRow, range->EndColumn, range->EndRow);
    auto cursor = on->createCursorByRange(uno::Reference<sheet::XSheetCellRange>(selected, uno::UNO_QUERY_THROW));
    // Despite its name this call can widen the cursor: it moves to the block of filled cells
    // around the selection. With A1:C5 filled and B2 selected, the region is A1:C5.
    cursor->collapseToCurrentRegion();
    uno::Reference<sheet::XCellRangeAddressable> region_address(cursor, uno::UNO_QUERY_THROW);
    auto region = region_address->getRangeAddress();
    uno::Reference<table::XCellRange> area(cursor, uno::UNO_QUERY_THROW);
    // A lone empty cell means there is no data around the selection, so the region keys stay out
    // of the answer.
    bool single = region.StartColumn == region.EndColumn && region.StartRow == region.EndRow;
    if (single && area->getCellByPosition(0, 0)->getType() == table::CellContentType_EMPTY)
        return dump(answer);
    auto top = Json::array();
    // Empty cells are kept, so that an entry's place in `top` is its column's offset in the
    // region.
    for (std::int32_t column = 0; column <= region.EndColumn - region.StartColumn; ++column)
        top.push_back(cell_text(area->getCellByPosition(column, 0)));
    answer["top"] = top;
    // Zero-based numbers written as strings, in the order start column, start row, end column, end
    // row: A1:C5 gives "0", "0", "2", "4".
    answer["area"] = Json::array({ std::to_string(region.StartColumn), std::to_string(region.StartRow), std::to_string(region.EndColumn),
        std::to_string(region.EndRow) });
    answer["data"] = range_name(region);
    answer["header"] = has_header(area, region);
    return dump(answer);
}

base::Result<std::string> validation_json(Current const& at)
{
    auto cell = cursor_cell(at);
    // No cell, no rule and a rule without a condition share one answer, the type "any" with no
    // further keys.
    auto rule = cell.is() ? validation_of(cell) : nullptr;
    uno::Reference<sheet::XSheetCondition> condition(rule, uno::UNO_QUERY);
    if (!rule.is() || !condition.is())
        return dump(Json { { "type", "any" } });
    auto type = property<sheet::ValidationType>(rule, "Type", sheet::ValidationType_ANY);
    auto op = condition->getOperator();
    // The engine answers a value the rule holds none of as "0": a value the rule does not use is
    // left empty, as the dialog wrote it.
    bool compares = type != sheet::ValidationType_ANY;
    // The second value belongs to the two range operators. "Between 1 and 10" fills both values,
    // while "greater than 5" leaves `value2` empty.
    bool ranged = compares && (op == sheet::ConditionOperator_BETWEEN || op == sheet::ConditionOperator_NOT_BETWEEN);
    Json answer {
        { "type", validation_type(type) },
        { "operator", condition_operator(op) },
        { "value1", compares ? utf8(condition->getFormula1()) : std::string {} },
        { "value2", ranged ? utf8(condition->getFormula2()) : std::string {} },
        { "dropdown", property<sal_Int16>(rule, "ShowList") != 0 },
        { "ignoreBlank", property<bool>(rule, "IgnoreBlankCells") },
        { "showInput", property<bool>(rule, "ShowInputMessage") },
        { "inputTitle", utf8(property<OUString>(rule, "InputTitle")) },
        { "inputMessage", utf8(property<OUString>(rule, "InputMessage")) },
        { "showError", property<bool>(rule, "ShowErrorMessage") },
        { "errorTitle", utf8(property<OUString>(rule, "ErrorTitle")) },
        { "errorMessage", utf8(property<OUString>(rule, "ErrorMessage")) },
        { "errorStyle", alert_style(property<sheet::ValidationAlertStyle>(rule, "ErrorAlertStyle", sheet::ValidationAlertStyle_STOP)) },
    };
    return dump(answer);
}

// Lists what a cell's list rule offers. A cell without a rule, or with a rule of another type,
// gives an empty list and not an error.
base::Result<std::string> choices_json(Current const& at, std::uint32_t column, std::uint32_t row)
{
    auto values = Json::array();
    // Larger numbers would turn negative in the casts below, so they skip the lookup and get the
    // empty list. A position that fits the type but lies beyond the sheet makes the engine throw,
    // and is answered as invalid input.
    if (column <= 0x7FFFFFFF && row <= 0x7FFFFFFF) {
        uno::Reference<table::XCell> cell;
        try {
            cell = at.sheet->getCellByPosition(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row));
        } catch (star::lang::IndexOutOfBoundsException const&) {
            return base::Error::invalid_input("the choices' cell is outside the sheet");
        }
        auto rule = validation_of(cell);
        uno::Reference<sheet::XSheetCondition> condition(rule, uno::UNO_QUERY);
        if (condition.is() && property<sheet::ValidationType>(rule, "Type", sheet::ValidationType_ANY) == sheet::ValidationType_LIST) {
            auto entries = list_entries(at, at.sheet, utf8(condition->getFormula1()));
            // A list shown sorted (ShowList 2) is sorted here byte by byte.
            if (property<sal_Int16>(rule, "ShowList") == 2)
                std::ranges::sort(entries);
            for (auto& entry : entries)
                values.push_back(std::move(entry));
        }
    }
    return dump(Json { { "values", values } });
}

// Collects a filter column's distinct texts, with whether any of their rows is shown. A cell
// outside every autofilter gives no values and `filtered` false.
base::Result<std::string> filter_values_json(Current const& at, std::uint32_t column, std::uint32_t row)
{
    auto found = filter_range_at(at, column, row);
    if (!found)
        return dump(Json { { "values", Json::array() }, { "filtered", false } });
    auto const& area = found->area;
    // Filter fields are counted from the area's left edge, not from the sheet's: column 5 in an
    // area starting at column 3 is field 2.
    auto field = static_cast<std::int32_t>(column) - area.StartColumn;
    bool filtered = false;
    uno::Reference<sheet::XSheetFilterDescriptor2> descriptor(found->range->getFilterDescriptor(), uno::UNO_QUERY);
    if (descriptor.is()) {
        for (auto const& condition : descriptor->getFilterFields2())
            filtered = filtered || condition.Field == field;
    }
    // A strip one column wide, header row included. `filter_range_at` has already placed the
    // column within the area's signed bounds, so the casts keep its value.
    auto cells = at.sheet->getCellRangeByPosition(static_cast<std::int32_t>(column), area.StartRow, static_cast<std::int32_t>(column), area.EndRow);
    uno::Reference<table::XColumnRowRange> lines(cells, uno::UNO_QUERY_THROW);
    auto rows = lines->getRows();
    std::vector<FilterEntry> entries;
    // Maps a text to its place in `entries`. A place stays right while the vector grows, where a
    // pointer into it would not.
    std::map<std::string, std::size_t> index;
    // The first row holds the buttons, not values.
    for (std::int32_t line = 1; line <= area.EndRow - area.StartRow; ++line) {
        auto cell = cells->getCellByPosition(0, line);
        uno::Reference<star::beans::XPropertySet> row_properties(rows->getByIndex(line), uno::UNO_QUERY);
        bool visible = property<bool>(row_properties, "IsVisible", true);
        auto text = cell_text(cell);
        // For a new text the stored number is exactly the place `push_back` gives it below. For a
        // known text nothing is stored, and `place` leads to the earlier entry.
        auto [place, fresh] = index.try_emplace(text, entries.size());
        if (fresh) {
            FilterEntry entry { text, std::nullopt, false };
            if (cell->getType() == table::CellContentType_VALUE)
                entry.number = cell->getValue();
            entries.push_back(std::move(entry));
        }
        // One shown row is enough. With "red" in a hidden row and in a shown one, the single entry
        // for "red" is visible.
        entries[place->second].visible = entries[place->second].visible || visible;
    }
    // Has to wait until the rows are read, since sorting makes the places held in `index` wrong.
    std::ranges::sort(entries, filter_order);
    auto values = Json::array();
    for (auto const& entry : entries) {
        // A value none of whose rows shows is ticked off by this column's filter, or hidden by
        // another column's when this one has none.
        values.push_back(Json { { "text", entry.text }, { "selected", entry.visible }, { "hidden", !entry.visible && !filtered } });
    }
    return dump(Json { { "values", values }, { "filtered", filtered } });
}

namespace {

// `type` is a set of bits, tested from the more specific to the general. `standard` matters only
// when no test matches, to tell the general format from other plain numbers.
std::string_view format_kind(std::int16_t type, bool standard)
{
    // The bit for user-defined formats is cleared first; left in, a user's own date and time
    // format would fail the equality test below.
    auto kind = static_cast<std::int16_t>(type & ~util::NumberFormat::DEFINED);
    // DATETIME is the DATE and TIME bits together, so it must come before both, or such a format
    // would be called a date.
    if (kind == util::NumberFormat::DATETIME)
        return "datetime";
    if (kind & util::NumberFormat::DATE)
        return "date";
    if (kind & util::NumberFormat::TIME)
        return "time";
    if (kind & util::NumberFormat::CURRENCY)
        return "currency";
    if (kind & util::NumberFormat::PERCENT)
        return "percent";
    if (kind & util::NumberFormat::SCIENTIFIC)
        return "scientific";
    if (kind & util::NumberFormat::FRACTION)
        return "fraction";
    if (kind & util::NumberFormat::LOGICAL)
        return "boolean";
    if (kind & util::NumberFormat::TEXT)
        return "text";
    return standard ? "general" : "number";
}

}

// Gives the horizontal value first, then the vertical one, as plain numbers. There is none when no
// cursor cell is on the current sheet.
std::optional<std::pair<std::int32_t, std::int32_t>> cursor_justification(Current const& at)
{
    uno::Reference<star::beans::XPropertySet> properties(cursor_cell(at), uno::UNO_QUERY);
    if (!properties.is())
        return std::nullopt;
    // One is an enumeration, the other a number of constants.
    auto number = [](uno::Any const& value) -> std::int32_t {
        sal_Int32 whole = 0;
        // Extraction into an integer takes whole numbers but refuses an enumeration, which is why
        // that case is read separately.
        if (value >>= whole)
            return whole;
        if (value.getValueTypeClass() == uno::TypeClass_ENUM)
            return *static_cast<sal_Int32 const*>(value.getValue());
        return 0;
    };
    return std::pair { number(properties->getPropertyValue(OUString::createFromAscii("HoriJustify"))),
        number(properties->getPropertyValue(OUString::createFromAscii("VertJustify"))) };
}

base::Result<std::string> number_format_json(Current const& at)
{
    auto cell = cursor_cell(at);
    uno::Reference<star::beans::XPropertySet> properties(cell, uno::UNO_QUERY);
    uno::Reference<util::XNumberFormatsSupplier> supplier(at.document, uno::UNO_QUERY_THROW);
    auto formats = supplier->getNumberFormats();
    // The cell holds just a key into the document's table of formats; code, type and locale are
    // properties of the format found there.
    auto key = property<sal_Int32>(properties, "NumberFormat");
    auto format = formats->getByKey(key);
    auto type = property<sal_Int16>(format, "Type");
    auto locale = property<star::lang::Locale>(format, "Locale");
    uno::Reference<util::XNumberFormatTypes> types(formats, uno::UNO_QUERY_THROW);
    // The standard format has a key per locale, so the comparison uses the format's own locale.
    bool standard = key == types->getStandardFormat(util::NumberFormat::NUMBER, locale);
    return dump(Json { { "code", utf8(property<OUString>(format, "FormatString")) }, { "type", format_kind(type, standard) } });
}

// Tests a format code by having the engine preview zero with it. The locale of the cursor cell's
// present format is used, because the meaning of a code depends on it.
base::Result<std::string> format_check_json(Current const& at, std::string_view code)
{
    auto cell = cursor_cell(at);
    uno::Reference<star::beans::XPropertySet> properties(cell, uno::UNO_QUERY);
    uno::Reference<util::XNumberFormatsSupplier> supplier(at.document, uno::UNO_QUERY_THROW);
    auto locale = property<star::lang::Locale>(supplier->getNumberFormats()->getByKey(property<sal_Int32>(properties, "NumberFormat")), "Locale");
    auto factory = at.context->getServiceManager();
    uno::Reference<util::XNumberFormatter> formatter(
        factory->createInstanceWithContext(OUString::createFromAscii("com.sun.star.util.NumberFormatter"), at.context), uno::UNO_QUERY_THROW);
    // The formatter works on the formats of the supplier it is given, so this has to come before
    // the preview.
    formatter->attachNumberFormatsSupplier(supplier);
    uno::Reference<util::XNumberFormatPreviewer> previewer(formatter, uno::UNO_QUERY_THROW);
    bool valid = true;
    try {
        (void)previewer->convertNumberToPreviewString(ustring(code), 0.0, locale, false);
    } catch (util::MalformedNumberFormatException const&) {
        valid = false;
    }
    // An empty code is answered as not valid, whatever the preview made of it.
    return dump(Json { { "valid", valid && !code.empty() } });
}

}

namespace ulvo_lok::worker::model {

namespace {

// The current view's selection and its filled cells (values, dates, texts and formulas); none
// when the document is no spreadsheet or the selection holds no cells (a shape).
struct FilledCells {
    // Kept beside the cells because `filled_cells_text` needs the selection's top left corner, and
    // the filled cells may start further in.
    uno::Any selection;
    uno::Reference<sheet::XSheetCellRanges> cells;
};

// An error from `current` is dropped here and becomes "none", like a selection without cells. UNO
// exceptions are not caught; both callers do that.
std::optional<FilledCells> filled_cells(ffi::Office& office, std::string_view command)
{
    auto at = current(office, command);
    if (!at)
        return std::nullopt;
    uno::Reference<star::view::XSelectionSupplier> view(at->model->getCurrentController(), uno::UNO_QUERY);
    // Without a selection supplier the any stays empty, and the query below then finds no
    // interface and ends in "none".
    auto selection = view.is() ? view->getSelection() : uno::Any();
    uno::Reference<sheet::XCellRangesQuery> query(selection, uno::UNO_QUERY);
    if (!query.is())
        return std::nullopt;
    // Cells with nothing but formatting or a note match none of these flags and do not count as
    // filled.
    return FilledCells { selection,
        query->queryContentCells(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME | sheet::CellFlags::STRING | sheet::CellFlags::FORMULA) };
}

base::Error selection_failure(uno::Exception const& failure)
{
    return base::Error::other(fmt::format("the model failed on the selection's cells: {}", utf8(failure.Message)));
}

}

// None means the selection is no cells, while an empty text means cells with nothing in them. With
// A1:C3 selected, a filled A1 alone gives "x", A1 and B2 give "x", a tab and "y", and B2 alone
// gives a tab and "y".
std::optional<base::Result<std::string>> filled_cells_text(ffi::Office& office)
{
    try {
        auto filled = filled_cells(office, ".uno:TextSelection");
        if (!filled)
            return std::nullopt;
        std::string text;
        if (!filled->cells.is())
            return text;
        // A whole column holds a million rows: two filled cells are all that is asked. The first
        // field is the top-left cell's, empty when it is: a merge hides every other one.
        uno::Reference<sheet::XCellRangeAddressable> selected(filled->selection, uno::UNO_QUERY);
        auto cells = filled->cells->getCells()->createEnumeration();
        for (int taken = 0; taken < 2 && cells->hasMoreElements(); ++taken) {
            uno::Reference<table::XCell> cell(cells->nextElement(), uno::UNO_QUERY);
            if (taken > 0)
                text += '\t';
            uno::Reference<sheet::XCellAddressable> at(cell, uno::UNO_QUERY);
            // A selection without a single range address, such as several ranges at once, skips
            // the corner test, and its first filled cell becomes the first field.
            if (taken == 0 && selected.is() && at.is()) {
                auto corner = selected->getRangeAddress();
                auto address = at->getCellAddress();
                // The first filled cell is not the corner, so the corner is empty: the tab stands
                // for its empty field, and this cell completes the two.
                if (address.Column != corner.StartColumn || address.Row != corner.StartRow) {
                    text += '\t';
                    text += cell_text(cell);
                    break;
                }
            }
            if (cell.is())
                text += cell_text(cell);
        }
        return text;
    } catch (uno::Exception const& failure) {
        return selection_failure(failure);
    }
}

// Like `filled_cells_text`, tells "no cells selected" (none) from "nothing filled" (an empty
// list).
std::optional<base::Result<std::vector<CellSpan>>> filled_selection(ffi::Office& office)
{
    try {
        auto filled = filled_cells(office, ".uno:ExecuteSearch");
        if (!filled)
            return std::nullopt;
        std::vector<CellSpan> spans;
        if (!filled->cells.is())
            return spans;
        // Neighbouring filled cells come joined in one range, so the list is much shorter than one
        // span per cell. The sheet index is left out of the span.
        for (auto const& range : filled->cells->getRangeAddresses())
            spans.push_back({ range.StartColumn, range.StartRow, range.EndColumn, range.EndRow });
        return spans;
    } catch (uno::Exception const& failure) {
        return selection_failure(failure);
    }
}

}
