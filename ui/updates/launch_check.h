#pragma once

#include <filesystem>
#include <memory>

#include "platform/app_kind.h"

namespace ivra {
class App;
}

namespace ulvo_ui::updates {

struct Service;

// What the update code decides at start-up: a program outside an app bundle is a development
// build and one under a package manager's prefix the package manager's to update, both logged
// with no update state made; any other gets the app's update state, its quit hook and, when the
// settings allow it, a check. The running program and the platform's service by default.
void launch_update_check(ulvo_platform::AppKind kind, ivra::App& app);
void launch_update_check(ulvo_platform::AppKind kind, ivra::App& app, std::filesystem::path const& executable, std::shared_ptr<Service const> service);

}
