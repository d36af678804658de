#include "lok/sheet/names.h"

#include <fmt/format.h>

#include "lok/sheet/json_access.h"
#include "lok/sheet/naming.h"

namespace ulvo_lok::sheet {

namespace {

base::Error unreadable(std::string_view what, Json const& reply)
{
    return base::Error::other(fmt::format("unreadable {}: {}", what, compact(reply)));
}

std::optional<DefinedName> read_name(Json const& entry)
{
    auto name = json_string(entry, "name");
    auto scope = json_string(entry, "scope");
    auto formula = json_string(entry, "formula");
    auto range = json_string(entry, "range");
    auto broken = json_bool(entry, "broken");
    if (!name || !scope || !formula || !range || !broken)
        return std::nullopt;
    return DefinedName { std::move(*name), std::move(*scope), std::move(*formula), std::move(*range), *broken };
}

base::Result<std::uint64_t> count_member(Json const& reply, std::string_view key)
{
    auto const* member = find_member(reply, key);
    auto value = member ? as_u64(*member) : std::nullopt;
    if (!value)
        return no_member(key, reply);
    return *value;
}

}

base::Result<std::vector<DefinedName>> parse_names(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "names"));
    auto const* list = find_member(reply, "names");
    if (!list || !list->is_array())
        return unreadable("names", reply);
    std::vector<DefinedName> names;
    names.reserve(list->size());
    for (auto const& entry : *list) {
        auto name = read_name(entry);
        if (!name)
            return unreadable("names", reply);
        names.push_back(std::move(*name));
    }
    return names;
}

std::string name_check_query(std::string_view name)
{
    return fmt::format("{}?name={}", ".uno:DefinedNames", query_escape(name));
}

base::Result<NameCheck> parse_name_check(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "name check"));
    auto const* verdict = find_member(reply, "name");
    if (verdict && verdict->is_string()) {
        auto const& word = verdict->get_ref<std::string const&>();
        if (word == "valid")
            return NameCheck::Valid;
        if (word == "address")
            return NameCheck::Address;
        if (word == "characters")
            return NameCheck::Characters;
    }
    return unreadable("name check", reply);
}

std::string sheet_references_query(std::uint64_t sheet)
{
    return fmt::format(".uno:SheetReferences?sheet={}", sheet);
}

base::Result<SheetReferences> parse_sheet_references(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "sheet references"));
    SheetReferences references;
    references.formulas = TRY(count_member(reply, "formulas"));
    references.names = TRY(count_member(reply, "names"));
    references.first = TRY(json_string(reply, "first"));
    references.dynamic = TRY(count_member(reply, "dynamic"));
    return references;
}

}
