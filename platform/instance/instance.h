#pragma once

#include <optional>

#include "base/error.h"
#include "platform/app_kind.h"
#include "platform/instance/door.h"

namespace ulvo_platform::instance {

// Makes this process the app's single instance: its door when it now holds "instance.lock"; none
// when another copy holds it and took the launch files; else why neither happened.
base::Result<std::optional<door::Door>> take_lock(AppKind kind, door::Paths const& launch_files);

// Names the held lock and the door's listener for the program this process executes next, which
// adopts them: the two stay open across the exec, nothing else of the door does.
inline constexpr char const* ACROSS_EXEC_ENV = "ULVO_INSTANCE_FDS";
base::Result<void> keep_across_exec(door::Door door);

// The lock and door an earlier program of this process kept across its exec, taken out of the
// environment (no later child sees it): none when there are none; an error when what the
// environment names is not this app's held lock and this process's door.
base::Result<std::optional<door::Door>> adopt_lock(AppKind kind);

}
