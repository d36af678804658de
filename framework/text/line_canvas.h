#pragma once

#include <utility>

#include "base/error.h"
#include "framework/text/text_types.h"
#include "framework/value/color.h"
#include "framework/value/geometry.h"
#include "framework/value/style.h"

namespace ivra {

namespace text_system {
class WindowTextSystem;
}

// What a line paints into. The window answers it; the window is built on this folder, so the line
// painters reach it through this and nothing else.
class LineCanvas {
public:
    virtual ~LineCanvas() = default;

    // The bounds painting is clipped to: a glyph wholly outside them is not painted.
    virtual Bounds<Pixels> paint_clip() const = 0;
    virtual text_system::WindowTextSystem& text_system() const = 0;
    // Everything painted until the pop shares one draw order. False, with nothing to pop, when
    // nothing of the bounds is left inside the clip.
    virtual bool push_paint_layer(Bounds<Pixels> bounds) = 0;
    virtual void pop_paint_layer() = 0;
    virtual base::Result<void> paint_glyph(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size, Hsla color) = 0;
    virtual base::Result<void> paint_emoji(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size) = 0;
    virtual void paint_underline(Point<Pixels> origin, Pixels width, UnderlineStyle const& style) = 0;
    virtual void paint_strikethrough(Point<Pixels> origin, Pixels width, StrikethroughStyle const& style) = 0;
    virtual void paint_fill(Bounds<Pixels> bounds, Hsla color) = 0;
};

// Runs `step` inside a paint layer over `bounds`.
template<typename Step>
decltype(auto) paint_in_layer(LineCanvas& canvas, Bounds<Pixels> bounds, Step&& step)
{
    struct Pop {
        LineCanvas& canvas;
        bool pushed;
        ~Pop()
        {
            if (pushed)
                canvas.pop_paint_layer();
        }
    } pop { canvas, canvas.push_paint_layer(bounds) };
    return std::forward<Step>(step)();
}

}
