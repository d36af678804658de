#include "ui/theme/theme.h"

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "platform/env/env.h"
#include "ui/settings/current.h"

namespace ulvo_ui::theme {

namespace {

constexpr char const* TARGET = "ulvo_ui::theme";

}

Appearance appearance_from_env(ulvo_platform::settings::Shared const& settings)
{
    auto value = ulvo_platform::env::text_var("ULVO_APPEARANCE");
    if (!value)
        return settings.appearance;
    if (*value == "system")
        return Appearance::System;
    if (*value == "light")
        return Appearance::Light;
    if (*value == "dark")
        return Appearance::Dark;
    LOG_WARN(TARGET, "theme: ULVO_APPEARANCE={} is not system, light or dark, ignored", *value);
    return settings.appearance;
}

Mode mode_for(Appearance appearance, std::uint8_t system)
{
    switch (appearance) {
    case Appearance::Light:
        return Mode::Light;
    case Appearance::Dark:
        return Mode::Dark;
    case Appearance::System:
        break;
    }
    return system == 2 || system == 3 ? Mode::Dark : Mode::Light;
}

void init_theme(ivra::App& app)
{
    if (!app.has_global<ulvo_ivra_component::theme::Theme>())
        ulvo_ivra_component::theme::Theme::init(app);
    auto const& settings = app.has_global<settings::Current>() ? settings::current(app).shared : ulvo_platform::settings::Shared {};
    app.set_global(ThemeSettings { appearance_from_env(settings) });
    apply_theme(app, true, app.window_appearance());
}

void apply_theme(ivra::App& app, bool at_once, std::uint8_t system)
{
    using ulvo_ivra_component::theme::Theme;
    auto appearance = app.has_global<ThemeSettings>() ? app.global<ThemeSettings>().appearance : Appearance::System;
    auto mode = mode_for(appearance, system);
    // The built-in palettes: no desktop theme of the user's is followed in this build.
    for (auto kind : { Mode::Light, Mode::Dark })
        if (app.global<Theme>().overrides[static_cast<std::size_t>(kind)])
            Theme::set_palette(kind, std::nullopt, app);
    if (at_once)
        Theme::set_mode_at_once(mode, app);
    else if (app.global<Theme>().mode != mode)
        Theme::set_mode(mode, app);
}

void apply_motion(ivra::App& app, bool reduce)
{
    app.set_reduce_motion(reduce);
    if (app.has_global<ulvo_ivra_component::theme::Theme>())
        ulvo_ivra_component::theme::Theme::set_reduce_motion(reduce, app);
    app.refresh_windows();
    LOG_INFO(TARGET, "theme: reduced motion {}", reduce ? "on" : "off");
}

ivra::Subscription follow_window_appearance(ivra::Window& window)
{
    return window.observe_window_appearance([](ivra::Window& window, ivra::App& app) {
        apply_theme(app, false, window.appearance());
        return true;
    });
}

}
