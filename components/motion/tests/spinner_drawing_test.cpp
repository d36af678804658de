/*
 * Checks the spinner shapes as plain numbers: the tests call drawing() with one fixed box and ink
 * at chosen phases, then read centres, radii, angles and alphas out of the returned variants.
 * Expected values are worked out from the box by hand, so a change to BOX means redoing the
 * literals 26, 32, 24, 9 and 3 throughout. The last test turns from shapes to arc_points, the step
 * that makes a polyline of an arc, and bounds how many points it may return.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "components/motion/spinner_drawing.h"

namespace ulvo_ivra_component::motion::spinner {
namespace {

using ivra::px;

constexpr float PI = std::numbers::pi_v<float>;
// Deliberately off the origin and not square, so that a lost offset or a mix-up of width and
// height shows: the centre is 10 + 32 / 2 = 26 across and 20 + 24 / 2 = 32 down.
ivra::Bounds<ivra::Pixels> const BOX { { px(10), px(20) }, { px(32), px(24) } };
ivra::Hsla const INK { 0.5f, 0.5f, 0.5f, 1.0f };

// Picks the shapes of one type out of the mixed list, keeping their order, so index 0 is the first
// T drawn and not the first shape.
template<typename T>
std::vector<T> all_of(std::vector<Shape> const& shapes)
{
    std::vector<T> out;
    for (auto const& shape : shapes)
        if (auto const* s = std::get_if<T>(&shape))
            out.push_back(*s);
    return out;
}

// s = 24 (the smaller side), centre (26, 32), w = 3.
TEST(SpinnerDrawing, RingHeadTurnsFromTheTopAndBreathes)
{
    struct Case {
        float t, start, sweep;
    };
    // The start angle gains a full turn over the cycle, from -PI / 2 to 3 * PI / 2, the same
    // direction, so the loop closes without a jump.
    for (auto c : std::initializer_list<Case> { { 0, -PI / 2, 0.2f * 2 * PI }, { 0.5f, PI / 2, 0.5f * 2 * PI }, { 1, 3 * PI / 2, 0.2f * 2 * PI } }) {
        auto arcs = all_of<Arc>(drawing(Kind::Ring, BOX, INK, c.t));
        // ASSERT rather than EXPECT: the lines below index the vector and must not run if an arc
        // is missing.
        ASSERT_EQ(arcs.size(), 2u);
        EXPECT_FLOAT_EQ(arcs[0].sweep, 2 * PI) << "the faint track";
        EXPECT_FLOAT_EQ(arcs[0].color.a, 0.2f);
        EXPECT_FLOAT_EQ(arcs[1].radius, 9.0f);
        EXPECT_FLOAT_EQ(arcs[1].width, 3.0f);
        EXPECT_NEAR(arcs[1].start, c.start, 1e-5) << c.t;
        EXPECT_NEAR(arcs[1].sweep, c.sweep, 1e-5) << c.t;
    }
}

TEST(SpinnerDrawing, DotsBarsAndBounceFollowThePulseOfTheirPhase)
{
    auto dots = all_of<Dot>(drawing(Kind::Dots, BOX, INK, 0));
    ASSERT_EQ(dots.size(), 3u);
    float r = 24.0f / 9;
    EXPECT_FLOAT_EQ(dots[0].center.x.value, 26 - 3.2f * r);
    EXPECT_FLOAT_EQ(dots[2].center.x.value, 26 + 3.2f * r);
    EXPECT_FLOAT_EQ(dots[0].color.a, 0.3f) << "pulse(0) = 0";
    EXPECT_FLOAT_EQ(all_of<Dot>(drawing(Kind::Dots, BOX, INK, 0.5f))[0].color.a, 1.0f) << "pulse(0.5) = 1";

    auto bars = all_of<Bar>(drawing(Kind::Bars, BOX, INK, 0.5f));
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_FLOAT_EQ(bars[0].bounds.size.height.value, 24 * 0.85f);
    EXPECT_FLOAT_EQ(bars[0].bounds.origin.x.value, 26 - 3.5f * 3);
    // Three steps from the first bar to the fourth cover 18 px, so the pitch is 6: x runs from
    // 15.5 to 33.5.
    EXPECT_FLOAT_EQ(bars[3].bounds.origin.x.value, 26 - 3.5f * 3 + 6 * 3);
    EXPECT_FLOAT_EQ(bars[0].bounds.origin.y.value + bars[0].bounds.size.height.value / 2, 32) << "centred";
    EXPECT_FLOAT_EQ(bars[0].corner, 1.5f);

    // Both ends of the cycle must give the same height, 32 + 2.64 = 34.64, or the dot would jump
    // on repeat; at the half it has risen by 5.28 to 29.36.
    for (float t : { 0.0f, 1.0f }) {
        auto bounce = all_of<Dot>(drawing(Kind::Bounce, BOX, INK, t));
        EXPECT_FLOAT_EQ(bounce[0].center.y.value, 32 + 0.11f * 24) << "at rest at phase " << t;
    }
    EXPECT_FLOAT_EQ(all_of<Dot>(drawing(Kind::Bounce, BOX, INK, 0.5f))[0].center.y.value, 32 + 0.11f * 24 - 0.22f * 24);
}

TEST(SpinnerDrawing, PulseGrowsAndFadesAndOrbitRunsClockwiseFromTheTop)
{
    auto end = drawing(Kind::Pulse, BOX, INK, 1);
    // std::get throws on the wrong alternative, so this also fixes the drawing order: the ring
    // first, the dot second.
    auto ring = std::get<Arc>(end[0]);
    EXPECT_FLOAT_EQ(ring.radius, 12.0f);
    EXPECT_FLOAT_EQ(ring.color.a, 0.0f);
    EXPECT_FLOAT_EQ(std::get<Dot>(end[1]).radius, 4.0f);
    EXPECT_FLOAT_EQ(std::get<Arc>(drawing(Kind::Pulse, BOX, INK, 0)[0]).radius, 4.0f);

    struct Case {
        float t, x, y;
    };
    // Y grows downwards, so a quarter phase to the right of the centre after starting above it
    // means clockwise.
    for (auto c : std::initializer_list<Case> { { 0, 26, 32 - 9 }, { 0.25f, 26 + 9, 32 }, { 0.5f, 26, 32 + 9 } }) {
        auto dot = all_of<Dot>(drawing(Kind::Orbit, BOX, INK, c.t)).at(0);
        EXPECT_NEAR(dot.center.x.value, c.x, 1e-4) << c.t;
        EXPECT_NEAR(dot.center.y.value, c.y, 1e-4) << c.t;
        EXPECT_FLOAT_EQ(dot.radius, 3.3f);
    }
}

TEST(SpinnerDrawing, ArcsUseAtMost33PointsAtLeastThree)
{
    struct Case {
        float sweep;
        std::size_t points;
    };
    // The counts fit 32 segments to a full turn, rounded up, with two as the least: 0.2 of a turn
    // is 6.4 segments, so 7 segments and 8 points.
    for (auto c : std::initializer_list<Case> { { 2 * PI, 33 }, { PI, 17 }, { 0.01f, 3 }, { 0, 3 }, { 0.2f * 2 * PI, 8 } }) {
        auto points = arc_points({ px(0), px(0) }, 10, 0, c.sweep);
        EXPECT_EQ(points.size(), c.points) << c.sweep;
        EXPECT_NEAR(points.front().x.value, 10, 1e-5);
        EXPECT_NEAR(points.back().x.value, 10 * std::cos(c.sweep), 1e-4);
    }
    for (float t : { 0.0f, 0.3f, 0.5f, 1.0f })
        for (auto kind : { Kind::Ring, Kind::Pulse, Kind::Orbit })
            for (auto const& arc : all_of<Arc>(drawing(kind, BOX, INK, t)))
                EXPECT_LE(arc_points(arc.center, arc.radius, arc.start, arc.sweep).size(), 33u);
}

}
}
