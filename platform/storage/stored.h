#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/app_kind.h"

namespace ulvo_platform::storage {

// Stored data the user can clear.
enum class Stored : std::uint8_t {
    Log = 0,
    Recovery = 1,
};

// "Log", "Recovery", as log messages write them.
std::string_view stored_name(Stored stored);
// "ulvo.log", "recovery".
std::string_view disk_name(Stored stored);

struct RecoveryLimits {
    std::uint64_t keep { 20 };
    std::uint64_t megabytes { 64 };

    bool operator==(RecoveryLimits const&) const = default;
};

// Runs a pending clear of the recovery folder; the marker stays when the delete fails.
base::Result<void> clear_marked(AppKind kind);
// The log is emptied at once; the recovery folder is marked for the next start.
base::Result<void> clear(AppKind kind, Stored stored);
base::Result<bool> is_marked(AppKind kind, Stored stored);
// Bytes a file or folder takes; links count as themselves, a missing entry as 0.
base::Result<std::uint64_t> size_of(std::filesystem::path const& path);
// Always Log, then Recovery.
base::Result<std::vector<std::pair<Stored, std::uint64_t>>> usage(AppKind kind);
base::Result<RecoveryLimits> recovery_limits(AppKind kind);

}
