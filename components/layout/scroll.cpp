/*
 * Builds a scrolling area from a clipped outer box that holds the scrolling body and, as its
 * siblings, the overlays: optional edge shadows and one or two bars. The parts work through a
 * shared ScrollHandle: the body tracks it, the bars and shadows read their geometry from it, and a
 * thumb drag or a newly focused stop writes an offset to it. Activity, kept under the area's id,
 * carries what must outlast the builder objects, which a render consumes. Offsets are 0 or
 * negative, down to minus the handle's maximum. The arithmetic is left to the scroll_geometry
 * functions.
 */
#include "components/layout/scroll.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::layout::scroll {

namespace {

using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using ivra::elements::div::ScrollHandle;

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::layout::scroll";

ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

// The bar's state: only its identity matters, which marks the drags that belong to it.
struct BarState {
};

// The view a thumb drag shows under the pointer: nothing, the thumb itself moves.
struct NoGhost {
    ElementBox render(ivra::Window&, ivra::Context<NoGhost>&) { return ElementBox::make(ivra::Empty {}); }
};

// The focus seen at the last check, which lets scroll_stop tell a gain from focus that was already
// there.
struct StopFlag {
    bool focused = false;
};

float along(ivra::Point<ivra::Pixels> point, bool horizontal)
{
    return horizontal ? point.x.value : point.y.value;
}

float along(ivra::Size<ivra::Pixels> size, bool horizontal)
{
    return horizontal ? size.width.value : size.height.value;
}

}

ScrollArea::ScrollArea(ElementId id)
    : m_id(std::move(id))
{
}

Div ScrollArea::render(ivra::Window& window, ivra::App& app) &&
{
    auto activity = ivra::use_keyed_state<Activity>(window, m_id, app, Activity {});
    auto now = app.foreground_executor().now();
    bool reduce = app.global<theme::Theme>().reduce_motion;
    auto [handle, visibility, hovered] = app.update_entity(activity, [&](Activity& state, auto&) {
        // A handle given by the caller wins. Otherwise the one in the kept state serves, so the
        // scroll position survives although the ScrollArea itself is used up by the render.
        ScrollHandle handle = m_handle ? *m_handle : state.handle;
        auto offset = handle.offset();
        // Comparing with the offset of the last render notices a scroll whether it came from the
        // wheel, a thumb drag, scroll_stop or the caller's own use of the handle.
        if (offset.x != state.offset.x || offset.y != state.offset.y) {
            state.offset = offset;
            state.last_scrolled = now;
        }
        return std::tuple { handle, bar_visibility(state.hovered, state.last_scrolled, now, reduce), state.hovered };
    });
    // The wait and the fade depend on time alone, with no event to cause a redraw, so frames are
    // requested until the visibility reaches 0. A hovered bar holds at 1 and needs none; the
    // notify in the hover listener gets drawing going again when the pointer leaves.
    if (visibility > 0 && !hovered)
        window.request_animation_frame();
    visibility = std::clamp(visibility, 0.0f, 1.0f);

    bool vertical_only = m_vertical_only;
    auto body = std::move(m_body)
                    .id(ElementId::name(SharedString::from_static("scroll-body")))
                    .track_scroll(handle)
                    .style([&](StyleRefinement& s) {
                        // The body is exactly as large as the outer box, so longer content
                        // overflows and scrolls inside it while the overlays beside it stay put.
                        s.size = { Length::fraction(1), Length::fraction(1) };
                        if (vertical_only) {
                            s.overflow_x = ivra::Overflow::Hidden;
                            s.overflow_y = ivra::Overflow::Scroll;
                            s.display = ivra::Display::Flex;
                            s.flex_direction = ivra::FlexDirection::Column;
                        } else {
                            s.overflow_x = s.overflow_y = ivra::Overflow::Scroll;
                        }
                    })
                    .on_scroll_wheel([handle, vertical_only](ivra::ScrollWheelEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                         ivra::Window& window, ivra::App& app) {
                        // Waiting for the bubble phase gives an area nested inside this one the
                        // chance to take the wheel first.
                        if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window))
                            return;
                        // An axis counts only if the wheel moved along it and there is something
                        // to scroll. With a maximum of 0 on that axis the event goes on to the
                        // containers around.
                        auto max = handle.max_offset();
                        bool follows_y = event.delta.y != 0 && max.height.value > 0;
                        bool follows_x = !vertical_only && event.delta.x != 0 && max.width.value > 0;
                        // Even at its end the area keeps the wheel: the page around it must not jump.
                        if (follows_x || follows_y)
                            app.stop_propagation();
                    });

    auto outer = std::move(m_outer)
                     .id(m_id)
                     .style([](StyleRefinement& s) {
                         // Makes the outer box the reference for the absolutely placed shadows and
                         // bars.
                         s.position = ivra::Position::Relative;
                         s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
                     })
                     .on_hover([weak = activity.downgrade()](bool hovered, ivra::Window&, ivra::App& app) {
                         // The listener holds the state weakly, so it does not keep it alive; a
                         // hover event that arrives after the state is gone is ignored.
                         auto alive = weak.upgrade();
                         if (!alive)
                             return;
                         app.update_entity(*alive, [&](Activity& state, ivra::Context<Activity>& context) {
                             state.hovered = hovered;
                             context.notify();
                         });
                     })
                     .child(ElementBox::make(std::move(body)));
    if (m_shadows)
        outer = decltype(outer)(std::move(outer).child(ivra::into_element(ScrollShadow { handle })));
    // The element id is the same in each area, but the state key is nested under the area's own
    // id. Otherwise two areas could share a bar state and answer each other's drags.
    outer = decltype(outer)(std::move(outer).child(Scrollbar { ElementId::name(SharedString::from_static("scrollbar-y")), child_id(m_id, "scrollbar-y"), handle, visibility, false }.render(window, app)));
    if (!vertical_only)
        outer = decltype(outer)(std::move(outer).child(Scrollbar { ElementId::name(SharedString::from_static("scrollbar-x")), child_id(m_id, "scrollbar-x"), handle, visibility, true }.render(window, app)));
    return outer;
}

ElementBox Scrollbar::render(ivra::Window& window, ivra::App& app) &&
{
    // A drag is matched to its bar by this entity's id, so the state is asked for before the early
    // return, on frames where the bar draws nothing too.
    auto bar = ivra::use_keyed_state<BarState>(window, state_key, app, BarState {});
    auto viewport = handle.bounds();
    float track = along(viewport.size, horizontal);
    float max = along(handle.max_offset(), horizontal);
    float offset = along(handle.offset(), horizontal);
    float rem = window.rem_size().value;
    auto shown = thumb(track, max, offset, rem);
    if (!shown || visibility <= 0)
        return ElementBox::make(ivra::Empty {});

    auto const& palette = app.global<theme::Theme>().palette;
    ivra::Hsla fg = palette.fg;
    bool across_x = horizontal;
    // Across the axis the thumb keeps its static place, inside the track's padding.
    auto thumb_box = div()
                         .id(ElementId::name(SharedString::from_static("thumb")))
                         .style([&](StyleRefinement& s) {
                             s.position = ivra::Position::Absolute;
                             s.extras().corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(9999));
                             if (across_x) {
                                 s.size = { Length::pixels(shown->length), Length::rems(0.375f) };
                                 s.extras().inset.left = Length::pixels(shown->position);
                             } else {
                                 s.size = { Length::rems(0.375f), Length::pixels(shown->length) };
                                 s.extras().inset.top = Length::pixels(shown->position);
                             }
                         })
                         .bg(fg.opacity(0.22f))
                         .hover([&](StyleRefinement& s) { s.background = ivra::Background::solid_color(fg.opacity(0.42f)); });
    // The payload records where the thumb stands in this render. Its grab point starts empty and
    // is filled in by the first move; it sits behind a shared pointer because the payload itself
    // is const.
    thumb_box.interactivity().reactions().drag_listener = ivra::elements::div::DragListener {
        std::make_shared<ThumbDrag const>(ThumbDrag { bar.entity_id(), shown->position, std::make_shared<std::optional<float>>() }),
        ivra::type_id<ThumbDrag>(),
        [](ivra::Window&, ivra::App& app) { return ivra::AnyView::of(app.new_entity<NoGhost>([](auto&) { return NoGhost {}; })); },
    };

    // Moves are followed wherever the pointer goes in the window while this bar's thumb is dragged.
    auto follower = ivra::elements::canvas::canvas(
        [](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App&) { return bounds; },
        [bar_id = bar.entity_id(), handle = handle, horizontal = horizontal, track, max, thumb = *shown](ivra::Bounds<ivra::Pixels>,
            ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
            // Registered while painting, with this frame's thumb, track and maximum, so a drag
            // that lasts over several frames is computed with the current sizes.
            window.on_mouse_event<ivra::MouseMoveEvent>([=](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) mutable {
                if (phase != ivra::DispatchPhase::Capture)
                    return;
                auto const* drag = app.active_drag();
                // The drag's value is type-erased, so the cast below is valid only once the type
                // id has matched.
                if (!drag || drag->value_type != ivra::type_id<ThumbDrag>())
                    return;
                auto const& payload = *static_cast<ThumbDrag const*>(drag->value.get());
                // Both bars of an area listen to the same moves, as do the bars of other areas;
                // only the one whose thumb is being dragged may answer.
                if (payload.bar != bar_id)
                    return;
                // The canvas covers the whole bar, so its origin is the track's start and q is the
                // pointer's distance from there.
                float q = along(event.position, horizontal) - along(bounds.origin, horizontal);
                // The first move becomes the grab point and therefore asks for no shift, wherever
                // on the thumb the pointer is. With the thumb starting at 20 and grabbed at 35, a
                // later q of 65 puts it at 50.
                if (!*payload.grab)
                    *payload.grab = q;
                // Starting from the current offset keeps the other axis where it is.
                auto offset = handle.offset();
                float moved = dragged_offset(q, **payload.grab, payload.start_position, thumb, track, max);
                if (horizontal)
                    offset.x = ivra::px(moved);
                else
                    offset.y = ivra::px(moved);
                handle.set_offset(offset);
                window.refresh();
            });
        });
    follower.style().position = ivra::Position::Absolute;
    follower.style().extras().inset = { Length::pixels(0), Length::pixels(0), Length::pixels(0), Length::pixels(0) };

    return ElementBox::make(div()
                                .id(id)
                                .opacity(visibility)
                                .style([&](StyleRefinement& s) {
                                    s.position = ivra::Position::Absolute;
                                    if (across_x) {
                                        s.extras().inset.left = s.extras().inset.right = s.extras().inset.bottom = Length::pixels(0);
                                        // In a bar 0.75 rem thick, 0.1875 rem of padding before
                                        // the 0.375 rem thumb leaves another 0.1875 rem after it,
                                        // which centres the thumb.
                                        s.size.height = Length::rems(0.75f);
                                        s.padding.top = ivra::DefiniteLength::rems(0.1875f);
                                    } else {
                                        s.extras().inset.top = s.extras().inset.bottom = s.extras().inset.right = Length::pixels(0);
                                        s.size.width = Length::rems(0.75f);
                                        s.padding.left = ivra::DefiniteLength::rems(0.1875f);
                                    }
                                })
                                .child(std::move(follower))
                                .child(std::move(thumb_box)));
}

Div ScrollShadow::render(ivra::Window&, ivra::App& app) &&
{
    // Negating the offset gives the distance scrolled. For a maximum of 100, an offset of 0 draws
    // only the bottom strip, -30 draws both and -100 only the top one; with a maximum of 0 and no
    // offset neither is drawn.
    float scrolled = -handle.offset().y.value;
    float max = handle.max_offset().height.value;
    auto shadows = app.global<theme::Theme>().elevation_shadows(1);
    // The overlay covers the area and clips, so of each strip's shadow only the part that falls
    // inside the area shows.
    auto overlay = div().style([](StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        s.extras().inset.top = s.extras().inset.left = Length::pixels(0);
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
    });
    // The bottom strip casts its shadows upwards, into the area: below it they would be clipped away.
    auto upwards = shadows;
    for (auto& shadow : upwards)
        shadow.offset.y = -shadow.offset.y;
    auto strip = [&](bool top) {
        return div()
            .style([&](StyleRefinement& s) {
                s.position = ivra::Position::Absolute;
                s.extras().inset.left = s.extras().inset.right = Length::pixels(0);
                (top ? s.extras().inset.top : s.extras().inset.bottom) = Length::pixels(0);
                // One pixel, not none: the window paints no shadow for an empty box.
                s.size.height = Length::pixels(1);
            })
            .shadow(top ? shadows : upwards);
    };
    if (scrolled > 0)
        overlay = decltype(overlay)(std::move(overlay).child(strip(true)));
    if (scrolled < max)
        overlay = decltype(overlay)(std::move(overlay).child(strip(false)));
    return overlay;
}

// Works from a canvas callback, because only there are the element's bounds for this frame known.
// It compares the window's focus with the kept flag and acts on a change alone, so the user can
// scroll a focused element out of view without being pulled back.
ElementBox scroll_stop(ElementId id, ScrollHandle handle, ivra::FocusHandle focus, Axis axis, ivra::Window& window, ivra::App& app)
{
    auto flag = ivra::use_keyed_state<StopFlag>(window, std::move(id), app, StopFlag {});
    auto stop = ivra::elements::canvas::canvas(
        [flag, handle = std::move(handle), focus = std::move(focus), axis](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
            bool focused = window.focused() == focus.id();
            bool was = app.read(flag).focused;
            if (focused == was)
                return;
            // Stored on gain and loss alike, and before the reveal: a loss arms the next gain, and
            // a gain counts as handled even if the element was already in view.
            app.update_entity(flag, [&](StopFlag& state, auto&) { state.focused = focused; });
            if (focused && reveal(handle, bounds, axis)) {
                LOG_INFO(LOG_TARGET, "scroll: a focused stop came into view");
                // The bounds of this frame were laid out with the old offset, so another frame is
                // needed to show the new one.
                window.request_animation_frame();
            }
        },
        nullptr);
    // The stop fills the element around it, whose bounds it stands in for when revealing; that
    // element must be the one its absolute position refers to.
    stop.style().position = ivra::Position::Absolute;
    stop.style().extras().inset.left = stop.style().extras().inset.top = Length::pixels(0);
    stop.style().size = { Length::fraction(1), Length::fraction(1) };
    return ElementBox::make(std::move(stop));
}

}
