#pragma once

#include <optional>

#include "components/forms/text/text_input.h"
#include "components/menus/menu.h"
#include "framework/element/element.h"

namespace ulvo_ivra_component::menus::menu {

// The open menu of a host, drawn every frame while `open` is not closed: it takes the focus, drops
// highlights the model no longer has, draws the levels and routes keys and the pointer to `open`.
// With a search field, the field sits above the root level's rows and types Space, while Up and
// Down steer the menu from inside it, Left and Right only over a stepped row, and Enter acts only
// when it comes up.
std::optional<ivra::ElementBox> render_menu(ivra::ElementId const& id, Model const& model, ivra::Entity<Open> const& open, ivra::Window& window, ivra::App& app,
    std::optional<ivra::Entity<forms::text::TextInput>> search = std::nullopt);

// The levels `path` keeps once checked against `model`: a highlight survives only while its item
// resolves, is enabled and keeps its label; nothing survives below a lost highlight or a leaf.
std::vector<MenuLevel> revalidated(Items const& model, std::vector<MenuLevel> const& path);

// The root panel's height guess: its items plus one at the density's row height, at most 17.5 rem.
float root_height_budget(std::size_t items, std::uint8_t density, float rem);

// Where a submenu level's panel goes beside its parent row: its top-left corner, and whether it
// opened to the left. `width` is the panel's last drawn width, zero before it was drawn.
std::pair<ivra::Point<ivra::Pixels>, bool> submenu_origin(ivra::Bounds<ivra::Pixels> row, float width, float window_width, float rem);

}
