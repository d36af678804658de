#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

// The lock file the engine writes beside a document it opens, ".~lock.<name>#": one line of
// comma-separated fields (a backslash escapes ",", ";" and itself) closed by ";": the author, the
// account, the host, the time and the URL of the engine's user installation. An engine that ends
// without closing the document leaves it, and the next open of the file is read-only.
namespace ulvo_office::open {

std::filesystem::path engine_lock_path(std::filesystem::path const& document);

struct EngineLock {
    std::vector<std::string> fields;
    // The user installation the lock names, when its URL is a local file URL.
    std::optional<std::filesystem::path> user_installation;
};

// The lock's fields; none when no lock stands beside the document. A link, a folder or anything
// but a small regular file there is an error, and nothing is followed.
base::Result<std::optional<EngineLock>> read_engine_lock(std::filesystem::path const& document);

// Every run keeps its engine profile in a folder of its own beside the other runs'
// ("worker/XXXXXX/profile"): the folder that holds them all, from a worker's profile.
std::filesystem::path profiles_folder(std::filesystem::path const& profile);

// Only one copy of the program runs, so a lock whose user installation lies under `profiles`, the
// folder that holds every engine profile of this program, was left by an engine of an earlier run
// (or one that ended) and is stale: it is removed and the removal logged. Locks of other programs
// stay, and so do those under `kept` (a running engine's). The caller makes sure no tab holds the
// document. True when a lock was removed.
base::Result<bool> remove_stale_engine_lock(std::filesystem::path const& document, std::filesystem::path const& profiles, std::filesystem::path const& kept = {});

}
