#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"
#include "ui/settings/current.h"
#include "ui/theme/theme.h"

namespace ulvo_ui::theme {
namespace {

using ulvo_ivra_component::theme::Theme;

TEST(Theme, TheVariableOverridesTheSettingOnlyWithOneOfItsThreeWords)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    struct Case {
        std::optional<std::string> value;
        Appearance setting;
        Appearance taken;
        bool warned;
    };
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, Appearance::Dark, Appearance::Dark, false },
             { "light", Appearance::Dark, Appearance::Light, false },
             { "dark", Appearance::System, Appearance::Dark, false },
             { "system", Appearance::Light, Appearance::System, false },
             { "Dark", Appearance::Light, Appearance::Light, true },
             { " dark", Appearance::System, Appearance::System, true },
             { "", Appearance::Dark, Appearance::Dark, true },
         }) {
        base::testing::ScopedEnv variable("ULVO_APPEARANCE", c.value);
        ulvo_platform::settings::Shared settings;
        settings.appearance = c.setting;
        ivra::testing::take_logs();
        EXPECT_EQ(appearance_from_env(settings), c.taken) << c.value.value_or("(unset)");
        auto logs = ivra::testing::take_logs();
        if (c.warned)
            EXPECT_EQ(logs, std::vector<std::string> { "WARN ulvo_ui::theme: theme: ULVO_APPEARANCE=" + *c.value + " is not system, light or dark, ignored" });
        else
            EXPECT_TRUE(logs.empty()) << c.value.value_or("(unset)");
    }
}

// The desktop's light, vibrant light, dark and vibrant dark.
TEST(Theme, TheSystemsAppearanceIsDarkForItsTwoDarkOnes)
{
    for (std::uint8_t system : { 0, 1, 2, 3 }) {
        EXPECT_EQ(mode_for(Appearance::System, system), system >= 2 ? Mode::Dark : Mode::Light) << int(system);
        EXPECT_EQ(mode_for(Appearance::Light, system), Mode::Light) << int(system);
        EXPECT_EQ(mode_for(Appearance::Dark, system), Mode::Dark) << int(system);
    }
}

// Opened light, the window turns dark on the desktop and back: the theme follows while the
// appearance is the system's, and stays with an appearance asked for.
TEST(Theme, FollowsTheWindowsAppearanceUnlessOneIsAskedFor)
{
    struct Case {
        std::optional<std::string> value;
        std::vector<Mode> modes;
    };
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, { Mode::Light, Mode::Dark, Mode::Dark, Mode::Light } },
             { "light", { Mode::Light, Mode::Light, Mode::Light, Mode::Light } },
             { "dark", { Mode::Dark, Mode::Dark, Mode::Dark, Mode::Dark } },
         }) {
        base::testing::ScopedEnv variable("ULVO_APPEARANCE", c.value);
        ivra::testing::WindowFixture fixture;
        auto [handle, view] = fixture.open();
        fixture.update([](ivra::App& app) {
            app.set_global(settings::Current {});
            init_theme(app);
        });
        std::optional<ivra::Subscription> following;
        (void)fixture.app.cell->borrow_mut()->update_window(handle.id(), [&](ivra::Window& window, ivra::App&) { following = follow_window_appearance(window); });
        std::vector<Mode> seen { fixture.update([](ivra::App& app) { return app.global<Theme>().mode; }) };
        for (std::uint8_t appearance : { 2, 3, 0 }) {
            fixture.platform_window().simulate_appearance(appearance);
            fixture.app.dispatcher->run_until_parked();
            seen.push_back(fixture.update([](ivra::App& app) { return app.global<Theme>().mode; }));
        }
        EXPECT_EQ(seen, c.modes) << c.value.value_or("(unset)");
        // Unsubscribed, the theme no longer follows.
        following.reset();
        fixture.platform_window().simulate_appearance(2);
        fixture.app.dispatcher->run_until_parked();
        EXPECT_EQ(fixture.update([](ivra::App& app) { return app.global<Theme>().mode; }), c.modes.back()) << c.value.value_or("(unset)");
    }
}

}
}
