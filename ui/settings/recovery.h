#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "platform/app_kind.h"
#include "platform/settings/settings.h"

namespace ulvo_ui::settings {

// Writes the record "recovery" ({"keep", "megabytes"}) of the app's settings file unless the
// ticket was overtaken; whether it wrote. Blocking: a background job of its caller.
base::Result<bool> save_recovery_limits(ulvo_platform::AppKind kind, std::uint64_t keep, std::uint64_t megabytes,
    std::optional<ulvo_platform::settings::SaveTicket> guard);

}
