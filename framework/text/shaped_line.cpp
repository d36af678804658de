/*
 * Computes the box a wrapped line paints into, by joining the unshifted box at the origin with
 * each row's box as alignment moves it.
 */
#include "framework/text/shaped_line.h"

#include "base/fatal.h"

namespace ivra {

Bounds<Pixels> aligned_bounds(LineLayout const& layout, Point<Pixels> origin, Pixels line_height, TextAlign align,
    std::optional<Pixels> align_width, std::span<WrapBoundary const> boundaries)
{
    Bounds<Pixels> bounds { origin, { layout.width, line_height * float(boundaries.size() + 1) } };
    if (align == TextAlign::Left || layout.len == 0)
        return bounds;
    Pixels width = align_width.value_or(layout.width);
    auto x_of = [&](WrapBoundary boundary) {
        if (boundary.run_ix >= layout.runs.size() || boundary.glyph_ix >= layout.runs[boundary.run_ix].glyphs.size())
            base::fatal("a wrap boundary names a glyph of its layout");
        return layout.runs[boundary.run_ix].glyphs[boundary.glyph_ix].position.x;
    };
    Pixels row_start {};
    for (std::size_t row = 0; row <= boundaries.size(); ++row) {
        // Glyph positions run along the unwrapped line, so a row's width is the distance between
        // its two breaks. With a layout width of 100, a break at x 60 and an align width of 80,
        // right alignment shifts the rows by 20 and 40.
        Pixels row_end = row < boundaries.size() ? x_of(boundaries[row]) : layout.width;
        Pixels row_width = row_end - row_start;
        Pixels offset = width - row_width;
        if (align == TextAlign::Center)
            offset = offset / 2;
        Bounds<Pixels> row_box { { origin.x + offset, origin.y + line_height * float(row) }, { row_width, line_height } };
        bounds = bounds.union_with(row_box);
        row_start = row_end;
    }
    return bounds;
}

}
