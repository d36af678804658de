#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "framework/app/app.h"
#include "lok/menu/engine_menu.h"

namespace ulvo_lok::view {
class LokView;
}

// The menus the engine asks to show over a document: taken from the tab's view once, and placed
// where the user clicked, or under the text cursor when the menu came without a click.
namespace ulvo_office::menu {

inline constexpr char const* TARGET = "ulvo_office::menu";

struct PlacedMenu {
    ulvo_lok::client::EngineMenu menu;
    // Window pixels.
    float x { 0 };
    float y { 0 };
    // The ".uno:CommandStates" answer the worker read with the menu, when it did.
    std::optional<std::string> states {};
};

// The view's pending menu, moved out of it with its click: none when nothing is pending, or when
// the menu came with neither a click nor a text cursor (dropped with a warning); the reader's
// error for a menu it cannot read. Not inside an update of the view.
base::Result<std::optional<PlacedMenu>> handle_context_menu(ivra::Entity<ulvo_lok::view::LokView> const& view, ivra::App& app);

}
