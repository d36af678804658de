/*
 * Computes each spinner frame as plain data, without painting or keeping state. A kind, bounds and
 * phase become a list of shapes centred in the bounds and scaled by their shorter side, and an arc
 * is then turned into a polyline for stroking. Motion comes from the phase alone.
 */
#include "components/motion/spinner_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulvo_ivra_component::motion::spinner {

namespace {

using ivra::Hsla;
using ivra::Pixels;
using ivra::Point;
using ivra::px;

constexpr float TAU = 2 * std::numbers::pi_v<float>;
constexpr float QUARTER = std::numbers::pi_v<float> / 2;

// 0 → 1 → 0 over one unit.
float pulse(float x)
{
    // The period is 1, so the negative arguments of staggered shapes need no wrapping:
    // pulse(-0.18) equals pulse(0.82).
    return (1 - std::cos(TAU * x)) / 2;
}

Point<Pixels> at(float x, float y)
{
    return { px(x), px(y) };
}

}

float cycle_seconds(Kind kind)
{
    switch (kind) {
    case Kind::Ring: return 0.9f;
    case Kind::Dots: return 1.2f;
    case Kind::Bars: return 1.0f;
    case Kind::Pulse: return 1.4f;
    case Kind::Orbit: return 1.1f;
    case Kind::Bounce: return 1.2f;
    }
    return 1.0f;
}

std::vector<Shape> drawing(Kind kind, ivra::Bounds<Pixels> bounds, Hsla color, float t)
{
    float s = std::min(bounds.size.width.value, bounds.size.height.value);
    float cx = bounds.origin.x.value + bounds.size.width.value / 2;
    float cy = bounds.origin.y.value + bounds.size.height.value / 2;
    float w = s / 8;
    Hsla faint = color.opacity(0.2f);
    std::vector<Shape> shapes;
    switch (kind) {
    case Kind::Ring: {
        // The stroke straddles the radius, so a 16 px square has w = 2, r = 6 and an outer edge at
        // 7, inside the half side of 8.
        float r = s / 2 - w;
        shapes.push_back(Arc { at(cx, cy), r, 0, TAU, w, faint });
        // Subtracting a quarter turn starts the head at the top; its length breathes between 0.2
        // and 0.5 of a turn.
        shapes.push_back(Arc { at(cx, cy), r, TAU * t - QUARTER, (0.2f + 0.3f * pulse(t)) * TAU, w, color });
        break;
    }
    case Kind::Dots: {
        float r = s / 9;
        for (int i = 0; i < 3; ++i)
            shapes.push_back(Dot { at(cx + (float(i) - 1) * 3.2f * r, cy), r, color.opacity(0.3f + 0.7f * pulse(t - 0.18f * float(i))) });
        break;
    }
    case Kind::Bars: {
        for (int i = 0; i < 4; ++i) {
            float height = s * (0.3f + 0.55f * pulse(t - 0.14f * float(i)));
            // Four bars and three gaps, each w wide, span 7w, hence the start 3.5w left of the
            // centre.
            float left = cx - 3.5f * w + 2 * w * float(i);
            shapes.push_back(Bar { { at(left, cy - height / 2), { px(w), px(height) } }, w / 2, color });
        }
        break;
    }
    case Kind::Pulse: {
        float inner = s / 6;
        // The ring is fully transparent at t = 1, which hides its jump back to the inner radius.
        shapes.push_back(Arc { at(cx, cy), inner + (s / 2 - inner) * t, 0, TAU, 0.75f * w, color.opacity(1 - t) });
        shapes.push_back(Dot { at(cx, cy), inner, color });
        break;
    }
    case Kind::Orbit: {
        float r = s / 2 - w;
        float phi = TAU * t - QUARTER;
        shapes.push_back(Arc { at(cx, cy), r, 0, TAU, 0.75f * w, faint });
        shapes.push_back(Dot { at(cx + r * std::cos(phi), cy + r * std::sin(phi)), 1.1f * w, color });
        break;
    }
    case Kind::Bounce: {
        float r = s / 9;
        // Screen y grows downwards, so each dot rises from 0.11s below the centre to 0.11s above
        // it.
        for (int i = 0; i < 3; ++i)
            shapes.push_back(Dot { at(cx + (float(i) - 1) * 3.2f * r, cy + 0.11f * s - 0.22f * s * pulse(t - 0.18f * float(i))), r, color });
        break;
    }
    }
    return shapes;
}

std::vector<Point<Pixels>> arc_points(Point<Pixels> center, float radius, float start, float sweep)
{
    // A fifth of a turn gives 6.4, rounded up to 7 segments; the minimum of 2 also avoids dividing
    // by zero for an empty sweep.
    auto n = std::max(2, static_cast<int>(std::ceil(32 * sweep / TAU)));
    std::vector<Point<Pixels>> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        float a = start + float(k) * sweep / float(n);
        points.push_back(at(center.x.value + radius * std::cos(a), center.y.value + radius * std::sin(a)));
    }
    return points;
}

}
