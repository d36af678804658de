#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/app_kind.h"

// The report a user saves to send along with a problem: a header naming the app and the system,
// then the tail of each log, scrubbed of paths and the user's names on request.
namespace ulvo_platform::diagnostics {

// A log file and how many bytes from its end the report may take.
struct LogSource {
    std::filesystem::path path;
    std::uint64_t limit = 0;
    bool operator==(LogSource const&) const = default;
};

// No report takes more of one log than this.
inline constexpr std::uint64_t TAIL_LIMIT = 4 * 1024 * 1024;

// The app's log file, when there is one.
base::Result<std::vector<LogSource>> log_sources(AppKind kind);

// The report; scrubbed when names are given, even none.
base::Result<std::string> report(AppKind kind, std::vector<LogSource> const& sources,
    std::optional<std::vector<std::string>> const& names);

// Paths become "<path>" line by line, then every name becomes "<user>", longest name first.
std::string redact(std::vector<std::string> const& names, std::string_view text);

// One line, with or without its line feed, with each path or URL-like token made "<path>".
std::string redact_paths(std::string_view line);

}
