/*
 * Paints a styled box in two passes, shadows and fill first and the border last, so that contents
 * painted between them lie over the fill and under the border. The radii are resolved once against
 * the box and handed to both passes, which keeps shadows, fill and border on the same curve.
 * Nothing is kept between calls, so the order of the calls alone decides what covers what.
 */
#include "framework/window/paint_style.h"

namespace ivra {

Corners<Pixels> resolved_corner_radii(Style const& style, Bounds<Pixels> bounds, Pixels rem_size)
{
    // A 100 × 20 box gives a limit of 10, so a radius of 50 becomes 10 and the short sides turn
    // into half circles.
    Pixels limit = min(bounds.size.width, bounds.size.height) / 2;
    auto one = [&](AbsoluteLength r) { return min(r.to_pixels(rem_size), limit); };
    auto const& r = style.corner_radii;
    return { one(r.top_left), one(r.top_right), one(r.bottom_right), one(r.bottom_left) };
}

void paint_box_below(Style const& style, Bounds<Pixels> bounds, Corners<Pixels> radii, Window& window)
{
    window.paint_shadows(bounds, radii, style.box_shadow);
    if (style.background && !style.background->is_transparent()) {
        Background const& fill = *style.background;
        // This quad has no border widths; its border colour is still the fill's own at zero alpha,
        // for a gradient that of the first stop.
        Hsla edge = fill.tag == BackgroundTag::LinearGradient ? fill.colors[0].color : fill.solid;
        window.paint_quad(PaintQuad { .border_style = style.border_style,
            .background = fill,
            .bounds = bounds,
            .corner_radii = radii,
            .border_widths = {},
            .border_color = edge.with_alpha(0) });
    }
    window.paint_inset_shadows(bounds, radii, style.box_shadow);
}

void paint_box_border(Style const& style, Bounds<Pixels> bounds, Corners<Pixels> radii, Window& window)
{
    if (!style.has_visible_border())
        return;
    Pixels rem = window.rem_size();
    auto const& w = style.border_widths;
    Hsla color = *style.border_color;
    // The fill is fully transparent so that the contents, already painted by now, show through
    // inside the border.
    window.paint_quad(PaintQuad { .border_style = style.border_style,
        .background = Background::solid_color(color.with_alpha(0)),
        .bounds = bounds,
        .corner_radii = radii,
        .border_widths = { w.top.to_pixels(rem), w.right.to_pixels(rem), w.bottom.to_pixels(rem), w.left.to_pixels(rem) },
        .border_color = color });
}

}
