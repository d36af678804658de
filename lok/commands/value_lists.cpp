/*
 * Turns the engine's command-values replies into plain lists of font families and style names.
 * Both readers parse through the same function, then look for the commandValues object, and a
 * reply of another shape becomes an invalid-input error.
 */
#include "lok/commands/value_lists.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ulvo_lok::commands {

base::Result<nlohmann::json> parse_values(std::string_view reply)
{
    // The library reports bad text by throwing; catching it here lets callers pass the failure on
    // with TRY.
    try {
        return nlohmann::json::parse(reply);
    } catch (nlohmann::json::parse_error const& error) {
        return base::Error::invalid_input(fmt::format("a bad kernel list: {}", error.what()));
    }
}

base::Result<std::vector<std::string>> font_families(std::string_view reply)
{
    auto values = TRY(parse_values(reply));
    // A reply that is no object yields end() as well, so the next test covers both cases before
    // anything is dereferenced.
    auto found = values.is_object() ? values.find("commandValues") : values.end();
    if (found == values.end() || !found->is_object())
        return base::Error::invalid_input("the font list has no families");
    std::vector<std::string> families;
    for (auto const& [name, sizes] : found->items())
        families.push_back(name);
    std::ranges::sort(families);
    return families;
}

base::Result<std::vector<std::string>> style_names(std::string_view reply, std::string_view family_code, bool spreadsheet)
{
    std::string_view family;
    if (family_code == "1")
        family = "CharacterStyles";
    else if (family_code == "2")
        family = spreadsheet ? "CellStyles" : "ParagraphStyles";
    else if (family_code == "8")
        family = "PageStyles";
    else
        return base::Error::invalid_input(fmt::format("no style family {}", family_code));

    auto values = TRY(parse_values(reply));
    // Points into values, which must stay alive and unchanged until the names are copied out.
    nlohmann::json const* list = nullptr;
    if (values.is_object()) {
        auto command_values = values.find("commandValues");
        if (command_values != values.end() && command_values->is_object()) {
            auto member = command_values->find(family);
            if (member != command_values->end() && member->is_array())
                list = &*member;
        }
    }
    if (!list)
        return base::Error::invalid_input(fmt::format("the style list has no {}", family));
    std::vector<std::string> names;
    for (auto const& entry : *list) {
        // One entry that is no string fails the whole list. The replace handler keeps dump() from
        // throwing on invalid UTF-8.
        if (!entry.is_string())
            return base::Error::invalid_input(fmt::format("a bad {} entry: {}", family, entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        names.push_back(entry.get<std::string>());
    }
    return names;
}

}
