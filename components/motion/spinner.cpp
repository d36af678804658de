/*
 * Turns a configured spinner into an element: a fixed square box with a canvas child that draws
 * the frame for the current phase. With reduced motion, render adds one canvas at a constant
 * phase; otherwise it gives the box to a repeating animation whose callback adds a canvas for each
 * phase it is handed. The canvas calls paint, which asks drawing for the shapes and emits quads
 * for dots and bars and stroked paths for arcs.
 */
#include "components/motion/spinner.h"

#include <chrono>
#include <variant>

#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/scene/path_builder.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::motion::spinner {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::motion::spinner";
// Indexed by the size step, which the size setter caps at 5, so the cap and the number of entries
// must change together.
constexpr float SIDES[6] = { 12, 14, 16, 20, 24, 32 };

ivra::elements::canvas::Canvas<void> frame_canvas(Kind kind, ivra::Hsla color, float t)
{
    // The values are captured by copy because the callback is kept in the returned canvas and
    // outlives this call.
    auto painter = ivra::elements::canvas::canvas([kind, color, t](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) { paint(kind, bounds, color, window, t); });
    painter.style().size = { Length::fraction(1), Length::fraction(1) };
    return painter;
}

}

void paint_arc(ivra::Hsla color, ivra::Window& window, ivra::Point<ivra::Pixels> center, float radius, float start, float sweep, float width)
{
    // There are at least three points even for a tiny sweep, so front() has an element.
    auto points = arc_points(center, radius, start, sweep);
    auto builder = ivra::PathBuilder::stroke(ivra::px(width));
    builder.move_to(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        builder.line_to(points[i]);
    auto built = std::move(builder).build();
    // A failed arc is logged and skipped; the frame's other shapes still paint.
    if (!built) {
        LOG_ERROR(LOG_TARGET, "spinner: an arc failed to build: {}", built.error().message());
        return;
    }
    window.fill_path(std::move(*built), color);
}

void paint(Kind kind, ivra::Bounds<ivra::Pixels> bounds, ivra::Hsla color, ivra::Window& window, float t)
{
    for (auto const& shape : drawing(kind, bounds, color, t)) {
        if (auto const* dot = std::get_if<Dot>(&shape)) {
            ivra::PaintQuad quad;
            // Quads are placed by their top left corner: centre (10, 10) and radius 2 give a 4 px
            // square at (8, 8).
            quad.bounds = { { dot->center.x - ivra::px(dot->radius), dot->center.y - ivra::px(dot->radius) }, { ivra::px(2 * dot->radius), ivra::px(2 * dot->radius) } };
            quad.corner_radii = ivra::Corners<ivra::Pixels>::all(ivra::px(dot->radius));
            quad.background = ivra::Background::solid_color(dot->color);
            window.paint_quad(quad);
        } else if (auto const* bar = std::get_if<Bar>(&shape)) {
            ivra::PaintQuad quad;
            quad.bounds = bar->bounds;
            quad.corner_radii = ivra::Corners<ivra::Pixels>::all(ivra::px(bar->corner));
            quad.background = ivra::Background::solid_color(bar->color);
            window.paint_quad(quad);
        } else if (auto const* arc = std::get_if<Arc>(&shape)) {
            paint_arc(arc->color, window, arc->center, arc->radius, arc->start, arc->sweep, arc->width);
        }
    }
}

ivra::ElementBox Spinner::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    ivra::Hsla color = m_color.value_or(theme.palette.fg_muted);
    // Step 2 at text scale 1.25 gives 16 * 1.25 / 16 = 1.25 rem, so the square grows with the
    // text.
    auto side = Length::rems(SIDES[m_size] * theme.text_scale / 16);
    // Neither growing nor shrinking keeps a flex parent from distorting the square.
    auto box = div().size(side, side).style([](StyleRefinement& s) {
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.flex_basis = Length::auto_();
    });
    Kind kind = m_kind;
    // Returning before the animation is created means a still spinner requests no frames.
    if (theme.reduce_motion)
        return ivra::ElementBox::make(std::move(box).child(frame_canvas(kind, color, STILL_PHASE)));
    auto cycle = std::chrono::duration_cast<ivra::platform::Duration>(std::chrono::duration<float>(cycle_seconds(kind)));
    return ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(box), m_id, ivra::elements::animation::Animation(cycle).repeat(),
        [kind, color](Div element, std::size_t, float t) { return std::move(element).child(frame_canvas(kind, color, t)); }));
}

}
