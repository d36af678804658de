/*
 * Draws a side panel that slides open and shut and can be resized by dragging its edge. A `Slot`,
 * kept between frames under the panel's id, takes the current view at each render and returns the
 * progress and the view to draw; it holds on to the last view so that a closing panel still has
 * content. Mouse moves during a drag are caught by the panel, and the clamped width goes to
 * `set_panel_width` rather than into the panel, which is given its width from outside.
 */
#include "ui/shell/panel.h"

#include <algorithm>
#include <cmath>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/element/empty_view.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ui::shell::panel {

namespace {

using ivra::Length;
using ivra::elements::div::div;

// The smallest duration a progress divides by, so that a zero duration ends at once.
constexpr float MIN_SECONDS = 1.1920929e-7f;

// The linear share of the duration that has passed, from 0 to 1: 50 ms of 200 ms give 0.25. A
// `now` before `started` counts as 0.
float progress(ivra::platform::Instant started, ivra::platform::Instant now, ivra::platform::Duration duration)
{
    float elapsed = std::chrono::duration<float>(std::max(now - started, ivra::platform::Duration::zero())).count();
    float length = std::max(std::chrono::duration<float>(duration).count(), MIN_SECONDS);
    return std::min(elapsed / length, 1.0f);
}

float min_width(Side side)
{
    return side == Side::Left ? LEFT_MIN : RIGHT_MIN;
}

ivra::SharedString const EDGE = ivra::SharedString::from_static("edge");
ivra::SharedString const RESIZE_GROUP = ivra::SharedString::from_static("resize");

}

// The minimum wins when the window is too narrow for it, so low is never above high, which
// `std::clamp` requires.
Limits limits(Side side, float viewport)
{
    float low = min_width(side);
    float high = MAX_SHARE * viewport;
    // Written so that a width that is not a number lands on the minimum too.
    if (!std::isfinite(viewport) || !(high >= low))
        high = low;
    return { low, high };
}

float clamp_width(Side side, float width, float viewport)
{
    auto [low, high] = limits(side, viewport);
    // `std::clamp` would let a NaN through, so widths that are not finite are caught here.
    if (!std::isfinite(width))
        return low;
    return std::clamp(width, low, high);
}

Slot::Shown Slot::update(std::optional<ivra::AnyView> given, ivra::platform::Instant now, ivra::platform::Duration duration)
{
    float target = given ? 1.0f : 0.0f;
    if (target != to) {
        // A change of direction starts from where the slide is now, so the panel does not jump:
        // opening turned round half way goes on from 0.5 towards 0. This must be worked out before
        // `started` and `to` are overwritten.
        from = from + (to - from) * ulvo_ivra_component::motion::ease_in_out_cubic(progress(started, now, duration));
        started = now;
        to = target;
    }
    // With nothing given the last view stays, to be drawn while the panel slides shut.
    if (given)
        view = std::move(given);
    float t = progress(started, now, duration);
    float eased = ulvo_ivra_component::motion::ease_in_out_cubic(t);
    // Equal ends mean a slot that was created at rest and has nothing to wait for.
    bool over = from == to || now - started >= duration;
    if (target == 0 && over)
        view.reset();
    return { from + (to - from) * eased, from != to && now - started < duration, view };
}

float drag_width(PanelDrag const& drag, float x, float viewport)
{
    auto& grab = *drag.grab;
    // `Grab` is shared and can be changed through the const drag. The first move only sets the
    // starting point, so it gives the width unchanged apart from the clamping.
    if (!grab.moved) {
        grab.moved = true;
        grab.start_x = x;
    }
    // Measured from the starting point, not from the last move. A right panel grows leftwards:
    // from 900 to 860 adds 40.
    float delta = drag.side == Side::Left ? x - grab.start_x : grab.start_x - x;
    return clamp_width(drag.side, drag.width + delta, viewport);
}

ivra::ElementBox SidePanel::render(ivra::Window& window, ivra::App& app) &&
{
    auto duration = ulvo_ivra_component::motion::duration(SLIDE, app);
    auto now = app.foreground_executor().now();
    bool open = m_view.has_value();
    auto slot = ivra::keyed_state_entity<Slot>(window, m_id, app, [&](ivra::Window&, ivra::App&) {
        // A new slot starts at its end position, so a panel that is open at its first render
        // appears without sliding.
        float at = open ? 1.0f : 0.0f;
        return Slot { now, at, at, std::nullopt };
    });
    auto shown = app.update_entity(slot, [&](Slot& state, ivra::Context<Slot>&) { return state.update(std::move(m_view), now, duration); });
    // The slide only goes on if each sliding frame asks for the next one.
    if (shown.sliding)
        window.request_animation_frame();
    if (!shown.view)
        return ivra::ElementBox::make(div());

    auto const& palette = app.global<ulvo_ivra_component::theme::Theme>().palette;
    float width = m_width;
    float p = shown.progress;
    Side side = m_side;
    auto content = div().style([&](ivra::StyleRefinement& s) {
        s.size = { Length::pixels(width), Length::fraction(1) };
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.extras().border_color = palette.border;
        if (side == Side::Right) {
            s.extras().border_widths.left = ivra::AbsoluteLength::pixels(1);
        } else {
            s.extras().border_widths.right = ivra::AbsoluteLength::pixels(1);
            // The content keeps its full width and is shifted left under the clipping outer box.
            // At a width of 240 and a progress of 0.25 the margin is -180, and the rightmost 60
            // pixels show.
            s.extras().margin.left = Length::pixels(p * width - width);
        }
    });
    auto outer = div().id(m_id).overflow_hidden().bg(palette.bg).style([&](ivra::StyleRefinement& s) {
        s.size = { Length::pixels(p * width), Length::fraction(1) };
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.position = ivra::Position::Relative;
    });
    outer = std::move(outer).on_mouse_move([side](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const&, ivra::Window& window, ivra::App& app) {
        if (phase != ivra::DispatchPhase::Capture)
            return;
        auto const* drag = app.active_drag();
        // The drag's value is untyped, so its type has to be checked before the cast below.
        if (!drag || drag->value_type != ivra::type_id<PanelDrag>())
            return;
        auto const& dragged = *static_cast<PanelDrag const*>(drag->value.get());
        // Both panels can see the same move; only the one being dragged may act on it.
        if (dragged.side != side)
            return;
        float width = drag_width(dragged, event.position.x.value, window.viewport_size().width.value);
        settings::panels::set_panel_width(side, width, app);
        window.refresh();
    });
    outer = std::move(outer).child(ivra::into_element(std::move(content).child(ivra::into_element(std::move(*shown.view)))));
    // The resize edge is only there while the panel is at rest.
    if (!shown.sliding) {
        auto focus = palette.focus;
        auto line = div().style([](ivra::StyleRefinement& s) {
            s.size.height = Length::fraction(1);
            s.extras().border_widths.left = ivra::AbsoluteLength::pixels(1);
            // The line is there from the start but transparent, so hovering changes its colour and
            // not the layout.
            s.extras().border_color = ivra::Hsla::transparent_black();
        });
        line = std::move(line).group_hover(RESIZE_GROUP, [focus](ivra::StyleRefinement& s) { s.extras().border_color = focus; });
        auto edge = div().id(ivra::ElementId::named_child(m_id, EDGE)).group(RESIZE_GROUP).cursor(ivra::CursorStyle::ResizeLeftRight).style([side](ivra::StyleRefinement& s) {
            s.position = ivra::Position::Absolute;
            s.extras().inset.top = Length::pixels(0);
            s.extras().inset.bottom = Length::pixels(0);
            if (side == Side::Left)
                s.extras().inset.right = Length::pixels(0);
            else
                s.extras().inset.left = Length::pixels(0);
            s.size = { Length::rems(0.375f), Length::fraction(1) };
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.display = ivra::Display::Flex;
            s.align_items = ivra::AlignItems::Center;
            s.justify_content = ivra::JustifyContent::Center;
        });
        edge.interactivity().reactions().drag_listener = ivra::elements::div::DragListener {
            std::make_shared<PanelDrag const>(PanelDrag { std::make_shared<PanelDrag::Grab>(), width, side }),
            ivra::type_id<PanelDrag>(),
            [](ivra::Window&, ivra::App& app) { return ivra::AnyView::of(app.new_entity<ivra::view::EmptyView>([](auto&) { return ivra::view::EmptyView {}; })); },
        };
        outer = std::move(outer).child(ivra::into_element(std::move(edge).child(ivra::into_element(std::move(line)))));
    }
    return ivra::ElementBox::make(std::move(outer));
}

}
