#pragma once

#include <filesystem>

#include "platform/app_kind.h"

namespace ivra {
class App;
}

namespace ulvo_ui::updates {

// What the update code decides at start-up for the program at `executable` (the running one's
// by default): a program outside an app bundle is a development build, one under a package
// manager's prefix is the package manager's to update; both are logged and nothing is checked.
void launch_update_check(ulvo_platform::AppKind kind, ivra::App& app);
void launch_update_check(ulvo_platform::AppKind kind, ivra::App& app, std::filesystem::path const& executable);

}
