#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "lok/protocol/limits.h"

namespace ulvo_lok::worker {

class Worker;

// Closes every document, stops and destroys the engine, then cleans the profile. Runs on the
// engine's thread with the docs lock held throughout.
base::Result<void> teardown(Worker& worker);
[[noreturn]] void teardown_and_exit(Worker& worker, int status);

using protocol::TEARDOWN_BOUND;

// Ends the process with the teardown's outcome; must not return.
using TeardownFinish = std::function<void(base::Result<void> const&)>;
// Runs the teardown and hands its outcome to `finish`. When the engine keeps it from ending within
// the bound, a watchdog cleans the profile as far as it can, logs what stays behind and finishes
// with an error instead, while the engine's thread is left where it hangs.
[[noreturn]] void teardown_then(Worker& worker, TeardownFinish finish, std::chrono::milliseconds bound = TEARDOWN_BOUND);

// Removes the profile's stale ".lock" and the engine's temporary entries ("lu…") in its "tmp",
// leaving everything else.
base::Result<void> clean_profile(std::filesystem::path const& root);

// Prints a banner and the native stack to standard error on a crash, then dies by the signal.
void install_fatal_handlers();

}
