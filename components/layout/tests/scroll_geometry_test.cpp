/*
 * Checks the scroll arithmetic through direct calls, with no window and no frames. Times are
 * passed in as instants, and scroll offsets run from 0 at the start down to minus the greatest
 * scroll distance. The thumb tests share one setup, a 100 px viewport with 300 px left to scroll,
 * and the drag test feeds the thumb it gets back into dragged_offset. The reveal test works on a
 * bare ScrollHandle whose bounds it sets by hand.
 */
#include <gtest/gtest.h>

#include "components/layout/scroll_geometry.h"

namespace ulvo_ivra_component::layout::scroll {
namespace {

using namespace std::chrono_literals;
using ivra::px;

TEST(ScrollBars, ShowFullFor900MsThenFadeOver320Ms)
{
    ivra::platform::Instant scrolled {};
    struct Case {
        ivra::platform::Duration after;
        bool reduce;
        float visibility;
    };
    // The fade starts at 900 ms, so 1060 ms is 160 of 320 ms in and gives 0.5. With reduced motion
    // the bar goes from 1 to 0 within a millisecond.
    for (auto c : std::initializer_list<Case> {
             { 0ms, false, 1 }, { 900ms, false, 1 }, { 1060ms, false, 0.5f }, { 1219ms, false, 1 - 319.0f / 320 }, { 1220ms, false, 0 },
             { 900ms, true, 1 }, { 901ms, true, 0 } })
        EXPECT_NEAR(bar_visibility(false, scrolled, scrolled + c.after, c.reduce), c.visibility, 1e-4) << c.after.count() << " " << c.reduce;
    EXPECT_EQ(bar_visibility(false, std::nullopt, scrolled, false), 0.0f) << "never scrolled";
    EXPECT_EQ(bar_visibility(true, std::nullopt, scrolled, false), 1.0f) << "hovered";
}

TEST(ScrollBars, ThumbIsProportionalButNeverShorterThanOneAndAHalfRem)
{
    // The content is 100 + 300 = 400 px, so the thumb is 100 × 100 / 400 = 25 px and has 75 px to
    // travel; half the scroll puts it at 37.5.
    auto t = thumb(100, 300, -150, 16);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->length, 25);
    EXPECT_FLOAT_EQ(t->position, 37.5f);
    EXPECT_FLOAT_EQ(thumb(100, 100000, 0, 16)->length, 24) << "1.5 rem";
    EXPECT_FALSE(thumb(100, 0, 0, 16)) << "content that fits has no bar";
    EXPECT_FALSE(thumb(20, 500, 0, 16)) << "a viewport shorter than the minimum thumb";
    EXPECT_FLOAT_EQ(thumb(100, 300, -900, 16)->position, 75) << "held inside the track";
}

TEST(ScrollBars, ADraggedThumbGivesExactlyTheEndsPastTheTrack)
{
    auto t = *thumb(100, 300, 0, 16);
    EXPECT_EQ(dragged_offset(500, 10, 0, t, 100, 300), -300.0f);
    EXPECT_EQ(dragged_offset(-500, 10, 0, t, 100, 300), 0.0f);
    // The grab point is 10 px into the thumb, so its top goes to 37.5, half of the 75 px travel,
    // and the offset to half of -300.
    EXPECT_FLOAT_EQ(dragged_offset(47.5f, 10, 0, t, 100, 300), -150);
}

TEST(Reveal, ScrollsJustEnoughToShowTheRectangle)
{
    struct Case {
        float start, length, offset_change;
        bool moved;
    };
    // Viewport from 100 to 200 on the vertical axis.
    for (auto c : std::initializer_list<Case> {
             { 120, 20, 0, false }, { 90, 20, 10, true }, { 190, 20, -10, true }, { 150, 300, -50, true }, { 50, 300, 50, true } }) {
        ivra::elements::div::ScrollHandle handle;
        handle.state().bounds = { { px(0), px(100) }, { px(50), px(100) } };
        handle.set_offset({ px(0), px(-40) });
        // A rectangle from 190 to 210 ends 10 px past the viewport, so the offset falls by 10. One
        // longer than the viewport cannot fit, so its start is brought to 100: from 150 that is
        // -50, from 50 it is +50.
        EXPECT_EQ(reveal(handle, { { px(0), px(c.start) }, { px(10), px(c.length) } }, Axis::Vertical), c.moved) << c.start;
        EXPECT_FLOAT_EQ(handle.offset().y.value, -40 + c.offset_change) << c.start;
        EXPECT_EQ(handle.offset().x.value, 0);
    }
}

}
}
