/*
 * Draws a trigger and, while its state is open, a floating panel placed from measured bounds. Open
 * flag, measurements and focus takeover live in a Pop entity keyed by the popover's id, so they
 * carry over from one render to the next although the Popover itself is consumed by render.
 * Toggle, Escape, an outside press, lost focus and the content's own close callback all end in
 * Pop::close, which also gives focus back. Measuring canvases write sizes into Pop after layout
 * and ask for another frame, so placement works with the values of an earlier frame.
 */
#include "components/overlays/popover.h"

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/forms/options.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::overlays::popover {

namespace {

using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// `name` has to be a string with static lifetime, such as the literals passed below, because
// from_static is given the bare pointer.
ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

// A canvas over its whole parent that hands the parent's bounds to `store` each frame.
template<typename F>
ElementBox measurer(F store)
{
    ivra::elements::canvas::Canvas<void> canvas(std::move(store), nullptr);
    auto& s = canvas.style();
    // Absolute keeps the canvas out of the parent's flow, so measuring does not change what is
    // measured. The parents that use it set Relative, which makes them the box that the zero inset
    // and the full size refer to.
    s.position = ivra::Position::Absolute;
    s.extras().inset.top = s.extras().inset.left = Length::pixels(0);
    s.size = { Length::fraction(1), Length::fraction(1) };
    return ElementBox::make(std::move(canvas));
}

}

void Pop::close(ivra::Entity<Pop> const& pop, ivra::Window& window, ivra::App& app)
{
    LOG_INFO(LOG_TARGET, "popover: closed");
    // The flag is cleared and the takeover moved out in one update, leaving nullopt behind. A
    // second close therefore finds no takeover and cannot hand focus back twice. The hand-back
    // itself runs after the update, when `app` is no longer inside this entity's closure.
    auto takeover = app.update_entity(pop, [](Pop& state, ivra::Context<Pop>& cx) {
        state.open = false;
        cx.notify();
        return std::exchange(state.takeover, std::nullopt);
    });
    if (takeover)
        primitives::focus::Takeover::hand_back(*takeover, window, app);
}

ElementBox Popover::render(ivra::Window& window, ivra::App& app) &&
{
    auto pop = ivra::keyed_state_entity<Pop>(window, child_id(m_id, "popover"), app, [](ivra::Window&, ivra::App&) { return Pop {}; });
    // Read once per render. The toggle below captures this value, so it acts on what was drawn: a
    // press on a trigger drawn as open closes, one on a trigger drawn as closed opens.
    bool open = app.read(pop).open;

    dialog::Callback toggle = dialog::callback([pop, open](ivra::Window& window, ivra::App& app) {
        if (open) {
            Pop::close(pop, window, app);
            return;
        }
        LOG_INFO(LOG_TARGET, "popover: open");
        app.update_entity(pop, [](Pop& state, ivra::Context<Pop>& cx) {
            state.open = true;
            cx.notify();
        });
    });

    ElementBox trigger = m_trigger ? (*m_trigger)(toggle)
                                   : ivra::into_element([&] {
                                         auto button = buttons::button::Button(child_id(m_id, "trigger"), m_label, m_variant).size(m_size);
                                         if (m_icon)
                                             button = buttons::button::Button(std::move(button).icon(*m_icon));
                                         return std::move(button).on_click(
                                             buttons::click_callback([toggle](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*toggle)(window, app); }));
                                     }());

    auto outer = div()
                     .id(m_id)
                     .style([](StyleRefinement& s) {
                         s.position = ivra::Position::Relative;
                         s.flex_grow = 0;
                         s.flex_shrink = 0;
                     })
                     .child(std::move(trigger))
                     .child(measurer([pop](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App& app) {
                         // Update only on a change. An unconditional notify would ask for a new
                         // frame from within every frame, and drawing would never settle.
                         if (app.read(pop).trigger != bounds)
                             app.update_entity(pop, [&](Pop& state, ivra::Context<Pop>& cx) {
                                 state.trigger = bounds;
                                 cx.notify();
                             });
                     }));
    if (!open)
        return ElementBox::make(std::move(outer));

    // Engaged on each open render under the same child id. Pop stores the first takeover only, and
    // close empties that slot, so the next opening stores a fresh one.
    auto takeover = primitives::focus::Takeover::engage(child_id(m_id, "takeover"), window, app);
    ivra::FocusHandle own = app.read(takeover).focus;
    if (!app.read(pop).takeover)
        app.update_entity(pop, [&](Pop& state, auto&) { state.takeover = takeover; });

    auto focused = window.focused();
    // Focus counts as inside when it is on the panel's own handle or on something below it in the
    // last rendered frame. On the opening frame the panel is not in that frame yet, so only the
    // first test can hold, which is why engage has to come before this check.
    bool inside = focused && (*focused == own.id() || window.rendered_frame().dispatch.is_focus_ancestor(own.id(), *focused));
    // Closing here happens in the middle of a render, so the trigger is returned alone and the
    // content is not built for this frame.
    if (!inside) {
        LOG_INFO(LOG_TARGET, "popover {}: focus left", m_id.debug());
        Pop::close(pop, window, app);
        return ElementBox::make(std::move(outer));
    }

    dialog::Callback close = dialog::callback([pop](ivra::Window& window, ivra::App& app) { Pop::close(pop, window, app); });
    auto surface = forms::options::panel_surface(child_id(m_id, "surface"), app);
    surface = Div(std::move(surface)
                      .style([](StyleRefinement& s) {
                          s.position = ivra::Position::Relative;
                          s.padding.top = s.padding.bottom = s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                      })
                      .child(m_content(close, window, app))
                      .child(measurer([pop](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App& app) {
                          // The height reaches popup one frame late. On a first opening popup gets
                          // 0; if the canvas then reports 240, that is stored and the next frame
                          // passes 240, after which the equal value stops further updates. Close
                          // leaves the height in place, so a later opening starts from the last
                          // one.
                          if (app.read(pop).panel_height != bounds.size.height.value)
                              app.update_entity(pop, [&](Pop& state, ivra::Context<Pop>& cx) {
                                  state.panel_height = bounds.size.height.value;
                                  cx.notify();
                              });
                      })));
    auto scope = primitives::focus::FocusScope(own).trap().child(ElementBox::make(std::move(surface)));

    Pop const& state = app.read(pop);
    // Bounds and height are copied out of the entity, since the mouse handler outlives this render
    // and popup is handed `app` again.
    auto trigger_bounds = state.trigger;
    float height = state.panel_height;
    auto panel = div()
                     .id(child_id(m_id, "panel"))
                     .occlude()
                     .style([](StyleRefinement& s) { s.position = ivra::Position::Relative; })
                     .on_key_down([pop](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                         // Waiting for the bubble phase lets a focused element inside the content
                         // deal with Escape first. Stopping propagation afterwards keeps the same
                         // key press from also reaching handlers further out, such as those of a
                         // dialog around the popover.
                         if (phase != ivra::DispatchPhase::Bubble || event.keystroke.key != "escape")
                             return;
                         app.stop_propagation();
                         Pop::close(pop, window, app);
                     })
                     .on_mouse_down([pop, trigger_bounds](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                         // The capture phase sees the press before the element under it can stop
                         // the event.
                         if (phase != ivra::DispatchPhase::Capture)
                             return;
                         // The trigger is left out because its own click closes the popover.
                         // Closing on the press as well would redraw it as closed, and the click
                         // that follows would open it again.
                         if (hitbox.bounds.contains(event.position) || trigger_bounds.contains(event.position))
                             return;
                         Pop::close(pop, window, app);
                     })
                     .child(ivra::into_element(std::move(scope)));
    outer = Div(std::move(outer).child(forms::options::popup(child_id(m_id, "layer"), trigger_bounds, height, ElementBox::make(std::move(panel)), window, app)));
    return ElementBox::make(std::move(outer));
}

}
