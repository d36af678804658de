#pragma once

#include <utility>

#include "framework/value/style.h"
#include "framework/window/window.h"

namespace ivra {

// The corner radii the box is painted with: in pixels, none above half the smaller side.
Corners<Pixels> resolved_corner_radii(Style const& style, Bounds<Pixels> bounds, Pixels rem_size);
// Outer shadows, background and inset shadows.
void paint_box_below(Style const& style, Bounds<Pixels> bounds, Corners<Pixels> radii, Window& window);
// The border; it lies above what the box holds.
void paint_box_border(Style const& style, Bounds<Pixels> bounds, Corners<Pixels> radii, Window& window);

template<typename Contents>
void Style::paint(Bounds<Pixels> bounds, Window& window, App& app, Contents&& contents) const
{
    Corners<Pixels> radii = resolved_corner_radii(*this, bounds, window.rem_size());
    paint_box_below(*this, bounds, radii, window);
    if (text.is_some())
        window.with_text_style(text, [&] { std::forward<Contents>(contents)(window, app); });
    else
        std::forward<Contents>(contents)(window, app);
    paint_box_border(*this, bounds, radii, window);
}

}
