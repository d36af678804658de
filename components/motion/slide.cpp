/*
 * Remembers where the items of a strip lie and which one is marked, so that a marker can slide
 * from one to another. Slide::track, called with the current keys, records a change of mark and
 * answers with the two spans and a generation. The canvases from measure_strip and measure_item
 * store the strip's origin and the items' spans from the bounds they receive. They ask for another
 * frame when a value changed, so that a later track can use it.
 */
#include "components/motion/slide.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::motion::slide {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::motion::slide";

ivra::elements::canvas::Canvas<void> filling(ivra::elements::canvas::Canvas<void> canvas)
{
    canvas.style().position = ivra::Position::Absolute;
    canvas.style().extras().inset.top = canvas.style().extras().inset.left = ivra::Length::pixels(0);
    canvas.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
    return canvas;
}

}

ivra::Entity<Slide> Slide::entity(ivra::ElementId const& id, ivra::Window& window, ivra::App& app)
{
    // The state is kept under the id, so the same id leads track and the measuring canvases to one
    // Slide.
    return ivra::use_keyed_state<Slide>(window, id, app, Slide {});
}

Track Slide::track(ivra::ElementId const& id, std::vector<ivra::SharedString> const& keys, ivra::SharedString const& marked, ivra::Window& window, ivra::App& app)
{
    auto slide = entity(id, window, app);
    auto found = std::ranges::find(keys, marked);
    return app.update_entity(slide, [&](Slide& state, auto&) {
        // A different count makes the stored indices meaningless, so all spans are dropped and
        // measured again. This also keeps the indexing by key position below in range.
        if (state.rects.size() != keys.size())
            state.rects.assign(keys.size(), std::nullopt);
        Track answer { id, false, {}, {}, 0 };
        // Returns before touching the mark or the generation, so the last valid mark is still the
        // start of the next slide.
        if (found == keys.end()) {
            std::vector<std::string_view> names;
            for (auto const& key : keys)
                names.push_back(key.view());
            LOG_ERROR(LOG_TARGET, "slide {}: no item {} among {}; nothing marked", id.debug(), marked.view(), names);
            return answer;
        }
        std::size_t i = std::size_t(found - keys.begin());
        if (!state.marked || *state.marked != marked) {
            std::optional<Span> from;
            // The old mark's span must be looked up before the mark is replaced. It stays empty if
            // nothing was marked, the old item has left or it was not measured.
            if (state.marked) {
                auto old = std::ranges::find(keys, *state.marked);
                if (old != keys.end())
                    from = state.rects[std::size_t(old - keys.begin())];
            }
            state.from = from;
            state.marked = marked;
            ++state.generation;
        }
        // The new mark is already recorded, so once the item is measured a later call still
        // answers with the right start.
        if (!state.rects[i])
            return answer;
        answer.known = true;
        answer.to = *state.rects[i];
        // With no known start both ends are equal, and the marker appears in place instead of
        // sliding.
        answer.from = state.from.value_or(answer.to);
        answer.generation = state.generation;
        return answer;
    });
}

ivra::elements::canvas::Canvas<void> Slide::measure_strip(ivra::Entity<Slide> const& slide, int axis)
{
    return filling(ivra::elements::canvas::canvas(
        [slide, axis](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
            float origin = axis == 0 ? bounds.origin.x.value : bounds.origin.y.value;
            if (app.read(slide).origin == origin)
                return;
            app.update_entity(slide, [&](Slide& state, ivra::Context<Slide>& context) {
                state.origin = origin;
                context.notify();
            });
            window.request_animation_frame();
        },
        nullptr));
}

ivra::elements::canvas::Canvas<void> Slide::measure_item(ivra::Entity<Slide> const& slide, std::size_t index, bool vertical)
{
    return filling(ivra::elements::canvas::canvas(
        [slide, index, vertical](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
            // Spans are relative to the strip, so moving the whole strip leaves them valid: an
            // item at 130 in a strip at 100 starts at 30. If the strip's origin is updated after
            // this runs, the span is off until the next measuring.
            float origin = app.read(slide).origin;
            Span span = vertical ? Span { bounds.origin.y.value - origin, bounds.size.height.value } : Span { bounds.origin.x.value - origin, bounds.size.width.value };
            auto const& rects = app.read(slide).rects;
            if (index < rects.size() && rects[index] == span)
                return;
            app.update_entity(slide, [&](Slide& state, ivra::Context<Slide>& context) {
                // `at` throws for an index beyond the last key count, so track must have seen the
                // current keys first.
                state.rects.at(index) = span;
                context.notify();
            });
            window.request_animation_frame();
        },
        nullptr));
}

}
