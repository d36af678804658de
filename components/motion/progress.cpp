/*
 * Draws a thin bar in one of two ways, depending on whether a value was set. Without one, a short
 * fill sweeps across a clipped track in a repeating animation, or stands still under reduced
 * motion. With one, Glide::track compares the value with the target remembered in keyed state and
 * returns the glide's start and generation. The generation becomes part of the animation's id, and
 * the animation callback builds the segments for each eased step.
 */
#include "components/motion/progress.h"

#include <fmt/format.h>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/animation.h"
#include "framework/elements/div.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::motion::progress {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

void pill(StyleRefinement& s)
{
    s.extras().corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(9999));
}

// Lies over its parent from the left edge, `width` being a fraction of the parent, which must
// therefore be positioned.
Div fill(float width, ivra::Hsla color)
{
    return div().bg(color).style([width](StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        s.extras().inset.top = s.extras().inset.left = Length::pixels(0);
        s.size = { Length::fraction(width), Length::fraction(1) };
        pill(s);
    });
}

}

std::pair<std::uint64_t, float> Glide::track(ivra::ElementId const& id, ivra::Window& window, ivra::App& app, float value)
{
    // The first value is stored as both ends, so the first render sees no change and the
    // generation stays 0.
    auto glide = ivra::use_keyed_state<Glide>(window, ivra::ElementId::named_child(id, SharedString::from_static("glide")), app, Glide { 0, value, value });
    if (app.read(glide).to != value) {
        app.update_entity(glide, [&](Glide& state, auto&) {
            // The old target must be saved before it is overwritten. A glide starts from the
            // previous target, even if that was not reached yet: 0.2, then 0.6, then 0.8 ends with
            // generation 2 and `from` 0.6.
            state.from = state.to;
            state.to = value;
            ++state.generation;
        });
    }
    Glide const& state = app.read(glide);
    return { state.generation, state.from };
}

ivra::ElementBox ProgressBar::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    ivra::Hsla track_color = theme.palette.border;
    ivra::Hsla fill_color = theme.palette.fg;
    ivra::Hsla second_color = theme.palette.fg.opacity(0.25f);

    if (!m_value) {
        auto sweeping = fill(SWEEP_WIDTH, fill_color);
        auto track = div().bg(track_color).style([](StyleRefinement& s) {
            s.position = ivra::Position::Relative;
            s.size.height = Length::rems(0.125f);
            // Clips the sweeping fill, which lies partly or wholly outside the track at both ends
            // of its run.
            s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
            pill(s);
        });
        // Reduced motion drops the animation altogether here; the 1 ms from duration() would only
        // make a repeating sweep faster.
        if (theme.reduce_motion)
            return ivra::ElementBox::make(std::move(track).child(std::move(sweeping).style([](StyleRefinement& s) { s.extras().inset.left = Length::fraction(STILL_SWEEP_LEFT); })));
        auto moving = ivra::elements::animation::with_animation(std::move(sweeping), ivra::ElementId::named_child(m_id, SharedString::from_static("sweep")),
            ivra::elements::animation::Animation(1280ms).repeat().with_easing(ease_in_out_cubic),
            [](Div element, std::size_t, float t) { return std::move(element).style([t](StyleRefinement& s) { s.extras().inset.left = Length::fraction(sweep_left(t)); }); });
        return ivra::ElementBox::make(std::move(track).child(ivra::ElementBox::make(std::move(moving))));
    }

    float value = *m_value;
    auto [generation, from] = Glide::track(m_id, window, app, value);
    auto row = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.gap = { ivra::DefiniteLength::rems(0.25f), ivra::DefiniteLength::rems(0.25f) };
    });
    // Copied to locals because `[=]` would capture `this` for the members, and the bar may be gone
    // by the time the callback runs.
    auto segments = m_segments;
    auto secondary = m_secondary;
    // A new target changes the id and so gets an animation of its own, while rendering again with
    // the same value keeps the id and does not restart the glide.
    return ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(row),
        ivra::ElementId::named_child(m_id, SharedString(fmt::format("glide-{}", generation))), ivra::elements::animation::Animation(duration(200ms, app)).with_easing(ease_out_cubic),
        [=](Div element, std::size_t, float t) {
            float shown = glide_shown(from, value, generation, t);
            for (std::uint32_t i = 0; i < segments; ++i) {
                auto segment = div().bg(track_color).style([](StyleRefinement& s) {
                    s.flex_grow = 1;
                    s.flex_shrink = 1;
                    // A basis of 0 with equal growth gives the segments equal widths, whatever the
                    // row's width.
                    s.flex_basis = Length::fraction(0);
                    s.size.height = Length::rems(0.125f);
                    s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
                    s.position = ivra::Position::Relative;
                    pill(s);
                });
                // Added first so that the main fill paints over it. It takes its fraction directly
                // and does not glide.
                if (secondary)
                    segment = decltype(segment)(std::move(segment).child(fill(segment_fill(*secondary, segments, i), second_color)));
                segment = decltype(segment)(std::move(segment).child(fill(segment_fill(shown, segments, i), fill_color)));
                element = decltype(element)(std::move(element).child(std::move(segment)));
            }
            return element;
        }));
}

}
