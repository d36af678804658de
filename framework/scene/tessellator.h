#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "framework/value/geometry.h"

// Outlines of lines and curves, their measurement and their tessellation into indexed triangles.
namespace ivra::tessellator {

using Vec = Point<float>;

struct Segment {
    enum class Kind : std::uint8_t { Line,
        Quadratic,
        Cubic };
    Kind kind = Kind::Line;
    Vec control1;
    Vec control2;
    Vec to;
};

struct SubPath {
    Vec start;
    std::vector<Segment> segments;
    bool closed = false;
};

// A 2D affine map: (x, y) → (a·x + c·y + e, b·x + d·y + f).
struct Transform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Vec apply(Vec p) const { return { a * p.x + c * p.y + e, b * p.x + d * p.y + f }; }
};

struct Outline {
    std::vector<SubPath> sub_paths;
    void transform(Transform const& t);
};

// A sub-path made of straight pieces.
struct Polyline {
    std::vector<Vec> points;
    bool closed = false;
};

std::vector<Polyline> flatten(Outline const& outline, float tolerance);
float length(std::vector<Polyline> const& lines);
// The part of the lines between two distances from their start, as open pieces.
std::vector<Polyline> extract(std::vector<Polyline> const& lines, float from, float to);

struct Geometry {
    std::vector<Vec> vertices;
    std::vector<std::uint32_t> indices;
};

// Fills with the non-zero rule: the area is broken at every vertex and crossing into horizontal
// slabs, and each covered run of a slab becomes a trapezoid of two triangles. Triangles never
// overlap, so a renderer may blend them without seams or double coverage.
base::Result<Geometry> fill(std::vector<Polyline> const& lines);

struct StrokeOptions {
    float line_width = 1;
    float miter_limit = 4;
    float tolerance = 0.1f;
};

// Butt caps and miter joins (bevelled past the miter limit). Each piece of the stroke becomes one
// polygon; their union is then filled, so overlapping pieces are covered once.
base::Result<Geometry> stroke(std::vector<Polyline> const& lines, StrokeOptions const& options);

}
