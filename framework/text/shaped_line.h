#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/text/line_layout.h"
#include "framework/value/style.h"

namespace ivra {

// How a stretch of shaped text is painted.
struct DecorationRun {
    std::uint32_t len { 0 };
    Hsla color;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

struct ShapedLine {
    std::shared_ptr<LineLayout const> layout;
    SharedString text;
    std::vector<DecorationRun> decoration_runs;

    std::size_t len() const { return layout->len; }
    Pixels width() const { return layout->width; }
};

struct WrappedLine {
    std::shared_ptr<WrappedLineLayout const> layout;
    std::vector<DecorationRun> decoration_runs;
    SharedString text;

    std::size_t len() const { return layout->len(); }
};

// The painted bounds of a line: the plain box at the origin together with every row's box as the
// alignment shifts it inside the align width (the layout's width when none is given).
Bounds<Pixels> aligned_bounds(LineLayout const& layout, Point<Pixels> origin, Pixels line_height, TextAlign align,
    std::optional<Pixels> align_width, std::span<WrapBoundary const> boundaries);

}
