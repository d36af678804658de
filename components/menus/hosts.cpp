/*
 * Draws an area of the window together with its context menu. The menu's state is keyed by a name
 * under the element id, so it outlives the ContextMenu, which render consumes. A request from code
 * and a right click both end in Open::open at a point, while a left press in the area closes an
 * open menu. The request is handled before render_menu is called, so that call works on the
 * updated state.
 */
#include "components/menus/hosts.h"

#include "base/log.h"
#include "components/menus/view.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::menus::hosts {

namespace {

// The last stamp acted on. It starts empty, which differs from every number, so a first request
// with stamp 0 still opens the menu.
struct Asked {
    std::optional<std::uint64_t> stamp;
};

}

ivra::ElementBox ContextMenu::render(ivra::Window& window, ivra::App& app) &&
{
    auto open = ivra::use_keyed_state<menu::Open>(window, ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("menu")), app, menu::Open {});
    if (m_request) {
        auto asked = ivra::use_keyed_state<Asked>(window, ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("asked")), app, Asked {});
        // A request repeated on later frames must not reopen a menu the user has closed. The test
        // is for a different stamp, not a larger one: after 5, a request with 4 opens the menu
        // again.
        if (app.read(asked).stamp != m_request->stamp) {
            app.update_entity(asked, [&](Asked& state, auto&) { state.stamp = m_request->stamp; });
            LOG_INFO(LOG_TARGET, "context menu {}: asked at ({}, {})", m_id.debug(), m_request->at.x.value, m_request->at.y.value);
            menu::Open::open(open, *m_model, menu::Placement::at_point(m_request->at), false, app);
        }
    }
    auto area = std::move(m_area).id(m_id).style([](ivra::StyleRefinement& s) { s.position = ivra::Position::Relative; });
    if (m_pointer)
        area = std::move(area).on_mouse_down([open, model = m_model](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                                 ivra::Window& window, ivra::App& app) {
            if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Right || !hitbox.is_hovered(window))
                return;
            window.prevent_default();
            LOG_INFO(LOG_TARGET, "context menu: at ({}, {})", event.position.x.value, event.position.y.value);
            menu::Open::open(open, *model, menu::Placement::at_point(event.position), false, app);
        });
    // While the menu is closed this handler returns before prevent_default, leaving ordinary left
    // presses alone.
    area = std::move(area).on_mouse_down([open](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                             ivra::App& app) {
        if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window) || !app.read(open).is_open())
            return;
        window.prevent_default();
        menu::Open::close(open, window, app);
    });
    // Reports where the area was drawn. Absolute position with zero insets stretches the canvas
    // over the area, which is Relative for that purpose, without taking room in its layout.
    auto bounds = ivra::elements::canvas::canvas(
        [open](ivra::Bounds<ivra::Pixels> drawn, ivra::Window&, ivra::App& app) { menu::Open::set_host_bounds(open, drawn, false, app); }, nullptr);
    bounds.style().position = ivra::Position::Absolute;
    bounds.style().extras().inset = { ivra::Length::pixels(0), ivra::Length::pixels(0), ivra::Length::pixels(0), ivra::Length::pixels(0) };
    area = std::move(area).child(ivra::ElementBox::make(std::move(bounds)));
    if (auto shown = menu::render_menu(m_id, m_model, open, window, app))
        area = std::move(area).child(std::move(*shown));
    return ivra::ElementBox::make(std::move(area));
}

}
