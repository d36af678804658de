#pragma once

#include <memory>

#include "base/error.h"
#include "framework/platform/platform.h"

namespace ivra::platform {

// The desktop's window system: Wayland when WAYLAND_DISPLAY names a compositor that answers,
// else X11 through DISPLAY.
base::Result<std::unique_ptr<Platform>> connect_desktop();

}
