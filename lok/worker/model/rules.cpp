#include <string>
#include <string_view>
#include <utility>

#include <com/sun/star/sheet/ConditionOperator.hpp>
#include <com/sun/star/sheet/TableValidationVisibility.hpp>
#include <com/sun/star/sheet/ValidationAlertStyle.hpp>
#include <com/sun/star/sheet/ValidationType.hpp>
#include <com/sun/star/sheet/XSheetCondition.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <fmt/format.h>

#include "lok/sheet/data.h"
#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The rules the window writes onto cells: a validation rule on the selection.
namespace ulvo_lok::worker::model {

namespace {

namespace rules = ulvo_lok::sheet::data;

// The words of the rule readers (cells.cpp) against the API's values.
constexpr std::pair<std::string_view, sheet::ValidationType> TYPES[] = {
    { "any", sheet::ValidationType_ANY },
    { "whole", sheet::ValidationType_WHOLE },
    { "decimal", sheet::ValidationType_DECIMAL },
    { "date", sheet::ValidationType_DATE },
    { "time", sheet::ValidationType_TIME },
    { "textlength", sheet::ValidationType_TEXT_LEN },
    { "list", sheet::ValidationType_LIST },
    { "custom", sheet::ValidationType_CUSTOM },
};

constexpr std::pair<std::string_view, sheet::ConditionOperator> OPERATORS[] = {
    { "equal", sheet::ConditionOperator_EQUAL },
    { "notequal", sheet::ConditionOperator_NOT_EQUAL },
    { "greater", sheet::ConditionOperator_GREATER },
    { "greaterequal", sheet::ConditionOperator_GREATER_EQUAL },
    { "less", sheet::ConditionOperator_LESS },
    { "lessequal", sheet::ConditionOperator_LESS_EQUAL },
    { "between", sheet::ConditionOperator_BETWEEN },
    { "notbetween", sheet::ConditionOperator_NOT_BETWEEN },
    { "formula", sheet::ConditionOperator_FORMULA },
};

constexpr std::pair<std::string_view, sheet::ValidationAlertStyle> STYLES[] = {
    { "stop", sheet::ValidationAlertStyle_STOP },
    { "warning", sheet::ValidationAlertStyle_WARNING },
    { "info", sheet::ValidationAlertStyle_INFO },
    { "macro", sheet::ValidationAlertStyle_MACRO },
};

template<typename Value, std::size_t N>
base::Result<Value> word(std::pair<std::string_view, Value> const (&words)[N], std::string_view what, std::string_view text)
{
    for (auto const& [name, value] : words) {
        if (name == text)
            return value;
    }
    return base::Error::invalid_input(fmt::format("rules.validation: no {} {}", what, text));
}

// The selection of the shown sheet as one range of cells.
base::Result<uno::Reference<star::beans::XPropertySet>> selected_cells(Current const& at, std::string_view action)
{
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return base::Error::invalid_input(fmt::format("{}: no cells of the shown sheet are selected", action));
    auto range = at.sheet->getCellRangeByPosition(selected->StartColumn, selected->StartRow, selected->EndColumn, selected->EndRow);
    return uno::Reference<star::beans::XPropertySet>(range, uno::UNO_QUERY_THROW);
}

void put(uno::Reference<star::beans::XPropertySet> const& object, char const* name, uno::Any const& value)
{
    object->setPropertyValue(OUString::createFromAscii(name), value);
}

}

base::Result<void> set_validation(ffi::Office& office, std::string_view argument)
{
    auto rule = TRY(rules::parse_validation(argument));
    if (rule.operator_.empty())
        return base::Error::invalid_input("rules.validation: a rule needs its operator");
    auto type = TRY(word(TYPES, "type", rule.type));
    auto op = TRY(word(OPERATORS, "operator", rule.operator_));
    auto style = TRY(word(STYLES, "error style", rule.error_style));
    // Written entries become the quoted list the engine keeps; a range or formula that supplies
    // them is written as it stands, the "=" the entries box shows it with dropped.
    auto formula1 = rule.value1;
    if (type == sheet::ValidationType_LIST && !rule.list.empty())
        formula1 = rules::list_formula(rule.list);
    else if (formula1.starts_with('='))
        formula1.erase(0, 1);
    auto at = TRY(current(office, ".uno:Validation"));
    auto cells = TRY(selected_cells(at, "rules.validation"));
    try {
        // The rule object of the selection, written back whole: the engine stores it as one
        // attribute change of the view, one undo step.
        auto validation = property<uno::Reference<star::beans::XPropertySet>>(cells, "Validation");
        uno::Reference<sheet::XSheetCondition> condition(validation, uno::UNO_QUERY);
        if (!validation.is() || !condition.is())
            return base::Error::other("rules.validation: the cells have no validation to write");
        put(validation, "Type", uno::Any(type));
        // A list shown sorted stays sorted.
        auto shown = property<sal_Int16>(validation, "ShowList");
        if (!rule.dropdown)
            shown = sheet::TableValidationVisibility::INVISIBLE;
        else if (shown == sheet::TableValidationVisibility::INVISIBLE)
            shown = sheet::TableValidationVisibility::UNSORTED;
        put(validation, "ShowList", uno::Any(shown));
        put(validation, "IgnoreBlankCells", uno::Any(rule.ignore_blank));
        put(validation, "ShowInputMessage", uno::Any(rule.show_input));
        put(validation, "InputTitle", uno::Any(ustring(rule.input_title)));
        put(validation, "InputMessage", uno::Any(ustring(rule.input_message)));
        put(validation, "ShowErrorMessage", uno::Any(rule.show_error));
        put(validation, "ErrorTitle", uno::Any(ustring(rule.error_title)));
        put(validation, "ErrorMessage", uno::Any(ustring(rule.error_message)));
        put(validation, "ErrorAlertStyle", uno::Any(style));
        condition->setOperator(op);
        condition->setFormula1(ustring(formula1));
        condition->setFormula2(ustring(rule.value2));
        put(cells, "Validation", uno::Any(validation));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on rules.validation: {}", utf8(failure.Message)));
    }
    return {};
}

}
