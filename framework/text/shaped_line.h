#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "framework/text/line_layout.h"
#include "framework/value/style.h"

namespace ivra {

class App;
class LineCanvas;

// How a stretch of shaped text is painted.
struct DecorationRun {
    std::uint32_t len { 0 };
    Hsla color;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

// Draws an underline: given the byte range it covers, its style (colour set), the start point and
// the width.
using UnderlinePainter = std::function<void(std::size_t start, std::size_t end, UnderlineStyle const&, LineCanvas&, Point<Pixels>, Pixels)>;
// The canvas's own underline, whatever text it covers.
UnderlinePainter const& scene_underline_painter();

struct ShapedLine {
    std::shared_ptr<LineLayout const> layout;
    SharedString text;
    std::vector<DecorationRun> decoration_runs;

    std::size_t len() const { return layout->len; }
    Pixels width() const { return layout->width; }

    base::Result<void> paint(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width, LineCanvas& canvas, App& app) const;
};

struct WrappedLine {
    std::shared_ptr<WrappedLineLayout const> layout;
    std::vector<DecorationRun> decoration_runs;
    SharedString text;

    std::size_t len() const { return layout->len(); }

    // Rows align within the align width, else within the width the line was wrapped to.
    base::Result<void> paint(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width, LineCanvas& canvas, App& app) const;
    void paint_background(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width, LineCanvas& canvas, App& app) const;
};

// What both line painters take: the line's painted box, where its first row starts, and how its
// rows are laid and coloured.
struct LinePaint {
    Bounds<Pixels> line_box;
    Point<Pixels> origin;
    LineLayout const& layout;
    Pixels line_height;
    TextAlign align;
    std::optional<Pixels> align_width;
    std::span<DecorationRun const> runs;
    std::span<WrapBoundary const> boundaries;
};

// Glyphs, underlines and strikethroughs; the first glyph that cannot be painted ends the line.
base::Result<void> paint_line(LinePaint const& line, UnderlinePainter const& underline, LineCanvas& canvas, App& app);
// The background colours of the decoration runs.
void paint_line_background(LinePaint const& line, LineCanvas& canvas, App& app);

// The painted bounds of a line: the plain box at the origin together with every row's box as the
// alignment shifts it inside the align width (the layout's width when none is given).
Bounds<Pixels> aligned_bounds(LineLayout const& layout, Point<Pixels> origin, Pixels line_height, TextAlign align,
    std::optional<Pixels> align_width, std::span<WrapBoundary const> boundaries);

}
