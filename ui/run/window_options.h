#pragma once

#include <chrono>

#include "framework/window/window.h"
#include "platform/app_kind.h"
#include "ui/run/smoke.h"

namespace ivra {
class App;
}

namespace ulvo_ui::run {

// Least time between frames of an inactive window that no recent input keeps fast.
inline constexpr std::chrono::milliseconds INACTIVE_FRAME_INTERVAL { 250 };

// An app window named and classed as the app, so that the desktop groups it with the app's
// launcher and icon: `width` by `height` logical pixels centred on the main display, at least 640 by
// 420, drawing no faster than every 250 ms while inactive.
ivra::WindowOptions window_options(ulvo_platform::AppKind kind, ivra::App& app, float width, float height);

// The main window's options under a smoke run: it takes no focus from the desktop it runs on, and
// one that stays up draws every frame at once.
void apply_smoke(ivra::WindowOptions& options, SmokeMode smoke);

}
