/*
 * Checks the theme global through an app fixture whose dispatcher clock the tests move by hand, so
 * each crossfade step lands on a known millisecond. A test changes the theme inside update, then
 * run_for advances the clock and records the palettes that the spawned task writes. Expected
 * blends are computed with eased and compared exactly, so its arithmetic has to round as the
 * task's does. The shadow and contrast tests need no app, because that code works from plain
 * values.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"

namespace ulvo_ivra_component::theme {
namespace {

using namespace std::chrono_literals;
using ivra::App;

struct ThemeFixture : ivra::testing::AppFixture {
    ThemeFixture()
    {
        // The other tests read and change this global, so it has to be set before any of them
        // calls theme() or a setter.
        update([](App& app) { Theme::init(app); });
        dispatcher->run_until_parked();
    }
    Theme const& theme()
    {
        // The reference leads into the app's own global and shows later changes; a caller that
        // needs an earlier palette has to copy it, as run_for does.
        return update([](App& app) -> Theme const& { return app.global<Theme>(); });
    }
    // Moves the clock one millisecond at a time; returns the times (ms after now) at which the
    // palette changed, with the palette written then. Every step of these tests changes it.
    struct Step {
        int at;
        Palette palette;
    };
    std::vector<Step> run_for(int ms)
    {
        std::vector<Step> steps;
        // The task a switch spawned starts before the clock moves, as it does between two events.
        dispatcher->run_until_parked();
        Palette last = theme().palette;
        // The task arms its next timer only after a step has run, and reads the clock at that
        // moment. A larger stride could merge steps and blur the recorded times.
        for (int i = 1; i <= ms; ++i) {
            dispatcher->advance_clock(1ms);
            dispatcher->run_until_parked();
            if (!(theme().palette == last)) {
                last = theme().palette;
                steps.push_back({ i, last });
            }
        }
        return steps;
    }
};

float eased(float elapsed_ms, float duration_ms)
{
    // Both values go through seconds, as in crossfade_task, because the results are compared for
    // equality. For whole milliseconds below one second the two routes divide exact floats and
    // round alike: 8 / 1000 and 8000000 / 1e9 give the same 0.008.
    return motion::ease_in_out_cubic(std::min(elapsed_ms / 1000.0f / (duration_ms / 1000.0f), 1.0f));
}

TEST(Theme, StartsLightWithTheDocumentedDefaults)
{
    ThemeFixture fx;
    auto const& t = fx.theme();
    EXPECT_EQ(t.mode, Mode::Light);
    EXPECT_EQ(t.revision, 0u);
    EXPECT_EQ(t.palette, palette::light(false));
    EXPECT_FALSE(t.overrides[0] || t.overrides[1]);
    EXPECT_EQ(t.ui_font.view(), "Inter");
    EXPECT_EQ(t.mono_font.view(), "JetBrains Mono");
    EXPECT_EQ(t.radius_scale, 1.0f);
    EXPECT_EQ(t.text_scale, 1.0f);
    EXPECT_EQ(t.density, 1);
    EXPECT_EQ(t.platform_style, 2);
    EXPECT_FALSE(t.high_contrast || t.alternative_colors || t.reduce_motion);
}

TEST(Theme, ACrossfadeStepsEvery8MsAlongTheEasedLerpAndEndsOnTheTargetExactly)
{
    ThemeFixture fx;
    // Lines logged so far are taken and dropped, so the comparison below sees the switch's line
    // alone.
    ASSERT_TRUE(ivra::testing::capture_logs());
    (void)ivra::testing::take_logs();
    fx.update([](App& app) { Theme::set_mode(Mode::Dark, app); });
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "INFO ulvo_ivra_component::theme: theme: mode -> Dark" });
    // set_mode has already changed the mode and the revision; the palette waits for the task's
    // first 8 ms timer.
    EXPECT_EQ(fx.theme().palette, palette::light(false)) << "nothing changes before the first step";

    auto steps = fx.run_for(400);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().at, 8);
    // 280 / 8 gives 35 steps, the last one with t at 1.
    EXPECT_NEAR(static_cast<double>(steps.size()), 35.0, 1.0);
    for (auto const& step : steps)
        EXPECT_EQ(step.palette, Palette::lerp(palette::light(false), palette::dark(false), eased(float(step.at), 280))) << step.at;
    EXPECT_EQ(steps.back().palette, palette::dark(false));
    EXPECT_LE(steps.back().at, 288);
    // A task that had not returned would have armed another timer.
    EXPECT_EQ(fx.dispatcher->pending_timer_count(), 0u) << "the task ended";
}

TEST(Theme, ASecondSwitchWithin100MsSupersedesTheFirstFromThePartlyBlendedPalette)
{
    ThemeFixture fx;
    fx.update([](App& app) { Theme::set_mode(Mode::Dark, app); });
    // 50 ms hold six steps, at 8, 16 and so on to 48.
    auto first = fx.run_for(50);
    ASSERT_FALSE(first.empty());
    Palette blended = first.back().palette;
    EXPECT_EQ(first.back().at, 48);

    fx.update([](App& app) { Theme::set_mode(Mode::Light, app); });
    auto second = fx.run_for(400);
    ASSERT_FALSE(second.empty());
    // The first task wakes at 56 ms and writes nothing; the second steps at 58 ms, 8 ms after it began.
    EXPECT_EQ(second.front().at, 8);
    // refresh starts from the palette in force, so the blend begins at the partly dark colours and
    // not at the full dark palette.
    EXPECT_EQ(second.front().palette, Palette::lerp(blended, palette::light(false), eased(8, 280)));
    EXPECT_EQ(second.back().palette, palette::light(false));
    // The new fade takes the whole 280 ms again, not what was left of the first.
    EXPECT_NEAR(static_cast<double>(second.size()), 35.0, 1.0);
}

TEST(Theme, ASwitchToTheModeInForceStillFadesForTheFullTimeBetweenEqualPalettes)
{
    ThemeFixture fx;
    fx.update([](App& app) { Theme::set_mode(Mode::Light, app); });
    // refresh does not compare the old mode with the new one, so the revision rises here too.
    EXPECT_EQ(fx.theme().revision, 1u);
    // Blending equal colours may move their last float bits, never a drawn 8-bit channel.
    auto drawn = [](Palette const& p) {
        std::vector<long> bytes;
        for (auto slot : p.slots()) {
            auto c = slot.to_rgba();
            for (float v : { c.r, c.g, c.b, c.a })
                bytes.push_back(std::lround(v * 255));
        }
        return bytes;
    };
    // The last step inside 270 ms is the 33rd, at 264, and the next is due at 272. That leaves a
    // timer pending now, and 30 ms more carry the clock past the final step at 280.
    for (auto const& step : fx.run_for(270))
        EXPECT_EQ(drawn(step.palette), drawn(palette::light(false))) << "nothing visible changes at " << step.at << " ms";
    EXPECT_GT(fx.dispatcher->pending_timer_count(), 0u) << "the crossfade still runs";
    (void)fx.run_for(30);
    EXPECT_EQ(fx.dispatcher->pending_timer_count(), 0u) << "and ends after 280 ms";
    EXPECT_EQ(fx.theme().palette, palette::light(false)) << "on the target bit for bit";

    // Reduced motion is a flag and a redraw, no crossfade.
    fx.update([](App& app) { Theme::set_reduce_motion(true, app); });
    EXPECT_EQ(fx.theme().revision, 1u);
    EXPECT_EQ(fx.dispatcher->pending_timer_count(), 0u);
}

TEST(Theme, ASwitchAtOnceJumpsAndEndsTheRunningCrossfade)
{
    ThemeFixture fx;
    fx.update([](App& app) { Theme::set_mode(Mode::Dark, app); });
    (void)fx.run_for(100);
    auto revision = fx.theme().revision;
    fx.update([](App& app) { Theme::set_mode_at_once(Mode::Light, app); });
    EXPECT_EQ(fx.theme().palette, palette::light(false));
    EXPECT_EQ(fx.theme().revision, revision + 1);
    // The old task wakes once more, 104 ms after its start, finds a newer revision and returns
    // without writing.
    EXPECT_TRUE(fx.run_for(400).empty()) << "the old task stores nothing more";
}

TEST(Theme, ReducedMotionJumpsAtTheFirstStep)
{
    ThemeFixture fx;
    fx.update([](App& app) { Theme::set_reduce_motion(true, app); });
    fx.update([](App& app) { Theme::set_mode(Mode::Dark, app); });
    // The fade lasts 1 ms but the first timer takes 8, so t is 8 clamped to 1 and a single write
    // reaches the target.
    auto steps = fx.run_for(100);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].at, 8);
    EXPECT_EQ(steps[0].palette, palette::dark(false));
}

TEST(Theme, OverridesAndFlagsChooseTheTarget)
{
    ThemeFixture fx;
    ASSERT_TRUE(ivra::testing::capture_logs());
    (void)ivra::testing::take_logs();
    // One changed colour is enough to tell the override from the built-in palettes.
    Palette owner = palette::light(false);
    owner.bg = from_rgb(0x123456);
    fx.update([&](App& app) { Theme::set_palette(Mode::Dark, owner, app); });
    (void)fx.run_for(300);
    EXPECT_EQ(fx.theme().palette, palette::light(false)) << "an override of the other mode waits for its switch";
    fx.update([](App& app) { Theme::set_mode_at_once(Mode::Dark, app); });
    EXPECT_EQ(fx.theme().palette, owner);
    // An empty optional removes the override. This goes through refresh and fades, so the 280 ms
    // have to pass before the comparison.
    fx.update([](App& app) { Theme::set_palette(Mode::Dark, std::nullopt, app); });
    (void)fx.run_for(300);
    EXPECT_EQ(fx.theme().palette, palette::dark(false));
    EXPECT_EQ(ivra::testing::take_logs(), (std::vector<std::string> {
                                              "INFO ulvo_ivra_component::theme: theme: Dark palette -> the owner's",
                                              "INFO ulvo_ivra_component::theme: theme: mode -> Dark, at once",
                                              "INFO ulvo_ivra_component::theme: theme: Dark palette -> Ulvo's",
                                          }));

    // Writing the flags leaves the palette alone; the switch at once recomputes it, though the
    // mode is already Dark. The override had to be gone by now, since a present one is returned
    // without looking at either flag.
    fx.update([](App& app) {
        auto& t = app.global_mut<Theme>();
        t.high_contrast = true;
        t.alternative_colors = true;
        Theme::set_mode_at_once(Mode::Dark, app);
    });
    Palette expected = palette::dark(true);
    set_categorical_colors(expected, palette::alternative_categorical(true));
    EXPECT_EQ(fx.theme().palette, expected);
}

TEST(Theme, ElevationShadowsFollowTheModeAndLevel)
{
    Theme t;
    auto zero = t.elevation_shadows(0);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].offset.y.value, 1.0f);
    EXPECT_EQ(zero[0].blur_radius.value, 2.0f);
    EXPECT_EQ(zero[0].color, t.palette.shadow.with_alpha(0.06f));
    // The mode picks the table column and the palette gives the shadow colour, so both are set
    // here by hand.
    t.mode = Mode::Dark;
    t.palette = palette::dark(false);
    // Levels above 2 share the highest entry, so 7 reads the same row as 2.
    auto high = t.elevation_shadows(7);
    ASSERT_EQ(high.size(), 2u);
    EXPECT_EQ(high[1].offset.y.value, 20.0f);
    EXPECT_EQ(high[1].blur_radius.value, 48.0f);
    EXPECT_EQ(high[1].color.a, 0.55f);
    EXPECT_EQ(high[0].spread_radius.value, 0.0f);
    EXPECT_FALSE(high[0].inset);
}

TEST(ContrastRatio, GivesTheWcagRatioInEitherOrder)
{
    using ivra::Hsla;
    // White has luminance 1 and black 0, which gives 1.05 / 0.05 = 21.
    EXPECT_FLOAT_EQ(contrast_ratio(Hsla::white(), Hsla::black()), 21.0f);
    EXPECT_FLOAT_EQ(contrast_ratio(Hsla::black(), Hsla::white()), 21.0f);
    EXPECT_FLOAT_EQ(contrast_ratio(from_rgb(0x3772BB), from_rgb(0x3772BB)), 1.0f);
    // 0x76 is 118 / 255, about 0.463, and linearises to about 0.181; 1.05 / 0.231 is then about
    // 4.54.
    EXPECT_NEAR(contrast_ratio(from_rgb(0x767676), Hsla::white()), 4.54f, 0.005f);
    EXPECT_FLOAT_EQ(contrast_ratio(from_rgba(0x76767600), Hsla::white()), contrast_ratio(from_rgb(0x767676), Hsla::white())) << "alpha is ignored";
}

TEST(MotionDuration, IsExactlyOneMillisecondUnderReducedMotion)
{
    ThemeFixture fx;
    fx.update([](App& app) {
        EXPECT_EQ(motion::duration(200ms, app), 200ms);
        Theme::set_reduce_motion(true, app);
        EXPECT_EQ(motion::duration(200ms, app), 1ms);
        // A zero duration becomes 1 ms as well, so the flag replaces the given value and does not
        // merely cap it.
        EXPECT_EQ(motion::duration(0ms, app), 1ms);
    });
}

}
}
