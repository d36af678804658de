/*
 * Checks the cubic easings at fixed points and the spring's overshoot, its rest at 1 and its flat
 * start.
 */
#include <gtest/gtest.h>

#include "components/motion/easing.h"

namespace ulvo_ivra_component::motion {
namespace {

TEST(Easing, CubicsHitTheirKnownPoints)
{
    EXPECT_EQ(ease_out_cubic(0), 0.0f);
    EXPECT_EQ(ease_out_cubic(1), 1.0f);
    EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
    EXPECT_EQ(ease_in_out_cubic(0.5f), 0.5f);
    // The first half is 4t³, so 0.25 gives 0.0625; the second half mirrors it, giving 0.9375 at
    // 0.75.
    EXPECT_FLOAT_EQ(ease_in_out_cubic(0.25f), 0.0625f);
    EXPECT_FLOAT_EQ(ease_in_out_cubic(0.75f), 0.9375f);
    EXPECT_EQ(ease_in_out_cubic(1), 1.0f);
}

TEST(Easing, SpringOvershootsAndSettlesOnOne)
{
    struct Case {
        float t, expected, tolerance;
    };
    // The spring is past 1 by 0.4 and slightly under it at 0.99, so it swings around its target
    // before the end.
    for (auto c : std::initializer_list<Case> { { 0, 0, 0 }, { 0.4f, 1.0018f, 1e-4f }, { 0.5f, 1.0281f, 1e-4f }, { 0.99f, 0.9993f, 1e-4f } })
        EXPECT_NEAR(spring(c.t), c.expected, c.tolerance) << c.t;
    EXPECT_EQ(spring(1), 1.0f);
    EXPECT_EQ(spring(3), 1.0f);
    // Zero slope at the start: the sine weight equals decay over rate.
    EXPECT_LT(spring(0.001f), 0.001f * 0.1f);
}

}
}
