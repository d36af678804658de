#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // Take the Omarchy theme's palette when one is loaded and the appearance is the system's.
    bool follow_omarchy { true };
    Appearance appearance { Appearance::System };
    bool operator==(ThemeSettings const&) const = default;
};

// An Omarchy theme as last loaded.
struct OmarchyTheme {
    ulvo_ivra_component::theme::Palette palette;
    bool dark { false };
    // The trimmed "theme.name"; none without the file, which is not the same as an empty one.
    std::optional<std::string> name;
    std::vector<std::string> missing;
};

// An app global from the theme's start on; only the Omarchy folder's loads change it.
struct OmarchyState {
    std::optional<OmarchyTheme> theme;
};

// ULVO_APPEARANCE when it is exactly "system", "light" or "dark" (another value is warned of), and
// ULVO_OMARCHY_SYNC when it is "0" or "1"; otherwise the settings.
ThemeSettings appearance_from_env(ulvo_platform::settings::Shared const& settings);

// Decides the appearance from the environment and the loaded settings, starts following the
// Omarchy folder when the machine has one, and puts the theme into its mode at once, so that the
// first frame has its colours. The motion is asked of the desktop here, once.
void init_theme(ivra::App& app);

// Installs the palettes and the mode the settings, the loaded Omarchy theme and the desktop's
// light or dark call for; at once or with the theme's crossfade.
void apply_theme(ivra::App& app, bool at_once);

// Installs a motion decision in the framework and the theme, and redraws.
void apply_motion(ivra::App& app, bool reduce);
// Decides it first, from the environment, the settings and the desktop. Blocking.
void apply_motion(ivra::App& app);

// Makes the theme follow the window's light or dark appearance, crossfading, for the window's life.
void follow_system_appearance(ivra::Window& window);

}
