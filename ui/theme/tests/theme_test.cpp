/*
 * Runs the theme code in a window fixture and checks the mode, the palettes and the exact log
 * lines that come out of it. The inputs are scoped environment variables, app globals and a
 * simulated desktop appearance, so the machine running the tests has no say in the cases. Log
 * checks compare whole lists, in order; the log is therefore drained just before the step under
 * test, and one extra or missing line is a failure. Values are copied out of the app inside an
 * update call and compared outside it.
 */
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/theme/palette.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"
#include "ui/settings/current.h"
#include "ui/theme/theme.h"

namespace ulvo_ui::theme {
namespace {

using ulvo_ivra_component::theme::Palette;
using ulvo_ivra_component::theme::Theme;

// Empties the captured log and keeps the lines of the two theme targets. Lines of other targets
// are taken and dropped as well, so a second call sees just what was logged since.
std::vector<std::string> theme_lines()
{
    std::vector<std::string> out;
    for (auto& line : ivra::testing::take_logs())
        if (line.find("ulvo_ui::theme:") != std::string::npos || line.find("ulvo_ivra_component::theme:") != std::string::npos)
            out.push_back(line);
    return out;
}

// Each variable overrides its own field and leaves the other to the setting: "light" over a Dark
// setting with sync off gives Light, sync still off. The match is exact in case and spaces, so
// "Dark" and " dark" fall back to the setting with a warning.
TEST(AppearanceFromEnv, TheVariablesOverrideTheSettingsOnlyWithTheirExactWords)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // A nullopt variable is unset, not empty. The expected ThemeSettings lists the follow switch
    // first and the appearance second, the other way round from the two setting fields before it.
    struct Case {
        std::optional<std::string> appearance;
        std::optional<std::string> sync;
        Appearance setting;
        bool setting_sync;
        ThemeSettings taken;
        std::vector<std::string> logged;
    };
    // The whole expected line, level and target included. The refused value is quoted as it was
    // given, so " dark" keeps its leading space after the equals sign.
    auto warned = [](std::string value) { return "WARN ulvo_ui::theme: theme: ULVO_APPEARANCE=" + value + " is not system, light or dark, ignored"; };
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, std::nullopt, Appearance::Dark, true, { true, Appearance::Dark }, {} },
             { "light", std::nullopt, Appearance::Dark, false, { false, Appearance::Light }, {} },
             { "dark", std::nullopt, Appearance::System, true, { true, Appearance::Dark }, {} },
             { "system", std::nullopt, Appearance::Light, true, { true, Appearance::System }, {} },
             { "Dark", std::nullopt, Appearance::Light, true, { true, Appearance::Light }, { warned("Dark") } },
             { " dark", std::nullopt, Appearance::System, true, { true, Appearance::System }, { warned(" dark") } },
             { std::nullopt, "0", Appearance::System, true, { false, Appearance::System }, {} },
             { std::nullopt, "1", Appearance::System, false, { true, Appearance::System }, {} },
             { std::nullopt, "yes", Appearance::System, false, { false, Appearance::System },
                 { "WARN ulvo_platform::env: env: ULVO_OMARCHY_SYNC=yes is not 0 or 1, ignored" } },
         }) {
        // Both variables are set or unset for every row, so neither the previous row nor the
        // tester's own environment can decide this one.
        base::testing::ScopedEnv appearance("ULVO_APPEARANCE", c.appearance);
        base::testing::ScopedEnv sync("ULVO_OMARCHY_SYNC", c.sync);
        ulvo_platform::settings::Shared settings;
        settings.appearance = c.setting;
        settings.omarchy_sync = c.setting_sync;
        // Without this, lines from the fixture's past or an earlier row would fail the comparison
        // of the whole list below.
        ivra::testing::take_logs();
        auto what = c.appearance.value_or("(unset)") + " / " + c.sync.value_or("(unset)");
        EXPECT_EQ(appearance_from_env(settings), c.taken) << what;
        // For the rows with an empty list this also proves that an accepted or unset variable logs
        // nothing.
        EXPECT_EQ(ivra::testing::take_logs(), c.logged) << what;
    }
}

// An Omarchy palette told apart from both built-in ones by its background.
Palette omarchy_palette(bool dark)
{
    // Starts from the built-in palette of the same brightness and changes the background alone, so
    // a comparison with the built-in one fails on that single colour.
    auto palette = dark ? ulvo_ivra_component::theme::palette::dark(false) : ulvo_ivra_component::theme::palette::light(false);
    palette.bg = ulvo_ivra_component::theme::from_rgb(dark ? 0x1a1b26 : 0xeff1f5);
    return palette;
}

// What one combination left behind, copied out because the theme is reached through the app
// reference of the update call. The overrides are indexed by the mode's number, 0 for Light and 1
// for Dark.
struct Resolved {
    Mode mode;
    std::array<std::optional<Palette>, 2> overrides;
    std::vector<std::string> logged;
};

// Goes through 3 settings, 2 switches, 3 loaded themes and 4 desktop values, 72 combinations. The
// Omarchy theme decides in 8 of them: setting System, follow on, a theme loaded, whatever the
// desktop says.
TEST(ApplyTheme, TheSettingTheFollowSwitchTheLoadedThemeAndTheDesktopDecideModeAndPalettes)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    base::testing::ScopedEnv appearance("ULVO_APPEARANCE", std::nullopt);
    enum class Loaded { None,
        Dark,
        Light };
    for (auto setting : { Appearance::System, Appearance::Light, Appearance::Dark })
        for (bool follow : { true, false })
            for (auto loaded : { Loaded::None, Loaded::Dark, Loaded::Light })
                for (std::uint8_t desktop : { 0, 1, 2, 3 }) {
                    // A new fixture for each combination, so no mode or override is carried over
                    // from the one before.
                    ivra::testing::WindowFixture fx;
                    fx.app.platform->set_window_appearance(desktop);
                    auto resolved = fx.update([&](ivra::App& app) {
                        Theme::init(app);
                        // Both overrides start set, so that a clear shows.
                        app.global_mut<Theme>().overrides = { omarchy_palette(false), omarchy_palette(true) };
                        // Stored directly instead of through appearance_from_env, so the settings
                        // under test are exactly these two loop values.
                        app.set_global(ThemeSettings { follow, setting });
                        OmarchyState state;
                        if (loaded == Loaded::Dark)
                            state.theme = OmarchyTheme { omarchy_palette(true), true, "Tokyo Night", {} };
                        else if (loaded == Loaded::Light)
                            state.theme = OmarchyTheme { omarchy_palette(false), false, std::nullopt, {} };
                        app.set_global(std::move(state));
                        // Drops whatever the set-up logged; the lists below hold the lines of
                        // apply_theme alone.
                        ivra::testing::take_logs();
                        // With at_once the mode is set even when it is already the right one,
                        // which is why a mode line is expected in every combination.
                        apply_theme(app, true);
                        auto const& theme = app.global<Theme>();
                        return Resolved { theme.mode, theme.overrides, theme_lines() };
                    });
                    auto what = fmt::format("setting {} follow {} loaded {} desktop {}", int(setting), follow, int(loaded), desktop);
                    // The desktop is left out on purpose: a dark Omarchy theme on a light desktop
                    // still gives Dark.
                    bool omarchy = loaded != Loaded::None && follow && setting == Appearance::System;
                    if (omarchy) {
                        bool dark = loaded == Loaded::Dark;
                        auto mode = dark ? Mode::Dark : Mode::Light;
                        EXPECT_EQ(resolved.mode, mode) << what;
                        EXPECT_EQ(resolved.overrides[static_cast<std::size_t>(mode)], omarchy_palette(dark)) << what;
                        EXPECT_FALSE(resolved.overrides[1 - static_cast<std::size_t>(mode)]) << what;
                        // With the dark theme loaded, the Dark override already equals the theme's
                        // palette and is not stored again, so no Dark palette line appears. The
                        // Light one is cleared and logs, then come the mode and the closing line
                        // with the name, or "unnamed" when the theme has none.
                        std::vector<std::string> lines {
                            dark ? "INFO ulvo_ivra_component::theme: theme: Light palette -> Ulvo's" : "INFO ulvo_ivra_component::theme: theme: Dark palette -> Ulvo's",
                            dark ? "INFO ulvo_ivra_component::theme: theme: mode -> Dark, at once" : "INFO ulvo_ivra_component::theme: theme: mode -> Light, at once",
                            dark ? "INFO ulvo_ui::theme: theme: omarchy Tokyo Night applied, Dark" : "INFO ulvo_ui::theme: theme: omarchy unnamed applied, Light",
                        };
                        EXPECT_EQ(resolved.logged, lines) << what;
                        continue;
                    }
                    // A Light or Dark setting wins over the desktop. Under System the desktop
                    // values 0 and 1 mean light, 2 and 3 dark.
                    auto mode = setting == Appearance::Light ? Mode::Light
                        : setting == Appearance::Dark        ? Mode::Dark
                        : desktop >= 2                       ? Mode::Dark
                                                             : Mode::Light;
                    EXPECT_EQ(resolved.mode, mode) << what;
                    EXPECT_FALSE(resolved.overrides[0]) << what;
                    EXPECT_FALSE(resolved.overrides[1]) << what;
                    // Both overrides were set beforehand, so both clears log, Light before Dark
                    // and both before the mode.
                    std::vector<std::string> lines {
                        "INFO ulvo_ivra_component::theme: theme: Light palette -> Ulvo's",
                        "INFO ulvo_ivra_component::theme: theme: Dark palette -> Ulvo's",
                        fmt::format("INFO ulvo_ivra_component::theme: theme: mode -> {}, at once", mode),
                    };
                    EXPECT_EQ(resolved.logged, lines) << what;
                }
}

// The desktop turns dark while the window is open: the main window's observer re-applies the theme
// once, crossfading; a change back does so again.
TEST(FollowSystemAppearance, ADesktopChangeReappliesTheThemeOnceWithTheCrossfade)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    base::testing::ScopedEnv appearance("ULVO_APPEARANCE", std::nullopt);
    // Motion must not be reduced here, as the checks below need a crossfade in progress.
    base::testing::ScopedEnv motion("ULVO_REDUCE_MOTION", "0");
    base::testing::ScopedEnv omarchy("ULVO_OMARCHY_DIR", std::nullopt);
    // An empty home folder and no ULVO_OMARCHY_DIR keep an Omarchy theme of the tester's machine
    // out, which would otherwise decide the mode in place of the desktop. The folder is declared
    // before the variable that points at it, so it is destroyed after it.
    base::testing::TempDir home;
    base::testing::ScopedEnv home_var("HOME", home.path().string());
    ivra::testing::WindowFixture fx;
    auto [handle, view] = fx.open();
    fx.update([](ivra::App& app) {
        app.set_global(settings::Current {});
        init_theme(app);
    });
    (void)fx.app.cell->borrow_mut()->update_window(handle.id(), [&](ivra::Window& window, ivra::App&) { follow_system_appearance(window); });
    ivra::testing::take_logs();
    // Dark first, then light, so that each step changes the mode; on the crossfading path an
    // unchanged mode is skipped and would log nothing.
    for (std::uint8_t desktop : { 2, 0 }) {
        // Both have to be told: the window's change sets off the observer, while apply_theme reads
        // the value from the app.
        fx.app.platform->set_window_appearance(desktop);
        fx.platform_window().simulate_appearance(desktop);
        fx.app.dispatcher->run_until_parked();
        auto mode = desktop == 2 ? Mode::Dark : Mode::Light;
        // No ", at once" at the end, which tells the crossfade from a direct switch. No palette
        // lines either, since both overrides are already empty and clearing them again stores
        // nothing.
        std::vector<std::string> lines { fmt::format("INFO ulvo_ivra_component::theme: theme: mode -> {}", mode) };
        EXPECT_EQ(theme_lines(), lines) << int(desktop);
        // The crossfade steps the palette toward the mode's over its 280 ms.
        EXPECT_NE(fx.update([](ivra::App& app) { return app.global<Theme>().palette; }), fx.update([](ivra::App& app) { return app.global<Theme>().target_palette(); }));
        // One step more than the crossfade's length, so that its last step falls due as well.
        fx.app.dispatcher->advance_clock(Theme::CROSSFADE + Theme::CROSSFADE_STEP);
        fx.app.dispatcher->run_until_parked();
        EXPECT_EQ(fx.update([](ivra::App& app) { return app.global<Theme>().palette; }), fx.update([](ivra::App& app) { return app.global<Theme>().target_palette(); }));
        EXPECT_EQ(fx.update([](ivra::App& app) { return app.global<Theme>().mode; }), mode);
    }
}

// The environment asks for dark and for reduced motion, and the empty home folder leaves no
// Omarchy theme to find.
TEST(InitTheme, DecidesMotionAndAppearanceAndSaysWhenThereIsNoOmarchy)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    base::testing::ScopedEnv appearance("ULVO_APPEARANCE", "dark");
    base::testing::ScopedEnv motion("ULVO_REDUCE_MOTION", "1");
    base::testing::ScopedEnv omarchy("ULVO_OMARCHY_DIR", std::nullopt);
    base::testing::TempDir home;
    base::testing::ScopedEnv home_var("HOME", home.path().string());
    ivra::testing::WindowFixture fx;
    auto state = fx.update([](ivra::App& app) {
        app.set_global(settings::Current {});
        ivra::testing::take_logs();
        init_theme(app);
        auto const& theme = app.global<Theme>();
        // The palette is compared without moving the clock, so a start that faded in would fail
        // here.
        return std::tuple { theme.mode, theme.reduce_motion, theme.palette == ulvo_ivra_component::theme::palette::dark(false), app.global<OmarchyState>().theme.has_value() };
    });
    EXPECT_EQ(state, std::tuple(Mode::Dark, true, true, false));
    auto lines = theme_lines();
    // The order is that of the steps in init_theme: motion, the search for the Omarchy folder,
    // then the mode. The overrides start empty, so there are no palette lines.
    EXPECT_EQ(lines, (std::vector<std::string> { "INFO ulvo_ui::theme: theme: reduced motion on", "INFO ulvo_ui::theme: theme: no Omarchy on this machine", "INFO ulvo_ivra_component::theme: theme: mode -> Dark, at once" }));
}

}
}
