#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/app_kind.h"

// The GUI's process logger: records go to "ulvo.log" in the app folder, filtered by ULVO_LOG, and
// the file is kept bounded by a trim at start.
namespace ulvo_platform::logging {

// Past this size the start trims the log ...
inline constexpr std::uint64_t TRIM_ABOVE = 8 * 1024 * 1024;
// ... down to the whole lines of its last this many bytes.
inline constexpr std::uint64_t TRIM_KEEP = 4 * 1024 * 1024;

// Logging in the app folder of the kind.
base::Result<void> start(AppKind kind);
// Creates the folder, trims and opens its "ulvo.log", installs the logger and its panic hook, and
// writes the started record.
base::Result<void> init(AppKind kind, std::filesystem::path const& folder);
// The log file once logging started.
std::optional<std::filesystem::path> log_file();

// Trims a log over TRIM_ABOVE bytes to the lines that begin in its last TRIM_KEEP bytes. Only that
// tail is read, and it replaces the log through a temporary sibling, so a crash mid-trim leaves the
// old log whole. A missing log is left alone.
base::Result<void> trim(std::filesystem::path const& log);

}
