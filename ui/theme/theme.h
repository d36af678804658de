#pragma once

#include <cstdint>

#include "components/theme/theme.h"
#include "framework/app/subscription.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ui::theme {

using ulvo_ivra_component::theme::Mode;
using ulvo_platform::settings::Appearance;

// The appearance asked for, an app global from the start on.
struct ThemeSettings {
    Appearance appearance { Appearance::System };
};

// ULVO_APPEARANCE when it is exactly "system", "light" or "dark"; otherwise the setting (another
// value of the variable is warned of).
Appearance appearance_from_env(ulvo_platform::settings::Shared const& settings);

// The theme's mode for an appearance; the system's follows the desktop's appearance as the window
// system reports it (2 and 3 are its dark ones).
Mode mode_for(Appearance appearance, std::uint8_t system);

// Decides the appearance from the environment and the loaded settings and puts the theme into its
// mode at once, so that the first frame has its colours.
void init_theme(ivra::App& app);

// Puts the theme into the mode of the appearance in force, `system` being the desktop's; at once or
// with the theme's crossfade.
void apply_theme(ivra::App& app, bool at_once, std::uint8_t system);

// Installs the motion decision in the framework and the theme, and redraws.
void apply_motion(ivra::App& app, bool reduce);

// Makes the theme follow the window's light or dark appearance for as long as the subscription
// lives.
ivra::Subscription follow_window_appearance(ivra::Window& window);

}
