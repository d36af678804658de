/*
 * Draws a foldable section by comparing the requested open flag with the one kept in Fold under
 * the section's id. A difference counts as a toggle and starts a timed run in which the outer
 * box's height is animated and its overflow clipped; outside a run the box is either empty or at
 * its natural height. An invisible canvas inside the content feeds the height for the next run
 * back into Fold.
 */
#include "components/layout/collapse.h"

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "framework/app/app.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::layout::collapse {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

ivra::ElementBox Collapsible::render(ivra::Window& window, ivra::App& app) &&
{
    auto now = app.foreground_executor().now();
    // The seed takes the current flag, so a section's first frame finds no difference and, with a
    // count of 0, appears open or shut without animation.
    auto fold = ivra::use_keyed_state<Fold>(window, m_id, app, Fold { now, 0, 0, m_open });
    bool open = m_open;
    if (app.read(fold).open != open) {
        app.update_entity(fold, [&](Fold& state, auto&) {
            state.open = open;
            ++state.count;
            state.changed_at = now;
        });
    }
    Fold const& state = app.read(fold);
    auto length = motion::duration(200ms, app);
    bool settled = state.count == 0 || now - state.changed_at >= length;
    float height = state.height;
    std::uint64_t count = state.count;

    auto outer = div().id(m_id).overflow_hidden();
    if (settled && !open)
        return ivra::ElementBox::make(std::move(outer));

    // Measured on every frame the content shows, so a fold starts from its latest height.
    auto measure = ivra::elements::canvas::canvas(
        [fold](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App& app) {
            if (app.read(fold).height != bounds.size.height.value)
                app.update_entity(fold, [&](Fold& state, auto&) { state.height = bounds.size.height.value; });
        },
        nullptr);
    // Out of the flow and filling the relatively placed content, the canvas measures the content
    // rather than the folding box, and takes no space itself.
    measure.style().position = ivra::Position::Absolute;
    measure.style().extras().inset.left = measure.style().extras().inset.top = Length::pixels(0);
    measure.style().size = { Length::fraction(1), Length::fraction(1) };
    auto content = std::move(m_content).style([](StyleRefinement& s) { s.position = ivra::Position::Relative; }).child(std::move(measure));
    outer = decltype(outer)(std::move(outer).child(ivra::ElementBox::make(std::move(content))));
    if (settled)
        return ivra::ElementBox::make(std::move(outer));
    // The toggle count is part of the animation's id, so each toggle begins a fresh run. With a
    // height of 120 and e at 0.25, an opening box is 30 high and a closing one 90.
    return ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(outer),
        ivra::ElementId::named_integer(ivra::SharedString::from_static("fold"), count),
        ivra::elements::animation::Animation(length).with_easing(motion::ease_in_out_cubic), [height, open](Div element, std::size_t, float e) {
            return std::move(element).style([&](StyleRefinement& s) { s.size.height = Length::pixels(height * (open ? e : 1 - e)); });
        }));
}

}
