/*
 * Reads a context menu the engine sends as JSON into command states, spelling suggestions and a
 * menu kind. One recursive walk flattens all submenus into a single state map and a suggestion
 * list. The kind and the decision to keep the suggestions are both derived from the finished map,
 * so they must come after the walk.
 */
#include "lok/menu/engine_menu.h"

#include <algorithm>
#include <utility>

namespace ulvo_lok::client {

namespace {

// What follows the equals sign is the rule stored with the suggestion: a command ending in
// string=abc yields abc.
constexpr std::string_view suggestion_prefix = ".uno:SpellCheckApplySuggestion?ApplyRule:string=";

base::Error bad_item(std::string_view what, sheet::Json const& item)
{
    return base::Error::invalid_data(fmt::format("{}: {}", what, sheet::compact(item)));
}

// The view points into the item's own string and holds only while that JSON lives. A missing
// member and one that is no string both give nothing.
std::optional<std::string_view> text_of(sheet::Json const& item, std::string_view key)
{
    auto const* member = sheet::find_member(item, key);
    if (!member || !member->is_string())
        return std::nullopt;
    return member->get_ref<std::string const&>();
}

// The first marker present decides, so a menu holding both cell and picture commands is a cell
// menu.
MenuKind kind_of(CommandStates const& states)
{
    constexpr std::pair<std::string_view, MenuKind> markers[] = {
        { ".uno:TableInsertMenu", MenuKind::Table },
        { ".uno:WrapMenu", MenuKind::Frame },
        { ".uno:InsertCell", MenuKind::Cell },
        { ".uno:ChangePicture", MenuKind::Picture },
        { ".uno:ArrangeMenu", MenuKind::Object },
        { ".uno:SlideLayoutMenu", MenuKind::Slide },
    };
    // Presence decides, not the state: a marker command that is disabled still sets the kind.
    for (auto [command, kind] : markers)
        if (states.enabled.contains(command))
            return kind;
    return MenuKind::Text;
}

}

std::string_view menu_kind_name(MenuKind kind)
{
    switch (kind) {
    case MenuKind::Text:
        return "Text";
    case MenuKind::Table:
        return "Table";
    case MenuKind::Frame:
        return "Frame";
    case MenuKind::Cell:
        return "Cell";
    case MenuKind::Object:
        return "Object";
    case MenuKind::Picture:
        return "Picture";
    case MenuKind::Slide:
        return "Slide";
    }
    return "Text";
}

// Adds to both outputs as it goes, so after an error they may hold the items read before the bad
// one.
base::Result<void> collect_menu_items(sheet::Json const& items, CommandStates& states, std::vector<SpellSuggestion>& suggestions)
{
    for (auto const& item : items) {
        auto type = text_of(item, "type");
        // Skipped before the flag check, so a separator needs neither an enabled flag nor a
        // command.
        if (type == "separator")
            continue;
        auto enabled = text_of(item, "enabled");
        if (enabled != "true" && enabled != "false")
            return bad_item("a menu item has no enabled flag", item);
        if (auto command = text_of(item, "command")) {
            // If a command appears twice, the later item's state wins.
            states.enabled.insert_or_assign(std::string(*command), enabled == "true");
            if (command->starts_with(suggestion_prefix)) {
                auto text = text_of(item, "text");
                if (!text)
                    return bad_item("a suggestion has no text", item);
                suggestions.push_back({ std::string(*text), std::string(command->substr(suggestion_prefix.size())) });
            }
        } else if (type != "menu") {
            return bad_item("a menu item has no command", item);
        }
        // Looked up whatever the type, so an item with a command can also open a submenu; its own
        // command is recorded first.
        if (auto const* submenu = sheet::find_member(item, "menu")) {
            if (!submenu->is_array())
                return bad_item("a submenu is no list", item);
            TRY(collect_menu_items(*submenu, states, suggestions));
        }
    }
    return {};
}

base::Result<EngineMenu> parse_engine_menu(std::string_view text)
{
    auto json = TRY(parse_kernel_json(text));
    auto const* items = sheet::find_member(json, "menu");
    if (!items || !items->is_array())
        return base::Error::invalid_data(fmt::format("the list has no {}", "menu"));
    EngineMenu menu;
    std::vector<SpellSuggestion> suggestions;
    TRY(collect_menu_items(*items, menu.states, suggestions));
    // Suggestions are handed over only when the menu also has an ignore-all command, enabled or
    // not. The prefix match also accepts that command with arguments after its name.
    bool spell_menu = std::ranges::any_of(menu.states.enabled, [](auto const& entry) { return entry.first.starts_with(".uno:SpellCheckIgnoreAll"); });
    if (spell_menu)
        menu.suggestions = std::move(suggestions);
    menu.kind = kind_of(menu.states);
    return menu;
}

}
