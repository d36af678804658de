#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ivra {

// The display variables as they were when the window-system layer started. Child processes get
// exactly these, whatever the GUI's own environment says later.
struct DisplayEnvironment {
    std::optional<std::string> wayland_display;
    std::optional<std::string> display;
    std::optional<std::string> xdg_runtime_dir;

    static DisplayEnvironment capture();
    // Sets or removes WAYLAND_DISPLAY, DISPLAY and XDG_RUNTIME_DIR in a child's environment
    // ("NAME=value" entries, as a process is started with).
    void apply(std::vector<std::string>& child_environment) const;
};

}
