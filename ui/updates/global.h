#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/element/any_view.h"

namespace ivra {
class App;
}

namespace ulvo_ui::updates {

// The version this build reports.
inline constexpr std::string_view BUILD_VERSION = "0.1.6";

// What the update state emits when a check ends: the error, or none when nothing newer is out.
struct CheckEnded {
    std::optional<std::string> error;
};

// The app's update state as the window shell sees it, once updates are set up: the view that draws
// the update banner (its entity emits `CheckEnded`), and the failure a previous install left,
// which the first window to take it shows.
struct GlobalUpdates {
    ivra::AnyView view;
    std::function<std::optional<std::string>(ivra::App&)> take_pending_failure;
};

}
