#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace ulvo_files::crash {

enum class LastRun { Clean,
    Crashed,
    Discarded };

// "Clean", "Crashed", "Discarded".
std::string_view last_run_name(LastRun run);

// How the previous run ended, from "session.lock" in the folder. Only one copy runs at a time (the
// instance lock sees to that), so a marker left by any process but this one is a run that never
// quit cleanly, even when its process id has been reused since.
base::Result<LastRun> read_session_lock(std::filesystem::path const& folder);
base::Result<std::filesystem::path> write_session_lock(std::filesystem::path const& folder, std::uint32_t pid);
base::Result<void> remove_session_lock(std::filesystem::path const& marker);

}
