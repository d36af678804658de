// Touch: the gesture recogniser's transitions, the fling physics to their published figures, and a
// window that taps, long-presses, pans and flings a list.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"
#include "framework/window/touch_gestures.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using elements::div::ScrollHandle;
using testing::at;
using testing::Block;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;

// Takes a double so that fractions of a millisecond can be given; the cast drops what is finer
// than the tick of platform::Duration.
platform::Instant ms(double value)
{
    return platform::Instant(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double, std::milli>(value)));
}

double seconds(platform::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Times are shifted by 1000 ms, which leaves room for samples at negative times. A release time
// compared with these samples needs the same shift.
TouchSample sample(double at_ms, float x, float y = 0)
{
    return { ms(1000 + at_ms), { px(x), px(y) } };
}

TEST(Fling, TheDefaultModelRunsAndCoversThePublishedFigures)
{
    struct Case {
        float speed;
        double duration;
        float distance;
    };
    FlingModel model;
    for (auto const& c : std::vector<Case> { { 1000, 2.30031, 494.51f }, { 8000, 3.33901, 3991.06f }, { 50, 0.80392, 19.98f } }) {
        // The distance is asked for at the model's own duration, so the two figures are checked
        // together: 1000 px/s runs for 2.30031 s and covers 494.51 px.
        auto duration = model.duration(c.speed);
        EXPECT_NEAR(seconds(duration), c.duration, 5e-6) << c.speed;
        EXPECT_NEAR(model.distance(duration, c.speed), c.distance, 0.005f) << c.speed;
    }
    EXPECT_EQ(model.duration(10.0f), platform::Duration::zero()) << "too slow for the model";
}

TEST(Fling, StartsAboveTheMinimumSpeedCappedAndOnlyFromFreshSamples)
{
    struct Case {
        char const* what;
        std::vector<TouchSample> samples;
        double released_at_ms;
        std::optional<float> speed;
    };
    // Speeds are distance over the 20 ms between samples: 1 px gives 50 px/s, 0.998 px gives 49.9
    // and 180 px gives 9000. The last case would reach 5000 px/s, but its newest sample is 61 - 20
    // = 41 ms old at release, so nothing starts.
    std::vector<Case> cases = {
        { "50 px/s exactly starts", { sample(0, 0), sample(20, 1) }, 20, 50.0f },
        { "49.9 px/s does not", { sample(0, 0), sample(20, 0.998f) }, 20, std::nullopt },
        { "9000 px/s behaves as 8000", { sample(0, 0), sample(20, 180) }, 20, 8000.0f },
        { "the finger rested 41 ms before lifting", { sample(0, 0), sample(20, 100) }, 61, std::nullopt },
    };
    for (auto const& c : cases) {
        FlingState fling;
        start_fling(fling, GestureSettings {}, c.samples, true, { px(5), px(5) }, { 0, 0 }, ms(1000 + c.released_at_ms));
        // An empty start means that no fling began, so the speed is compared only when one is
        // expected.
        EXPECT_EQ(fling.start.has_value(), c.speed.has_value()) << c.what;
        if (c.speed) {
            EXPECT_FLOAT_EQ(fling.speed, *c.speed) << c.what;
        }
    }
}

TEST(Fling, TheReleaseVelocityComesFromTheRecentUnbrokenSamples)
{
    struct Case {
        char const* what;
        std::vector<TouchSample> samples;
        float velocity;
        float tolerance;
    };
    // x = 10000 t²: the slope at the newest sample is 0; between the ends of a run 2h long, -20000 h.
    auto parabola = [](double h_ms) {
        std::vector<TouchSample> out;
        // Counts down so that the samples come out oldest first, with the newest at time 0.
        for (int i = 2; i >= 0; --i) {
            double t = -i * h_ms / 1000;
            out.push_back(sample(-i * h_ms, float(10000 * t * t)));
        }
        return out;
    };
    // In the gap case only the last three samples count, 10 px in 20 ms, or 500 px/s. In the age
    // case the newest is at 135 ms, so those at 0 and 30 ms are too old; the rest cover 37.5 px in
    // 75 ms, again 500. The 5 ms parabola goes from 1 px to 0 in 10 ms, hence -100; at 8 ms apart
    // the ends would give -160, but the fitted slope of 0 is used.
    std::vector<Case> cases = {
        { "none", {}, 0, 0 },
        { "a single sample", { sample(0, 5) }, 0, 0 },
        { "two, 20 ms and 10 px apart", { sample(0, 0), sample(20, 10) }, 500, 1e-3f },
        { "five on a line", { sample(0, 0), sample(10, 5), sample(20, 10), sample(30, 15), sample(40, 20) }, 500, 1e-2f },
        { "a 45 ms gap ends the run", { sample(0, 300), sample(45, 100), sample(55, 105), sample(65, 110) }, 500, 1e-2f },
        { "older than 100 ms is left out", { sample(0, 900), sample(30, 0), sample(60, 15), sample(90, 30), sample(120, 45), sample(135, 52.5f) }, 500, 1e-2f },
        { "5 ms apart the fit is too flat: the ends decide", parabola(5), -100, 1e-2f },
        { "8 ms apart the curve's own slope", parabola(8), 0, 1e-2f },
    };
    for (auto const& c : cases)
        EXPECT_NEAR(release_velocity(c.samples).x, c.velocity, c.tolerance) << c.what;
}

TEST(Fling, ALastMovementAgainstTheFlingIsAbsorbedByItsFirstPixels)
{
    // 12 px in 20 ms is a release at 600 px/s along x, a fling of roughly 295 px.
    std::vector<TouchSample> samples { sample(0, 0), sample(20, 12) };
    FlingState small;
    // The returned movement is what remains to be scrolled. The 5 px backwards are not scrolled;
    // instead the fling begins as if it had already covered 5 px, which leaves the same end
    // position.
    auto kept = start_fling(small, GestureSettings {}, samples, true, {}, { -5, 0 }, ms(1020));
    EXPECT_EQ(kept, (Point<float> { 0, 0 }));
    EXPECT_EQ(small.covered, 5.0f);
    FlingState large;
    // 400 px is more than the fling could make up, so the movement is returned whole and the fling
    // starts from 0.
    kept = start_fling(large, GestureSettings {}, samples, true, {}, { -400, 0 }, ms(1020));
    EXPECT_EQ(kept, (Point<float> { -400, 0 })) << "more than the whole fling";
    EXPECT_EQ(large.covered, 0.0f);
    EXPECT_EQ(large.direction, (Point<float> { 1, 0 })) << "a horizontal pan flings horizontally";
}

TEST(Fling, TheSplineModelEndsExactlyAtItsTotalAndNeverGoesBack)
{
    auto const& table = fling_easing_table();
    // The last entry has to be exactly 1, or the fling would stop short of its total. The first is
    // slightly above 0.
    EXPECT_EQ(table[100], 1.0f);
    EXPECT_NEAR(table[0], 0.000023f, 2e-6f);
    EXPECT_NEAR(table[50], 0.858411f, 1e-6f);
    EXPECT_NEAR(table[99], 0.99996f, 1e-5f);

    auto model = FlingModel::spline(1.0f, 0.015f);
    auto duration = model.duration(2000);
    ASSERT_GT(duration, platform::Duration::zero());
    float total = model.distance(duration, 2000);
    float last = 0;
    // Steps through the fling in frames of 16 ms. Distances may repeat but not shrink, as a
    // smaller one would make the content jump back.
    for (auto at = platform::Duration::zero(); at < duration; at += 16ms) {
        float now = model.distance(at, 2000);
        EXPECT_GE(now, last);
        last = now;
    }
    // A frame that comes after the end must still give the total, with no further movement.
    EXPECT_EQ(model.distance(duration + 1s, 2000), total);
}

TEST(Fling, SettingsOutOfRangeFallBackToTheDefaults)
{
    GestureSettings odd;
    odd.model = FlingModel::exponential(1.2f);
    odd.pan_slop = -3;
    // settings() returns the values after checking, so a bad one shows up as its default: 0.998
    // for the model's factor and 8 px for the slop.
    auto checked = TouchGestures(odd).settings();
    EXPECT_EQ(checked.model.first, 0.998f);
    EXPECT_EQ(checked.pan_slop, 8.0f);
    // An unusable spline is replaced by the default model as a whole, so even the kind changes.
    odd.model = FlingModel::spline(0, 1);
    EXPECT_EQ(TouchGestures(odd).settings().model.kind, FlingModel::Kind::Exponential);
}

// What the recogniser emitted, one word per event.
std::string describe(GestureEvents const& events)
{
    // Events are joined by "; ", and an empty list gives an empty string, which is how the tables
    // below say that nothing was emitted.
    std::string out;
    for (auto const& e : events) {
        if (!out.empty())
            out += "; ";
        // Only taps carry their count and only scrolls their delta. Numbers are printed in the
        // shortest form that reads back to the same float, so the expected texts must match
        // single-precision results.
        switch (e.kind) {
        case GestureEvent::Kind::Tap: out += "tap " + std::to_string(e.click_count); break;
        case GestureEvent::Kind::Scroll: out += "scroll " + std::to_string(e.phase) + " (" + fmt::format("{}, {}", e.delta.x, e.delta.y) + ")"; break;
        case GestureEvent::Kind::LongPress: out += "hold " + std::to_string(e.phase); break;
        case GestureEvent::Kind::TouchDrag: out += "drag " + std::to_string(e.phase); break;
        }
    }
    return out;
}

struct Touch {
    double at_ms;
    std::uint64_t id;
    float x, y;
    // 0 is finger down, 1 a move, 2 a lift and 3 a cancel.
    std::uint8_t phase;
    std::string emitted;
    // A second position sent along with the event's own; rows without one leave it out. When it
    // runs ahead in the finger's direction it is used: from 120, a secondary of 135 scrolls 15
    // although the event says 130. The next event at 132 is still behind 135 and scrolls 0, and
    // 140 scrolls 5, so the total is again the finger's 40 px.
    std::optional<Point<float>> secondary {};
};

TEST(Touch, TheRecogniserTurnsTouchesIntoTapsScrollsAndFlings)
{
    struct Case {
        char const* what;
        std::vector<Touch> touches;
    };
    // The slop is 8 px and has to be exceeded, so exactly 8 is still a tap. The axis is chosen
    // once, when the pan starts: after (5, 9) a move of 20 px sideways and 2 down scrolls only the
    // 2. A finger that lands during a fling first ends that scroll and then opens a new one, and
    // its 2 px move scrolls without having to pass the slop.
    std::vector<Case> cases = {
        { "8.0 px and lift is a tap", { { 0, 1, 100, 100, 0, "" }, { 10, 1, 108, 100, 1, "" }, { 20, 1, 108, 100, 2, "tap 1" } } },
        // 108.1f - 100 in single precision.
        { "8.1 px starts a pan", { { 0, 1, 100, 100, 0, "" }, { 10, 1, 108.1f, 100, 1, "scroll 0 (8.099998, 0)" } } },
        { "taps 300 ms and 10 px apart count up; 500 ms later starts again",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 100, 2, "tap 1" }, { 300, 2, 110, 100, 0, "" }, { 310, 2, 110, 100, 2, "tap 2" },
                { 600, 3, 110, 100, 0, "" }, { 610, 3, 110, 100, 2, "tap 3" }, { 1100, 4, 110, 100, 0, "" }, { 1110, 4, 110, 100, 2, "tap 1" } } },
        { "a pan starting (5, 9) locks vertically",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 105, 109, 1, "scroll 0 (0, 9)" }, { 20, 1, 125, 111, 1, "scroll 1 (0, 2)" } } },
        { "equal sides at the slop lock vertically", { { 0, 1, 100, 100, 0, "" }, { 10, 1, 106, 106, 1, "scroll 0 (0, 6)" } } },
        { "a second finger is ignored",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 120, 1, "scroll 0 (0, 20)" }, { 20, 2, 300, 300, 0, "" }, { 30, 2, 300, 320, 1, "" },
                { 40, 2, 300, 320, 2, "" }, { 50, 1, 100, 125, 1, "scroll 1 (0, 5)" } } },
        { "a cancel during a pan", { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 120, 1, "scroll 0 (0, 20)" }, { 20, 1, 100, 130, 3, "scroll 3 (0, 0)" } } },
        { "a touch during a fling stops it and pans on at once",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 120, 1, "scroll 0 (0, 20)" }, { 20, 1, 100, 140, 1, "scroll 1 (0, 20)" },
                { 30, 1, 100, 160, 2, "scroll 2 (0, 20)" }, { 100, 2, 50, 50, 0, "scroll 2 (0, 0); scroll 0 (0, 0)" }, { 110, 2, 50, 52, 1, "scroll 1 (0, 2)" } } },
        { "a secondary position against the finger gives way to the event position",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 120, 1, "scroll 0 (0, 20)" }, { 20, 1, 100, 130, 1, "scroll 1 (0, 10)", Point<float> { 100, 110 } },
                { 30, 1, 100, 128, 1, "scroll 1 (0, -2)", Point<float> { 100, 140 } } } },
        { "what a secondary position ran ahead is not given back",
            { { 0, 1, 100, 100, 0, "" }, { 10, 1, 100, 120, 1, "scroll 0 (0, 20)" }, { 20, 1, 100, 130, 1, "scroll 1 (0, 15)", Point<float> { 100, 135 } },
                { 30, 1, 100, 132, 1, "scroll 1 (0, 0)" }, { 40, 1, 100, 140, 1, "scroll 1 (0, 5)" } } },
    };
    for (auto const& c : cases) {
        // One recogniser serves all touches of a case, since tap counts, the locked axis and a
        // running fling carry over between them.
        TouchGestures gestures;
        for (auto const& t : c.touches) {
            std::optional<Point<Pixels>> secondary;
            if (t.secondary)
                secondary = Point<Pixels> { px(t.secondary->x), px(t.secondary->y) };
            // Time is only what is passed in. Nothing advances the fling between touches, so its
            // own scrolls do not appear in the expected texts.
            auto events = gestures.handle_touch({ t.id, { px(t.x), px(t.y) }, secondary, t.phase }, ms(t.at_ms));
            EXPECT_EQ(describe(events), t.emitted) << c.what << " at " << t.at_ms << " ms";
        }
    }
}

// A window over a touch screen: a list of 200 rows of 20 px in a 300 px high scroller, with a
// listener that may take long presses.
struct TouchScreen : InputFixture {
    ScrollHandle list;
    // Clicks and holds share one list, so a test can check their order as well as their number.
    std::vector<std::string> heard;
    // Read when a hold arrives, so a test may set it after construction as long as it does so
    // before the touch.
    bool take_holds = false;

    TouchScreen()
    {
        open_tree([this](Window&, App&) {
            // The list is 200 px wide on a 400 px screen: a touch at x = 100 lands on it, one at x
            // = 300 beside it.
            auto rows = at(0, 0, 200, 300).id(ElementId::name(SharedString("list"))).track_scroll(list).style([](StyleRefinement& s) {
                s.overflow_y = Overflow::Scroll;
                s.display = Display::Flex;
                s.flex_direction = FlexDirection::Column;
            });
            for (int i = 0; i < 200; ++i)
                rows = std::move(rows).child(elements::div::div().style([](StyleRefinement& s) {
                    s.size = { Length::pixels(200), Length::pixels(20) };
                    // Without this the column would squeeze its 200 rows into 300 px, and there
                    // would be nothing to scroll. At full height they make 4000 px, which leaves
                    // 3700 px of scrolling.
                    s.flex_shrink = 0;
                }));
            return at(0, 0, 400, 300)
                .id(ElementId::name(SharedString("screen")))
                .on_click([this](ClickEvent const& click, Window&, App&) { heard.push_back("click " + std::to_string(std::get<ClickEvent::Mouse>(click.event).up.click_count)); })
                .child(std::move(rows))
                .child(Block { testing::sized(1, 1), std::nullopt, {}, {}, {}, [this](Bounds<Pixels>, Window& window, App&) {
                                  // The 1 by 1 block only provides a callback from which to
                                  // register. The listener does not look at the position, so it
                                  // hears a hold at (300, 100) too.
                                  window.on_mouse_event<TouchHoldEvent>([this](TouchHoldEvent const& hold, DispatchPhase phase, Window& window, App&) {
                                      if (phase != DispatchPhase::Bubble)
                                          return;
                                      // Recorded before the choice below, so a hold that is not
                                      // taken still leaves a "hold 0".
                                      heard.push_back("hold " + std::to_string(hold.phase));
                                      if (take_holds)
                                          window.prevent_default();
                                  });
                              } });
        });
    }

    void touch(std::uint64_t id, float x, float y, std::uint32_t phase) { send(TouchEvent { phase, 0, id, { px(x), px(y) }, std::nullopt, 0 }); }
};

TEST(Touch, ALongPressNobodyTakesStillEndsInATapOneTakenEndsAsAHold)
{
    TouchScreen unclaimed;
    // Two seconds is well past the 500 ms delay. The hold is offered once; as nobody takes it, no
    // later phases are sent and the lift counts as an ordinary click.
    unclaimed.touch(1, 300, 100, 0);
    unclaimed.wait(2s);
    unclaimed.touch(1, 300, 100, 2);
    EXPECT_EQ(unclaimed.heard, (std::vector<std::string> { "hold 0", "click 1" }));

    TouchScreen claimed;
    claimed.take_holds = true;
    claimed.touch(1, 300, 100, 0);
    claimed.wait(499ms);
    EXPECT_EQ(claimed.heard, std::vector<std::string> {}) << "not before the delay";
    claimed.wait(1ms);
    // 60 px is far over the slop, yet it is reported as a move of the hold and not as a pan,
    // because the hold was taken at 500 ms. The lift then ends the hold without a click.
    claimed.touch(1, 300, 160, 1);
    claimed.touch(1, 300, 160, 2);
    EXPECT_EQ(claimed.heard, (std::vector<std::string> { "hold 0", "hold 1", "hold 2" }));
    EXPECT_EQ(claimed.list.offset().y, px(0)) << "a taken hold scrolls nothing";
}

TEST(Touch, APanAndItsFlingMoveTheListByThePanPlusTheFlingsWholeDistance)
{
    TouchScreen f;
    f.touch(1, 100, 250, 0);
    // 10 px every 10 ms: 1000 px/s upwards, 200 px in all.
    for (int step = 1; step <= 20; ++step) {
        // The release speed is worked out from the times of the samples, so the clock has to move
        // before each touch. The first 10 px already pass the slop, and a starting pan scrolls its
        // whole distance, so none of the 200 px is lost.
        f.app.dispatcher->advance_clock(10ms);
        f.touch(1, 100, 250.0f - 10.0f * float(step), 1);
    }
    // Lifts where the last move ended and with no time in between, so the lift adds no distance
    // and the samples are still fresh.
    f.touch(1, 100, 50, 2);
    ASSERT_TRUE(f.with_window([](Window& window, App&) { return window.touch_gestures().fling_running(); }));
    // The limit of 400 frames is 6.4 s, well beyond the 2.3 s such a fling lasts; it only keeps
    // the test from looping forever if the fling fails to stop.
    for (int frame = 0; frame < 400 && f.with_window([](Window&window, App&) { return window.touch_gestures().fling_running(); }); ++frame)
        f.wait(16ms);
    FlingModel model;
    // About 494.5 px, so the list should end near -694.5. That is far from its end at -3700, so
    // clamping does not affect the result.
    float total = model.distance(model.duration(1000), 1000);
    EXPECT_NEAR(f.list.offset().y.value, -(200 + total), 0.5f);
}

}
}
