#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/unique_fd.h"

// Changes of one folder's own entries, read from inotify on a thread of the watcher's own.
namespace ulvo_platform::watch {

enum class Change : std::uint8_t {
    Created,
    Removed,
    MovedIn,
    MovedOut,
    Modified,
    AttributesChanged,
    ClosedAfterWriting,
    // The kernel's queue ran over and dropped events; any entry may have changed.
    Overflow,
};

std::string_view change_name(Change change);

struct Event {
    Change change { Change::Modified };
    // The entry inside the folder; empty for an overflow, which names none.
    std::filesystem::path path;
};

// Runs on the watcher's thread for every event, and once with an error when watching ends by
// itself (the folder was removed or moved away, or inotify failed); the handler is dropped then,
// so whatever it holds (a channel's sender) tells its other end that nothing more comes.
using Handler = std::move_only_function<void(base::Result<Event>)>;

class FolderWatcher {
public:
    // Watches the entries of `folder` itself; subfolders' entries are not seen.
    static base::Result<std::unique_ptr<FolderWatcher>> start(std::filesystem::path const& folder, Handler handler);
    // Stops the thread and waits for it.
    ~FolderWatcher();
    FolderWatcher(FolderWatcher const&) = delete;
    FolderWatcher& operator=(FolderWatcher const&) = delete;

private:
    FolderWatcher(std::shared_ptr<base::UniqueFd const> stop, std::jthread thread);

    // Shared with the thread, which may outlive the watcher when its own handler drops it.
    std::shared_ptr<base::UniqueFd const> m_stop;
    std::jthread m_thread;
};

}
