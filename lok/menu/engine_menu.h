#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "lok/menu/command_states.h"
#include "lok/sheet/json_access.h"

namespace ulvo_lok::client {

struct SpellSuggestion {
    std::string text;
    // The item's command after ".uno:SpellCheckApplySuggestion?ApplyRule:string=".
    std::string rule;

    bool operator==(SpellSuggestion const&) const = default;
};

// What a context menu is about, told by the marker commands it holds.
enum class MenuKind {
    Text,
    Table,
    Frame,
    Cell,
    Object,
    Picture,
    Slide,
};

std::string_view menu_kind_name(MenuKind kind);

// The context menu the engine proposes: which commands it holds and whether each is enabled.
struct EngineMenu {
    // Present only for a spell-check menu.
    std::optional<std::vector<SpellSuggestion>> suggestions;
    CommandStates states;
    MenuKind kind = MenuKind::Text;
};

base::Result<EngineMenu> parse_engine_menu(std::string_view text);

// Walks menu items, submenus first-in-place, into the state map and the suggestion list; the first
// bad item ends the walk with its error.
base::Result<void> collect_menu_items(sheet::Json const& items, CommandStates& states, std::vector<SpellSuggestion>& suggestions);

}

template<>
struct fmt::formatter<ulvo_lok::client::MenuKind> : fmt::formatter<std::string_view> {
    auto format(ulvo_lok::client::MenuKind kind, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(ulvo_lok::client::menu_kind_name(kind), ctx);
    }
};
