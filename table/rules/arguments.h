#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lok/sheet/data.h"
#include "table/options/options.h"

// What the rule dialogs send: the rule the validation dialog starts from and the one its inputs
// make, and the format the new-format dialog adds.
namespace ulvo_table::rules {

using ulvo_lok::sheet::data::ConditionalChange;
using ulvo_lok::sheet::data::ValidationRule;

// "any", "between" and a stop alert; the list shown, blanks allowed, the error alert on, no input
// help; every text empty.
ValidationRule default_validation();

// The validation dialog's seven inputs, by position.
struct RuleTexts {
    std::string value1;
    std::string value2;
    std::string entries;
    std::string input_title;
    std::string input_message;
    std::string error_title;
    std::string error_message;
};

// The rule Apply sends: the dialog's rule with the inputs' texts, the two values trimmed and the
// titles and messages as typed. A list rule's entries, trimmed, give either the formula after a
// leading "=" (a range that supplies them) as `value1`, the list kept, or their lines, each
// trimmed and the empty ones left out, as the list with an empty `value1`.
ValidationRule applied_validation(ValidationRule rule, RuleTexts const& texts);

// The format Add sends for the dialog's kind: a cell rule with its condition, style and the two
// values trimmed, or the preset's colours; none for a preset outside the kind's list.
std::optional<ConditionalChange> conditional_change(ulvo_table::options::RuleKind kind, std::string_view condition, std::string_view style,
    std::string_view value1, std::string_view value2, std::size_t preset);

}
