/*
 * Builds window options inside an app fixture and compares them field by field, then applies each
 * smoke mode to see which fields it changes. Nothing here opens a window.
 */
#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "ui/run/window_options.h"

namespace ulvo_ui::run {
namespace {

using namespace std::chrono_literals;

TEST(WindowOptions, TheAppsWindowIsNamedClassedBoundedAndCentredOnTheMainDisplay)
{
    ivra::testing::AppFixture fixture;
    // A single display of known size makes the centred position a fixed number that can be
    // compared.
    fixture.platform->set_displays({ std::make_shared<ivra::platform::Display const>(ivra::platform::Display {
        .id = 1, .bounds = { { ivra::px(0), ivra::px(0) }, { ivra::px(1920), ivra::px(1080) } } }) });
    auto options = fixture.update([](ivra::App& app) { return window_options(ulvo_platform::AppKind::UlvoTable, app, 1100, 720); });
    // Both optionals are dereferenced below, so the test must stop here if either is empty.
    ASSERT_TRUE(options.titlebar && options.titlebar->title);
    EXPECT_EQ(std::string_view(*options.titlebar->title), "UlvoTable");
    EXPECT_EQ(options.titlebar->button_position, (ivra::Point<ivra::Pixels> { ivra::px(14), ivra::px(13) }));
    EXPECT_TRUE(options.titlebar->transparent);
    EXPECT_EQ(options.app_id, "ulvo-table");
    EXPECT_EQ(options.min_size, (ivra::Size<ivra::Pixels> { ivra::px(640), ivra::px(420) }));
    EXPECT_EQ(options.inactive_frame_interval, std::optional<ivra::platform::Duration>(250ms));
    ASSERT_TRUE(options.bounds);
    EXPECT_EQ(options.bounds->state, ivra::WindowBounds::State::Windowed);
    // Centring leaves half of the spare room on each side: (1920 - 1100) / 2 = 410 and (1080 -
    // 720) / 2 = 180.
    EXPECT_EQ(options.bounds->bounds, (ivra::Bounds<ivra::Pixels> { { ivra::px(410), ivra::px(180) }, { ivra::px(1100), ivra::px(720) } }));
    EXPECT_TRUE(options.focus);
}

TEST(WindowOptions, ASmokeRunTakesNoFocusAndOneThatStaysDrawsAtFullRate)
{
    ivra::testing::AppFixture fixture;
    struct Case {
        SmokeMode smoke;
        bool focus;
        bool interval;
    };
    for (auto const& c : std::initializer_list<Case> { { SmokeMode::Off, true, true }, { SmokeMode::Ready, false, true }, { SmokeMode::Hold, false, false } }) {
        // Built afresh for each case, because apply_smoke changes the options in place and a
        // cleared interval would carry over.
        auto options = fixture.update([](ivra::App& app) { return window_options(ulvo_platform::AppKind::UlvoTable, app, 1100, 720); });
        apply_smoke(options, c.smoke);
        // The cast is needed to print the failing case, as a scoped enum has no stream output of
        // its own.
        EXPECT_EQ(options.focus, c.focus) << int(c.smoke);
        EXPECT_EQ(options.inactive_frame_interval.has_value(), c.interval) << int(c.smoke);
    }
}

}
}
