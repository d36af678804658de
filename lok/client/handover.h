#pragma once

#include <optional>

#include "base/error.h"
#include "lok/client/lok_client.h"

// A worker started by one program and taken over by the program it then executes, in the same
// process: the worker's descriptors stay open across the exec, and one environment variable names
// them. So the worker starts before the later program has loaded its libraries.
namespace ulvo_lok::client {

inline constexpr char const* HANDOVER_ENV = "ULVO_LOK_HANDOVER";

// Keeps the worker's descriptors open across an exec and names them in the environment; nothing
// of the worker is left to this program. The worker must have been started by this process.
base::Result<void> hand_over(StartedWorker worker);

// The worker an earlier program of this process handed over, taken out of the environment (which
// no longer names it, so no later child sees it); none when there is none, or when what the
// environment names is no worker this process started (logged). Call before threads start.
std::optional<StartedWorker> take_over();

}
