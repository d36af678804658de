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

platform::Instant ms(double value)
{
    return platform::Instant(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double, std::milli>(value)));
}

double seconds(platform::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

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
    std::vector<Case> cases = {
        { "50 px/s exactly starts", { sample(0, 0), sample(20, 1) }, 20, 50.0f },
        { "49.9 px/s does not", { sample(0, 0), sample(20, 0.998f) }, 20, std::nullopt },
        { "9000 px/s behaves as 8000", { sample(0, 0), sample(20, 180) }, 20, 8000.0f },
        { "the finger rested 41 ms before lifting", { sample(0, 0), sample(20, 100) }, 61, std::nullopt },
    };
    for (auto const& c : cases) {
        FlingState fling;
        start_fling(fling, GestureSettings {}, c.samples, true, { px(5), px(5) }, { 0, 0 }, ms(1000 + c.released_at_ms));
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
        for (int i = 2; i >= 0; --i) {
            double t = -i * h_ms / 1000;
            out.push_back(sample(-i * h_ms, float(10000 * t * t)));
        }
        return out;
    };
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
    std::vector<TouchSample> samples { sample(0, 0), sample(20, 12) };
    FlingState small;
    auto kept = start_fling(small, GestureSettings {}, samples, true, {}, { -5, 0 }, ms(1020));
    EXPECT_EQ(kept, (Point<float> { 0, 0 }));
    EXPECT_EQ(small.covered, 5.0f);
    FlingState large;
    kept = start_fling(large, GestureSettings {}, samples, true, {}, { -400, 0 }, ms(1020));
    EXPECT_EQ(kept, (Point<float> { -400, 0 })) << "more than the whole fling";
    EXPECT_EQ(large.covered, 0.0f);
    EXPECT_EQ(large.direction, (Point<float> { 1, 0 })) << "a horizontal pan flings horizontally";
}

TEST(Fling, TheSplineModelEndsExactlyAtItsTotalAndNeverGoesBack)
{
    auto const& table = fling_easing_table();
    EXPECT_EQ(table[100], 1.0f);
    EXPECT_NEAR(table[0], 0.000023f, 2e-6f);
    EXPECT_NEAR(table[50], 0.858411f, 1e-6f);
    EXPECT_NEAR(table[99], 0.99996f, 1e-5f);

    auto model = FlingModel::spline(1.0f, 0.015f);
    auto duration = model.duration(2000);
    ASSERT_GT(duration, platform::Duration::zero());
    float total = model.distance(duration, 2000);
    float last = 0;
    for (auto at = platform::Duration::zero(); at < duration; at += 16ms) {
        float now = model.distance(at, 2000);
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(model.distance(duration + 1s, 2000), total);
}

TEST(Fling, SettingsOutOfRangeFallBackToTheDefaults)
{
    GestureSettings odd;
    odd.model = FlingModel::exponential(1.2f);
    odd.pan_slop = -3;
    auto checked = TouchGestures(odd).settings();
    EXPECT_EQ(checked.model.first, 0.998f);
    EXPECT_EQ(checked.pan_slop, 8.0f);
    odd.model = FlingModel::spline(0, 1);
    EXPECT_EQ(TouchGestures(odd).settings().model.kind, FlingModel::Kind::Exponential);
}

}
}
