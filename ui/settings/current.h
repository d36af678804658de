#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/error.h"
#include "framework/executor/task.h"
#include "platform/app_kind.h"
#include "platform/settings/settings.h"
#include "platform/watch/folder_watch.h"

namespace ivra {
class App;
}

namespace ulvo_ui::settings {

// The shared settings as last read, with why the read failed, and the records whose reads or
// saves failed (by record name: "shared", "window", "panels", "autosave"). An app global from the
// start on. The shared fields and `read_error` change only by reading the file.
struct Current {
    ulvo_platform::settings::Shared shared;
    std::optional<std::string> read_error;
    std::map<std::string, std::string> unsaved;
    std::map<std::string, std::string> unreadable;
};

struct Loaded {
    ulvo_platform::settings::Shared shared;
    std::optional<std::string> read_error;
};

// A read of the shared file made off the main thread, with the motion decision for what it holds:
// that decision may run a desktop program, which the main thread never waits for after start-up.
struct Reloaded {
    Loaded loaded;
    bool reduce_motion { false };
};

// The last motion decision and the setting it was made for: a write of another key takes it
// rather than asking the desktop again, which may run a program for tens of milliseconds.
struct MotionAnswer {
    ulvo_platform::settings::Motion motion { ulvo_platform::settings::Motion::System };
    bool reduce { false };
};

// A burst of file events becomes one reload this long after its first event.
inline constexpr auto RELOAD_FOLD = std::chrono::milliseconds(150);

// The shared record, or the defaults with why it could not be read (logged). Blocking.
Loaded load_shared();

// Loads the shared record into `Current`, then this app's side panels and autosave switch, and
// follows the settings folder so that a change by another app or copy comes back as a reload.
void settings_init(ulvo_platform::AppKind kind, ivra::App& app);

Current const& current(ivra::App& app);

// Makes a fresh read current when it differs from `Current`, and carries it to the motion and
// the theme.
void apply_reloaded(Reloaded const& reloaded, ivra::App& app);

// With an error, the record's save failed; with none, it is on disk, so neither map holds it any
// more.
void record_save_result(std::string const& record, std::optional<std::string> error, ivra::App& app);

// Writes one shared key; `Current` follows once the file has been read back. The task yields
// whether this value was written (false: overtaken by a newer change of the same ticket, or
// failed).
ivra::Task<bool> set_setting(std::string key, ulvo_platform::settings::Json value, std::optional<ulvo_platform::settings::SaveTicket> guard,
    ivra::App& app);

// A message of the watcher's thread: the settings file may have changed.
struct FileTouched { };

// On the watcher's thread: sends one message for an event about the settings file's name (or an
// overflow, which may have hidden one); logs a watcher error.
void on_watch_event(base::Result<ulvo_platform::watch::Event> const& event, std::filesystem::path const& settings_file,
    base::Sender<FileTouched> const& touched);

}
