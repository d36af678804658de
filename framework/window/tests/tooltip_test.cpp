// Tooltips: shown after the pointer rests, placed by the pointer, hidden by leaving, pressing or
// scrolling, and held by a long press.
#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::Block;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;
using testing::sized;
using testing::TestView;

// An element at (0, 0, 100, 100) with a 50 by 20 tooltip.
struct Tipped : InputFixture {
    // Still empty while the base constructor runs; the constructor body fills it in.
    std::optional<Entity<TestView>> tip;

    explicit Tipped(bool hoverable = false)
        : InputFixture([this, hoverable](Window&, App&) {
            // The inner function reads tip only when a tooltip is wanted, not when the tree is
            // built, so building the tree before tip is set does no harm.
            auto element = at(0, 0, 100, 100).id(ElementId::name(SharedString("tipped"))).tooltip([this](Window&, App&) { return AnyView::of(*tip); });
            // Must follow the call to tooltip(), which creates the pair written to here.
            element.interactivity().reactions().tooltip_builder->second = hoverable;
            return at(0, 0, 400, 300).child(std::move(element));
        })
    {
        tip = view([](Window&, Context<TestView>&) { return ElementBox::make(Block { sized(50, 20) }); });
    }

    // Where the tooltip was drawn in the last frame, if it was.
    std::optional<Bounds<Pixels>> shown()
    {
        return with_window([](Window& window, App&) -> std::optional<Bounds<Pixels>> {
            if (auto const& bounds = window.tooltip_bounds())
                return bounds->bounds;
            return std::nullopt;
        });
    }
};

TEST(Tooltip, ShowsAfterThePointerRests500MsAtThePointerOffsetByOnePixel)
{
    Tipped f;
    f.move(40, 30);
    f.wait(499ms);
    EXPECT_EQ(f.shown(), std::nullopt) << "499 ms";
    f.wait(1ms);
    ASSERT_TRUE(f.shown()) << "500 ms";
    EXPECT_EQ(f.shown()->origin, (Point<Pixels> { px(41), px(31) }));

    // A second fixture starts with a fresh clock and pointer. The pointer leaves 1 ms before the
    // delay is up, and the further second would reveal a timer that had kept running.
    Tipped left;
    left.move(40, 30);
    left.wait(499ms);
    left.move(200, 30);
    left.wait(1s);
    EXPECT_EQ(left.shown(), std::nullopt) << "left before the delay";
}

TEST(Tooltip, APlainTooltipGoesWhenThePointerLeavesOrPressesAHoverableOneLingers)
{
    Tipped plain;
    plain.move(40, 30);
    plain.wait(500ms);
    ASSERT_TRUE(plain.shown());
    // No wait follows, so a plain tooltip has to go with the move itself.
    plain.move(200, 200);
    EXPECT_EQ(plain.shown(), std::nullopt) << "gone in the first frame after leaving";

    Tipped pressed;
    pressed.move(40, 30);
    pressed.wait(500ms);
    pressed.down(40, 30);
    EXPECT_EQ(pressed.shown(), std::nullopt) << "a press hides it";

    Tipped hoverable(true);
    hoverable.move(40, 30);
    hoverable.wait(500ms);
    ASSERT_TRUE(hoverable.shown());
    hoverable.move(200, 200);
    EXPECT_TRUE(hoverable.shown()) << "lingers";
    // (45, 35) lies over the element and also over the tooltip, which covers (41, 31) to (91, 51).
    // Waiting 600 ms outlasts the 500 ms of lingering, so the return must have cancelled the
    // hiding.
    hoverable.move(45, 35);
    hoverable.wait(600ms);
    EXPECT_TRUE(hoverable.shown()) << "the pointer came back in time";
    hoverable.move(200, 200);
    hoverable.wait(500ms);
    EXPECT_EQ(hoverable.shown(), std::nullopt) << "500 ms after leaving";
}

TEST(Tooltip, NothingShowsWhileThePointerPressesTheElement)
{
    Tipped f;
    f.move(40, 30);
    f.down(40, 30);
    // A move over the element would normally lead to a tooltip after 500 ms; with the button held,
    // twice that time brings none.
    f.move(41, 30, MouseButton::Left);
    f.wait(1s);
    EXPECT_EQ(f.shown(), std::nullopt);
}

TEST(Tooltip, ALongPressShowsItAtOnceHoldsItAndHidesItWhenTheHoldEnds)
{
    Tipped f;
    f.move(40, 30);
    // The first position is where the finger went down and the second where it is now; the last
    // number is 0 for the start, 1 for a move and 2 for the end. No time is waited before the
    // tooltip is checked.
    auto result = f.send(TouchHoldEvent { { px(40), px(30) }, { px(40), px(30) }, 0 });
    EXPECT_TRUE(result.default_prevented) << "the hold is taken";
    ASSERT_TRUE(f.shown());
    f.send(TouchHoldEvent { { px(40), px(30) }, { px(300), px(250) }, 1 });
    EXPECT_TRUE(f.shown()) << "held while the finger drifts off";
    f.send(TouchHoldEvent { { px(40), px(30) }, { px(300), px(250) }, 2 });
    EXPECT_EQ(f.shown(), std::nullopt);
}

TEST(Tooltip, NearTheRightEdgeItOpensToTheLeftOfThePointer)
{
    // Arguments are pointer, tooltip size and window size. From 380 the right side would end at
    // 381 + 50 = 431, past 400, so the tooltip starts at 380 - 1 - 50 = 329. At 390 px wide from x
    // = 30, the right would end at 421 and the left start at -361, so it is held at 0.
    auto origin = [](float x) { return tooltip_origin({ px(x), px(10) }, { px(50), px(20) }, { px(400), px(300) }); };
    EXPECT_EQ(origin(100).x, px(101));
    EXPECT_EQ(origin(380).x, px(329)) << "ends 1 px left of the pointer";
    EXPECT_EQ(tooltip_origin({ px(30), px(10) }, { px(390), px(20) }, { px(400), px(300) }).x, px(0)) << "wider than either side";
}

}
}
