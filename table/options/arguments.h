#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Dialog input turned into what the engine's commands carry.
namespace ulvo_table::options {

// One rule of the standard filter dialog: the column picker's id, the operator's number
// (0 contains, 1 equals, 2 notequals, 3 greater, 4 less, 5 empty) and the value typed.
struct FilterRule {
    std::string column;
    std::uint8_t op;
    std::string value;
};

// The rules as the filter command carries them, members in the order field, op, value, or; a rule
// after the first is joined with "or" only when the dialog matches any rule. A column id that is
// no decimal number stops the program: the ids come from the column picker.
nlohmann::ordered_json filter_rules_json(std::span<FilterRule const> rules, bool match_any);

// The listed entries of a validation rule: one a line ("\n", or "\r\n"), each trimmed of white
// space, empty lines left out.
std::vector<std::string> validation_entries(std::string_view text);

// The ranges of a print area: split at every "," and ";", each trimmed, empty parts left out.
std::vector<std::string> print_ranges(std::string_view text);

}
