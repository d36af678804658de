#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

// Readers of the engine's answers about the rules of single cells, and the writer of a
// validation rule. The vocabulary of types, operators, styles and kinds is the engine's and
// passes through unchecked.
namespace ulvo_lok::sheet::data {

struct ValidationRule {
    std::string type;
    std::string operator_;
    std::string value1;
    std::string value2;
    std::vector<std::string> list;
    bool dropdown = false;
    bool ignore_blank = false;
    bool show_input = false;
    std::string input_title;
    std::string input_message;
    bool show_error = false;
    std::string error_title;
    std::string error_message;
    std::string error_style;

    bool operator==(ValidationRule const&) const = default;
};

struct FilterValue {
    std::string text;
    bool hidden;
    bool selected;

    bool operator==(FilterValue const&) const = default;
};

struct FilterValues {
    std::vector<FilterValue> values;
    bool filtered;

    bool operator==(FilterValues const&) const = default;
};

struct NumberFormat {
    std::string code;
    std::string type;

    bool operator==(NumberFormat const&) const = default;
};

struct ConditionalFormat {
    std::string kind;
    std::uint64_t key;
    std::string range;
    // Only a "cell" format names a style and a value.
    std::optional<std::string> style;
    std::optional<std::string> value1;

    bool operator==(ConditionalFormat const&) const = default;
};

// Reads the engine's answer, and the rule the window sends, whose "list" an answer leaves out.
base::Result<ValidationRule> parse_validation(std::string_view reply);
base::Result<std::vector<std::string>> parse_choices(std::string_view reply);
base::Result<FilterValues> parse_filter_values(std::string_view reply);
base::Result<NumberFormat> parse_number_format(std::string_view reply);
base::Result<bool> parse_format_check(std::string_view reply);
base::Result<std::vector<std::string>> parse_links(std::string_view reply);
base::Result<std::vector<ConditionalFormat>> parse_conditional_formats(std::string_view reply);

// The rule as the engine takes it: all fourteen keys in a fixed order, no white space.
std::string validation_json(ValidationRule const& rule);

// A list rule's written entries as the engine keeps them: each quoted, a quote inside doubled,
// joined by ";" ("a";"b""c").
std::string list_formula(std::vector<std::string> const& entries);
// The entries back from such a formula; none when it is something else (a range, a name).
std::optional<std::vector<std::string>> parse_list_formula(std::string_view formula);

// A format added to the selection that holds when its cell meets the condition: the operator
// ("greater", "between", "duplicate", ...) and the cell style it gives.
struct CellCondition {
    std::string operator_;
    std::string style;
    std::string value1;
    std::string value2;

    bool operator==(CellCondition const&) const = default;
};

// A colour scale over the selection, its colours ("#RRGGBB") from the lowest value to the highest.
struct ColorScale {
    std::vector<std::string> colors;

    bool operator==(ColorScale const&) const = default;
};

struct DataBar {
    std::string color;

    bool operator==(DataBar const&) const = default;
};

// The removal of the sheet's format whose key the list of formats gave.
struct FormatRemoval {
    std::uint64_t key;

    bool operator==(FormatRemoval const&) const = default;
};

using ConditionalChange = std::variant<CellCondition, ColorScale, DataBar, FormatRemoval>;

// The argument of a conditional-format change, written compactly in a fixed key order:
// {"kind":"cell","operator":...,"style":...,"value1":...,"value2":...}, {"kind":"scale","colors":[...]},
// {"kind":"databar","color":...} or {"remove":key}.
std::string conditional_change_json(ConditionalChange const& change);
base::Result<ConditionalChange> parse_conditional_change(std::string_view argument);

}
