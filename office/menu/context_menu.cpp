#include "office/menu/context_menu.h"

#include <utility>

#include "base/log.h"
#include "lok/view/lok_view.h"

namespace ulvo_office::menu {

using ulvo_lok::view::LokView;

base::Result<std::optional<PlacedMenu>> handle_context_menu(ivra::Entity<LokView> const& view, ivra::App& app)
{
    // Every engine state comes this way: most carry no menu, and leave the view as it is.
    if (!app.read(view).context_menu)
        return std::optional<PlacedMenu> {};
    std::optional<std::string> text;
    std::optional<std::string> states;
    std::optional<ivra::Point<ivra::Pixels>> click;
    app.update_entity(view, [&](LokView& state, ivra::Context<LokView>&) {
        // A click is used once: a later menu that comes without one is not placed there.
        text = std::exchange(state.context_menu, std::nullopt);
        states = std::exchange(state.context_menu_states, std::nullopt);
        click = std::exchange(state.context_press, std::nullopt);
    });
    auto menu = TRY(ulvo_lok::client::parse_engine_menu(*text));
    PlacedMenu placed { std::move(menu) };
    placed.states = std::move(states);
    if (click) {
        placed.x = click->x.value;
        placed.y = click->y.value;
    } else {
        auto const& state = app.read(view);
        if (!state.cursor || !state.cursor_visible) {
            LOG_WARN(TARGET, "office: a menu with no click and no caret");
            return std::optional<PlacedMenu> {};
        }
        auto caret = state.engine_rect_to_window(*state.cursor);
        placed.x = caret.origin.x.value;
        placed.y = caret.origin.y.value + caret.size.height.value;
    }
    LOG_INFO(TARGET, "office: a {} menu", placed.menu.kind);
    return std::optional<PlacedMenu> { std::move(placed) };
}

}
