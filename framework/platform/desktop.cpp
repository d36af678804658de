/*
 * Chooses the window system at run time, treating a failed Wayland connection as a reason to try
 * X11.
 */
#include "framework/platform/desktop.h"

#include <cstdlib>

#include "base/log.h"
#include "framework/platform/wayland/wayland_platform.h"
#include "framework/platform/x11/x11_platform.h"

namespace ivra::platform {

base::Result<std::unique_ptr<Platform>> connect_desktop()
{
    // An empty variable counts as unset and skips Wayland without a warning.
    if (auto const* name = std::getenv("WAYLAND_DISPLAY"); name && *name) {
        auto wayland = wayland::WaylandPlatform::connect();
        if (wayland)
            return std::unique_ptr<Platform>(std::move(*wayland));
        LOG_WARN("ivra::platform", "the Wayland display {} does not answer ({}); trying X11", name, wayland.error());
    }
    // With nothing left to try, TRY returns X11's error to the caller.
    return std::unique_ptr<Platform>(TRY(x11::X11Platform::connect()));
}

}
