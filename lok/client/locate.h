#pragma once

#include <filesystem>

#include "base/error.h"

namespace ulvo_lok::client {

// The worker executable: $ULVO_LOK_WORKER, else "ulvo-lok-worker" beside this program.
base::Result<std::filesystem::path> worker_path();

// The engine's program folder (the one holding libmergedlo.so): $ULVO_LOK_DIR, else
// "libreoffice/program" beside this program, else the installed engine the build was configured
// against.
base::Result<std::filesystem::path> engine_dir();

// Creates a folder with its missing parents, readable by this user alone: the engine keeps
// temporary copies of open documents in its profile. A folder of ours is tightened; one that
// another user owns is refused.
base::Result<void> make_private_dir(std::filesystem::path const& dir);

}
