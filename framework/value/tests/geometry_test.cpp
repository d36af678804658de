/*
 * Checks the total order on pixel values and two rectangle operations, intersection and centring.
 * The order tests rely on NaN and signed zero having a place of their own, which plain float
 * comparison does not give them.
 */
#include "framework/value/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace ivra;
using ivra::geometry::total_order;

TEST(Pixels, OrdersByTheTotalOrderOfFloats)
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    // Listed in strictly rising order, so comparing neighbours is enough. The sign bit decides at
    // both ends: a negative NaN sorts below minus infinity, a positive one above infinity.
    std::vector<float> sorted { -nan, -inf, -1e30f, -1.0f, -0.0f, 0.0f, 1e-40f, 1.0f, inf, nan };
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
        EXPECT_LT(Pixels(sorted[i]), Pixels(sorted[i + 1])) << i;
    EXPECT_NE(Pixels(-0.0f), Pixels(0.0f));
    EXPECT_EQ(Pixels(nan), Pixels(nan));
    // The two zeros are equal under float comparison, so only the sign bit shows which one was
    // returned.
    EXPECT_EQ(std::signbit(geometry::min(px(0.0f), px(-0.0f)).value), true);
    // Only NaN differs from itself, so this holds exactly when the maximum is NaN, which ranks
    // above 3.
    EXPECT_EQ(geometry::max(px(3), px(nan)).value != geometry::max(px(3), px(nan)).value, true);
}

TEST(Bounds, IntersectsRectangles)
{
    struct Case {
        Bounds<Pixels> a, b, expected;
    };
    auto b = [](float x, float y, float w, float h) { return Bounds<Pixels> { { px(x), px(y) }, { px(w), px(h) } }; };
    for (auto [a, other, expected] : std::initializer_list<Case> {
             { b(0, 0, 10, 10), b(5, 5, 10, 10), b(5, 5, 5, 5) },
             { b(0, 0, 10, 10), b(2, 3, 4, 4), b(2, 3, 4, 4) },
             // Touching on an edge gives a zero-width rectangle.
             { b(0, 0, 10, 10), b(10, 0, 5, 10), b(10, 0, 0, 10) },
             // Disjoint: empty at the larger origin, never negative.
             { b(0, 0, 10, 10), b(20, 30, 5, 5), b(20, 30, 0, 0) },
         }) {
        EXPECT_EQ(a.intersect(other), expected) << a << " ∩ " << other;
        // Intersection must not depend on which rectangle comes first.
        EXPECT_EQ(other.intersect(a), expected);
    }
}

TEST(Bounds, CentresAWindowOnADisplay)
{
    Bounds<Pixels> display { { px(100), px(50) }, { px(1000), px(800) } };
    // The display's centre is (100 + 500, 50 + 400) = (600, 450); taking off half the window,
    // (200, 100), gives (400, 350).
    EXPECT_EQ(geometry::centered_on(display, { px(400), px(200) }), (Bounds<Pixels> { { px(400), px(350) }, { px(400), px(200) } }));
    // Larger than the display: clamped to the display's size, so it covers it.
    EXPECT_EQ(geometry::centered_on(display, { px(2000), px(300) }), (Bounds<Pixels> { { px(100), px(300) }, { px(1000), px(300) } }));
    // Without a display the requested size is kept and the origin is zero.
    EXPECT_EQ(geometry::centered_on(std::nullopt, { px(1100), px(720) }), (Bounds<Pixels> { {}, { px(1100), px(720) } }));
}
