#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app/entity.h"

namespace ulvo_ui::updates {

// The version this build reports.
inline constexpr std::string_view BUILD_VERSION = "0.1.6";

// What the update state emits when a check the user asked for ends: the error, or none when
// nothing newer is out.
struct UpdatesEvent {
    std::optional<std::string> error;
};

struct Updates;

// The one update state of the app, held for the whole run once the launch made it; absent in a
// development build, a package-managed install or when the launch could not tell.
struct GlobalUpdates {
    ivra::Entity<Updates> entity;
};

}
