/*
 * Converts what the dialogs collect into engine arguments: filter rules become a JSON array, and
 * typed lists are cut into trimmed pieces. Rules with impossible numbers stop the program, while
 * odd typed text merely yields fewer pieces.
 */
#include "table/options/arguments.h"

#include "base/fatal.h"
#include "base/tokens.h"
#include "office/chart/white_space.h"

namespace ulvo_table::options {

namespace {

// A rule's operator number is a position in this list, so its order must not change.
constexpr std::string_view OPERATORS[] { "contains", "equals", "notequals", "greater", "less", "empty" };

// Each piece between separators, trimmed, the empty ones left out.
std::vector<std::string> pieces(std::string_view text, std::string_view separators)
{
    std::vector<std::string> out;
    while (true) {
        // At the last piece `end` is npos, and substr then takes all that is left. "A1:B2; ,C3"
        // gives "A1:B2" and "C3"; an empty text gives no pieces.
        auto end = text.find_first_of(separators);
        auto piece = ulvo_office::trim_white_space(text.substr(0, end));
        if (!piece.empty())
            out.emplace_back(piece);
        if (end == std::string_view::npos)
            return out;
        text.remove_prefix(end + 1);
    }
}

}

nlohmann::ordered_json filter_rules_json(std::span<FilterRule const> rules, bool match_any)
{
    auto out = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto const& rule = rules[i];
        // Letters, signs and numbers that parse_u32 turns down all end in the same fatal stop.
        auto field = base::all_digits(rule.column) ? base::parse_u32(rule.column) : std::nullopt;
        if (!field)
            base::fatal("columns are indexes");
        if (rule.op >= std::size(OPERATORS))
            base::fatal("filter operators are listed");
        nlohmann::ordered_json object;
        object["field"] = *field;
        object["op"] = OPERATORS[rule.op];
        object["value"] = rule.value;
        // Three rules under match_any carry false, true, true.
        object["or"] = i > 0 && match_any;
        out.push_back(std::move(object));
    }
    return out;
}

std::vector<std::string> validation_entries(std::string_view text)
{
    // A "\r" before the line's end is white space, so trimming drops it with the spaces.
    return pieces(text, "\n");
}

std::vector<std::string> print_ranges(std::string_view text) { return pieces(text, ",;"); }

}
