/*
 * Turns what the rule dialogs hold into the values they send, without touching the dialogs
 * themselves. `applied_validation` overwrites the texts of the rule it is given and lets a list's
 * entries settle `value1` last; `conditional_change` builds a cell condition, a data bar or a
 * colour scale.
 */
#include "table/rules/arguments.h"

#include "office/chart/white_space.h"
#include "table/options/arguments.h"

namespace ulvo_table::rules {

namespace data = ulvo_lok::sheet::data;
using ulvo_table::options::RuleKind;

ValidationRule default_validation()
{
    ValidationRule rule;
    rule.type = "any";
    rule.operator_ = "between";
    rule.error_style = "stop";
    rule.dropdown = true;
    rule.ignore_blank = true;
    rule.show_input = false;
    rule.show_error = true;
    return rule;
}

ValidationRule applied_validation(ValidationRule rule, RuleTexts const& texts)
{
    rule.value1 = ulvo_office::trim_white_space(texts.value1);
    rule.value2 = ulvo_office::trim_white_space(texts.value2);
    rule.input_title = texts.input_title;
    rule.input_message = texts.input_message;
    rule.error_title = texts.error_title;
    rule.error_message = texts.error_message;
    if (rule.type != "list")
        return rule;
    // Trimmed before the test for "=", so that "  =  $A$1" still counts as a formula and gives
    // "$A$1".
    auto entries = ulvo_office::trim_white_space(texts.entries);
    if (entries.starts_with('=')) {
        rule.value1 = ulvo_office::trim_white_space(entries.substr(1));
        return rule;
    }
    rule.list = ulvo_table::options::validation_entries(entries);
    // The value input was copied into `value1` above; left there, its text would go out beside the
    // listed entries as if it were their source.
    rule.value1.clear();
    return rule;
}

std::optional<ConditionalChange> conditional_change(RuleKind kind, std::string_view condition, std::string_view style, std::string_view value1,
    std::string_view value2, std::size_t preset)
{
    if (kind == RuleKind::Cell) {
        return data::CellCondition { std::string(condition), std::string(style), std::string(ulvo_office::trim_white_space(value1)),
            std::string(ulvo_office::trim_white_space(value2)) };
    }
    auto presets = ulvo_table::options::presets(kind);
    // Cell rules have already returned, so a stale preset index can't hold one back.
    if (preset >= presets.size())
        return std::nullopt;
    auto const& colours = presets[preset].colours;
    if (kind == RuleKind::Databar)
        return data::DataBar { std::string(colours.front()) };
    return data::ColorScale { { colours.begin(), colours.end() } };
}

}
