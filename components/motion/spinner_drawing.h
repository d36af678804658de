#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "framework/value/color.h"
#include "framework/value/geometry.h"

namespace ulvo_ivra_component::motion::spinner {

enum class Kind : std::uint8_t { Ring = 0,
    Dots = 1,
    Bars = 2,
    Pulse = 3,
    Orbit = 4,
    Bounce = 5 };

// A filled circle: a quad whose corner radius is half its side.
struct Dot {
    ivra::Point<ivra::Pixels> center;
    float radius;
    ivra::Hsla color;
};
// A stroked circular arc; angles in radians, 0 towards +x, growing clockwise on screen.
struct Arc {
    ivra::Point<ivra::Pixels> center;
    float radius;
    float start;
    float sweep;
    float width;
    ivra::Hsla color;
};
// A rounded bar.
struct Bar {
    ivra::Bounds<ivra::Pixels> bounds;
    float corner;
    ivra::Hsla color;
};
using Shape = std::variant<Dot, Arc, Bar>;

// The shapes of one frame of the drawing at phase t (0 to 1), in painting order.
std::vector<Shape> drawing(Kind kind, ivra::Bounds<ivra::Pixels> bounds, ivra::Hsla color, float t);

// The arc's polyline: at least 2 segments, 32 for a full turn, so never more than 33 points.
std::vector<ivra::Point<ivra::Pixels>> arc_points(ivra::Point<ivra::Pixels> center, float radius, float start, float sweep);

// One cycle, in seconds, per kind.
float cycle_seconds(Kind kind);

}
