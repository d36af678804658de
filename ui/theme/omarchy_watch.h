#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/error.h"
#include "framework/executor/task.h"
#include "platform/watch/folder_watch.h"
#include "ui/theme/theme.h"

namespace ivra {
class App;
}

// The Omarchy folder: its theme loaded at start and again a moment after each change of its own
// entries (a theme switch replaces the "theme" link and "theme.name").
namespace ulvo_ui::theme::watch {

// A burst of events becomes one load this long after its first event.
inline constexpr auto LOAD_FOLD = std::chrono::milliseconds(250);
// The most of a theme's file that is read; a larger one is refused.
inline constexpr std::size_t MOST_READ = 64 * 1024;

// What a load of the folder found.
struct Outcome {
    enum class Kind { NoColorFile,
        Failed,
        Theme };
    Kind kind { Kind::NoColorFile };
    std::optional<base::Error> error;
    std::optional<OmarchyTheme> theme;
};

// Reads and builds the theme of the folder; blocking, small reads. A FIFO, a device or a file past
// `MOST_READ` is refused, never waited on.
Outcome load_theme(std::filesystem::path const& folder);

// Loads the folder's theme and makes it current (or, without colours, drops the one in force); an
// unusable theme leaves what is on screen.
void apply_omarchy_theme(std::filesystem::path const& folder, ivra::App& app);

// Loads at once, then follows the folder; a watch that cannot start is logged and the theme loaded
// stays. The follow-up lives in an app global, ended with the app.
void start_watch(std::filesystem::path const& folder, ivra::App& app);

struct Touched { };

// On the watcher's thread: every event is one message, an error only a warning.
void on_watch_event(base::Result<ulvo_platform::watch::Event> const& event, base::Sender<Touched> const& touched);

// The follow-up task, held by the app rather than detached: a task left waiting on its timer when
// the app ends would keep itself alive through the timer's waker.
struct Following {
    std::optional<ivra::Task<void>> task;
};

}
