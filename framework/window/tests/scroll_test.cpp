// Wheel and touchpad scrolling of containers: line and pixel deltas, which axes move, and the axis
// lock of touchpad runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using elements::div::ScrollHandle;
using testing::at;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;

// A 100 by 100 scroller over 1000 by 1000 of content, lines 20 px high.
struct Scroller : InputFixture {
    ScrollHandle handle;

    // edit runs after the vertical overflow is set, so a test can override that setting as well as
    // add to it. It is captured by value because the tree function outlives this constructor, and
    // whatever edit itself refers to must outlive the fixture.
    explicit Scroller(std::function<void(StyleRefinement&)> edit = {})
    {
        // A member is constructed after the base class, so opening the tree in the body means
        // handle exists by the time track_scroll takes it.
        open_tree([this, edit](Window&, App&) {
            auto list = at(0, 0, 100, 100).id(ElementId::name(SharedString("list"))).track_scroll(handle).style([&](StyleRefinement& s) {
                s.overflow_y = Overflow::Scroll;
                if (edit)
                    edit(s);
            });
            return at(0, 0, 400, 300)
                .style([](StyleRefinement& s) { s.text().line_height = DefiniteLength::pixels(20); })
                .child(std::move(list).child(at(0, 0, 1000, 1000)));
        });
        move(50, 50);
    }

    // Phase 0 starts a touchpad run, 1 continues it and 2 ends it. The position is the one the
    // constructor moved the pointer to, inside the scroller.
    void wheel(float x, float y, ScrollDelta::Unit unit = ScrollDelta::Unit::Pixels, std::uint8_t phase = 1)
    {
        send(ScrollWheelEvent { { unit, x, y }, { px(50), px(50) }, {}, phase });
    }
    // Starts from the middle, so both directions have room.
    void centre()
    {
        // With 1000 px of content in a 100 px view, offsets run from 0 at the start to -900 at the
        // end. At -400 there are 400 px left one way and 500 the other, so the small deltas of
        // these tests are not clamped.
        handle.set_offset({ px(-400), px(-400) });
        redraw();
    }
    // Distance from the centred offset, so it is meaningful only after centre(): an offset of
    // (-405, -400) gives (-5, 0).
    Point<float> moved()
    {
        auto at = handle.offset();
        return { at.x.value + 400, at.y.value + 400 };
    }
};

TEST(Scroll, AWheelNotchMovesOneLineInItsDirection)
{
    Scroller f;
    // One line is 20 px, so the offset goes to -20 and then, by another -60, to -80. Ten lines
    // back would reach 120, past the start, and are cut to 0.
    f.wheel(0, -1, ScrollDelta::Unit::Lines);
    EXPECT_EQ(f.handle.offset().y, px(-20));
    f.wheel(0, -3, ScrollDelta::Unit::Lines);
    EXPECT_EQ(f.handle.offset().y, px(-80));
    f.wheel(0, 10, ScrollDelta::Unit::Lines);
    EXPECT_EQ(f.handle.offset().y, px(0)) << "held at the start";
}

TEST(Scroll, TheAxesThatMoveFollowOverflowRestrictionAndConcurrency)
{
    struct Case {
        char const* what;
        bool scroll_x, scroll_y, restrict, concurrent;
        Point<float> delta;
        Point<float> moved;
    };
    std::vector<Case> cases = {
        { "a vertical wheel over a horizontal scroller moves it sideways", true, false, false, false, { 0, -5 }, { -5, 0 } },
        { "unless restricted to its axis", true, false, true, false, { 0, -5 }, { 0, 0 } },
        { "a diagonal over both axes: the larger wins", true, true, false, false, { 3, 5 }, { 0, 5 } },
        { "a tie goes to the vertical", true, true, false, false, { 5, 5 }, { 0, 5 } },
        { "concurrent scrolling moves both", true, true, false, true, { 3, 5 }, { 3, 5 } },
    };
    for (auto const& c : cases) {
        Scroller f([&](StyleRefinement& s) {
            // Both axes are set here, replacing the vertical scrolling that Scroller turns on by
            // default.
            s.overflow_x = c.scroll_x ? Overflow::Scroll : Overflow::Hidden;
            s.overflow_y = c.scroll_y ? Overflow::Scroll : Overflow::Hidden;
            s.extras().restrict_scroll_to_axis = c.restrict;
            s.extras().allow_concurrent_scroll = c.concurrent;
        });
        f.centre();
        f.wheel(c.delta.x, c.delta.y);
        EXPECT_EQ(f.moved(), c.moved) << c.what;
    }
}

TEST(Scroll, ATouchpadRunHoldsToItsAxisUntilAPauseOrAClearTurn)
{
    Scroller f([](StyleRefinement& s) {
        s.overflow_x = Overflow::Scroll;
        s.extras().restrict_scroll_to_axis = true;
    });
    f.centre();
    // The expected movement is that of the step alone, while the lock carries over from step to
    // step, so the order of the rows matters.
    struct Step {
        char const* what;
        std::chrono::milliseconds after;
        std::uint8_t phase;
        Point<float> delta;
        Point<float> moved;
    };
    // Taken alone, (4, 3) would go sideways; under the vertical lock only its 3 px count.
    std::vector<Step> steps = {
        { "the start locks to the vertical", 0ms, 0, { 0.5f, 8 }, { 0, 8 } },
        { "a small sideways move stays vertical", 10ms, 1, { 4, 3 }, { 0, 3 } },
        { "a clear turn breaks the lock; the larger axis wins", 10ms, 1, { 12, 5 }, { 12, 0 } },
        { "unlocked, the run goes on freely", 10ms, 1, { 2, 1 }, { 2, 0 } },
        { "a pause of 28 ms decides again", 28ms, 1, { 1, 7 }, { 0, 7 } },
        { "and locks", 10ms, 1, { 5, 4 }, { 0, 4 } },
        { "the end forgets the lock", 10ms, 2, { 0, 0 }, { 0, 0 } },
    };
    for (auto const& step : steps) {
        // A pause is the time since the previous event, so the clock has to move before the event
        // is sent.
        f.app.dispatcher->advance_clock(step.after);
        auto before = f.moved();
        f.wheel(step.delta.x, step.delta.y, ScrollDelta::Unit::Pixels, step.phase);
        auto after = f.moved();
        EXPECT_EQ((Point<float> { after.x - before.x, after.y - before.y }), step.moved) << step.what;
    }
}

TEST(Scroll, NestedScrollersUnderThePointerBothMove)
{
    // Declared before the fixture because its tree function refers to them; they are then
    // destroyed after it.
    ScrollHandle outer;
    ScrollHandle inner;
    InputFixture f([&](Window&, App&) {
        return at(0, 0, 200, 200)
            .id(ElementId::name(SharedString("outer")))
            .track_scroll(outer)
            .overflow_scroll()
            .child(at(0, 0, 100, 100).id(ElementId::name(SharedString("inner"))).track_scroll(inner).overflow_scroll().child(at(0, 0, 500, 500)))
            .child(at(0, 0, 900, 900));
    });
    f.move(50, 50);
    // The inner scroller has 400 px of room and the outer 700, so neither clamps, and each takes
    // the full -30 instead of sharing it.
    f.send(ScrollWheelEvent { { ScrollDelta::Unit::Pixels, 0, -30 }, { px(50), px(50) }, {}, 1 });
    EXPECT_EQ(inner.offset().y, px(-30));
    EXPECT_EQ(outer.offset().y, px(-30));
}

}
}
