#pragma once

#include <optional>

#include "base/error.h"
#include "platform/app_kind.h"
#include "platform/instance/door.h"

namespace ulvo_platform::instance {

// Makes this process the app's single instance: its door when it now holds "instance.lock"; none
// when another copy holds it and took the launch files; else why neither happened.
base::Result<std::optional<door::Door>> take_lock(AppKind kind, door::Paths const& launch_files);

}
