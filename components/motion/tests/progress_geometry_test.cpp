/*
 * Checks the progress bar's arithmetic without a window: how a fraction fills segments, where a
 * glide stands and where the sweep lies.
 */
#include <gtest/gtest.h>

#include "components/motion/easing.h"
#include "components/motion/progress_geometry.h"

namespace ulvo_ivra_component::motion::progress {
namespace {

TEST(ProgressGeometry, FractionsFlowAcrossTheSegments)
{
    struct Case {
        float fraction;
        std::uint32_t segments;
        std::vector<float> fills;
    };
    // The fill is fraction * segments - index, held within 0 to 1: 0.9 over 3 gives 2.7, so the
    // last segment gets 0.7. Fractions outside 0 to 1 fill everything or nothing.
    for (auto const& c : std::vector<Case> {
             { 0.6f, 4, { 1, 1, 0.4f, 0 } },
             { 0.5f, 3, { 1, 0.5f, 0 } },
             { 0.9f, 3, { 1, 1, 0.7f } },
             { 1.5f, 2, { 1, 1 } },
             { -0.2f, 2, { 0, 0 } },
             { 0.4f, 1, { 0.4f } },
         }) {
        for (std::uint32_t i = 0; i < c.segments; ++i)
            EXPECT_NEAR(segment_fill(c.fraction, c.segments, i), c.fills[i], 1e-6) << c.fraction << " segment " << i;
    }
}

TEST(ProgressGeometry, AGlideRunsFromThePreviousTargetExceptOnTheFirstValue)
{
    EXPECT_EQ(glide_shown(0.4f, 0.4f, 0, 0), 0.4f) << "first render: no glide";
    EXPECT_EQ(glide_shown(0.4f, 0.7f, 1, 0), 0.4f);
    EXPECT_FLOAT_EQ(glide_shown(0.4f, 0.7f, 1, ease_out_cubic(0.5f)), 0.4f + 0.3f * 0.875f);
    EXPECT_EQ(glide_shown(0.4f, 0.7f, 1, 1), 0.7f);
}

TEST(ProgressGeometry, TheSweepEntersAndLeavesFullyOutside)
{
    // With a width of 0.3, the bar ends exactly at the track's left edge at the start and begins
    // at its right edge at the end.
    EXPECT_FLOAT_EQ(sweep_left(0), -0.3f);
    EXPECT_FLOAT_EQ(sweep_left(1), 1.0f);
    EXPECT_FLOAT_EQ(sweep_left(ease_in_out_cubic(0.5f)), 0.35f);
    EXPECT_FLOAT_EQ(STILL_SWEEP_LEFT + SWEEP_WIDTH / 2, 0.5f) << "the still bar is centred";
}

}
}
