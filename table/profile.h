#pragma once

#include <csignal>
#include <filesystem>

#include "base/error.h"

// What the program's start and its window share of the engine's private folder and of ending.
namespace ulvo_table {

// A fresh private folder under the app's folder ("worker/XXXXXX"); the engine's profile goes
// inside it.
base::Result<std::filesystem::path> make_profile_root();
void remove_profile(std::filesystem::path const& root);
// Removes the profiles a copy left that did not end cleanly (killed, or the machine went down).
// Only for the holder of the app's single-instance lock: no other copy can be using one then.
void remove_stale_profiles();

// The signals that end the program from outside (Ctrl+C in a terminal, the session's end, `kill`);
// it takes them itself and shuts down as when its window closes.
sigset_t end_signals();

}
