/*
 * Turns the settings, the environment, the loaded Omarchy theme and the desktop's appearance into
 * one mode and at most one palette override. init_theme stores these inputs as app globals and
 * calls apply_theme, which reads just the globals and the desktop, so it can run again after a
 * change to either. The Theme global has to exist before apply_theme, because set_override and
 * switch_to read it without asking. After the start, desktop changes arrive through the observer
 * of follow_system_appearance.
 */
#include "ui/theme/theme.h"

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "platform/accessibility/motion.h"
#include "platform/env/env.h"
#include "platform/storage/folders.h"
#include "ui/settings/current.h"
#include "ui/theme/omarchy_watch.h"

namespace ulvo_ui::theme {

namespace {

constexpr char const* TARGET = "ulvo_ui::theme";

using ulvo_ivra_component::theme::Palette;
using ulvo_ivra_component::theme::Theme;

// A copy, so the caller keeps no reference into the app's globals; defaults when no settings were
// stored yet.
ulvo_platform::settings::Shared settings_in_force(ivra::App& app)
{
    return app.has_global<settings::Current>() ? settings::current(app).shared : ulvo_platform::settings::Shared {};
}

// Stores an override only when it differs, so that a re-apply of the same theme neither logs nor
// fades.
void set_override(Mode mode, std::optional<Palette> const& palette, ivra::App& app)
{
    if (app.global<Theme>().overrides[static_cast<std::size_t>(mode)] != palette)
        Theme::set_palette(mode, palette, app);
}

// The direct path sets the mode even if it is unchanged, while the crossfading one skips it, so
// repeated desktop notices start no new fade.
void switch_to(Mode mode, bool at_once, ivra::App& app)
{
    if (at_once)
        Theme::set_mode_at_once(mode, app);
    else if (app.global<Theme>().mode != mode)
        Theme::set_mode(mode, app);
}

}

ThemeSettings appearance_from_env(ulvo_platform::settings::Shared const& settings)
{
    // Starts from the settings, so an unset or refused variable leaves its field as it was.
    ThemeSettings out { settings.omarchy_sync, settings.appearance };
    if (auto value = ulvo_platform::env::text_var("ULVO_APPEARANCE")) {
        if (*value == "system")
            out.appearance = Appearance::System;
        else if (*value == "light")
            out.appearance = Appearance::Light;
        else if (*value == "dark")
            out.appearance = Appearance::Dark;
        else
            LOG_WARN(TARGET, "theme: ULVO_APPEARANCE={} is not system, light or dark, ignored", *value);
    }
    // Tests whether there is a value, not what it is: "0" is present and switches following off.
    if (auto follow = ulvo_platform::env::flag_var("ULVO_OMARCHY_SYNC"))
        out.follow_omarchy = *follow;
    return out;
}

void init_theme(ivra::App& app)
{
    // Comes before the motion, which is handed to the theme only when the global exists.
    if (!app.has_global<Theme>())
        Theme::init(app);
    apply_motion(app);
    app.set_global(appearance_from_env(settings_in_force(app)));
    // Stored before the watch starts; later it would wipe out a theme the watch had already
    // loaded.
    app.set_global(OmarchyState {});
    if (auto folder = ulvo_platform::storage::omarchy_theme_dir())
        watch::start_watch(*folder, app);
    else
        LOG_INFO(TARGET, "theme: no Omarchy on this machine");
    apply_theme(app, true);
}

void apply_theme(ivra::App& app, bool at_once)
{
    auto settings = app.has_global<ThemeSettings>() ? app.global<ThemeSettings>() : ThemeSettings {};
    // Points into the OmarchyState global, which must not be replaced while this function runs.
    auto const* omarchy = app.has_global<OmarchyState>() && app.global<OmarchyState>().theme ? &*app.global<OmarchyState>().theme : nullptr;
    if (omarchy && settings.appearance == Appearance::System && settings.follow_omarchy) {
        auto mode = omarchy->dark ? Mode::Dark : Mode::Light;
        auto other = omarchy->dark ? Mode::Light : Mode::Dark;
        auto name = omarchy->name.value_or("unnamed");
        // The overrides go in before the mode, so the switch already finds the palette it leads
        // to.
        set_override(mode, omarchy->palette, app);
        set_override(other, std::nullopt, app);
        switch_to(mode, at_once, app);
        LOG_INFO(TARGET, "theme: omarchy {} applied, {}", name, mode);
        return;
    }
    set_override(Mode::Light, std::nullopt, app);
    set_override(Mode::Dark, std::nullopt, app);
    Mode mode = Mode::Light;
    switch (settings.appearance) {
    case Appearance::Light:
        break;
    case Appearance::Dark:
        mode = Mode::Dark;
        break;
    case Appearance::System: {
        // 2 and 3 are the dark values; any other counts as light.
        auto desktop = app.window_appearance();
        mode = desktop == 2 || desktop == 3 ? Mode::Dark : Mode::Light;
        break;
    }
    }
    switch_to(mode, at_once, app);
}

void apply_motion(ivra::App& app, bool reduce)
{
    app.set_reduce_motion(reduce);
    if (app.has_global<Theme>())
        Theme::set_reduce_motion(reduce, app);
    app.refresh_windows();
    LOG_INFO(TARGET, "theme: reduced motion {}", reduce ? "on" : "off");
}

void apply_motion(ivra::App& app)
{
    auto motion = settings_in_force(app).motion;
    bool reduce = ulvo_platform::accessibility::reduce_motion(motion);
    // Keeps the answer together with the setting it was worked out from.
    app.set_global(settings::MotionAnswer { motion, reduce });
    apply_motion(app, reduce);
}

void follow_system_appearance(ivra::Window& window)
{
    window
        .observe_window_appearance([](ivra::Window&, ivra::App& app) {
            apply_theme(app, false);
            // True keeps the observer registered for the next change.
            return true;
        })
        .detach();
}

}
