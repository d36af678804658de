#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/update/http.h"
#include "platform/update/manifest.h"

// Stages an offered release's file: streamed into "<name>.part" in pieces, hashed while written,
// and given its final name only once its SHA-256 matches the offer's. Nothing here runs it.
namespace ulvo_platform::update {

inline constexpr std::uint64_t MAX_DOWNLOAD = std::uint64_t { 4 } << 30;

using Progress = std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;

// The file name of a download URL, taken as written (no decoding); none when it is empty, "." or
// "..", or holds ":" or "\".
std::optional<std::string> download_name(std::string_view url);

// The final path; none when `cancel` was set; or an error, after which no partial file is left
// and an earlier file of the same name is as it was. `stall` bounds each wait for the server.
base::Result<std::optional<std::filesystem::path>> download(Offer const& offer, std::filesystem::path const& folder,
    std::atomic<bool> const& cancel, std::chrono::milliseconds stall, Progress const& progress,
    ClientOptions const& options = {});

// Hashes the file and compares the digest with the expected SHA-256 text.
base::Result<void> verify_file(std::filesystem::path const& path, std::string_view expected);
// 64 lower-case hex digits against the expected text, letters compared without regard to case.
base::Result<void> verify_digest(std::string_view digest, std::string_view expected);
// A file that is not there counts as removed.
base::Result<void> remove_if_present(std::filesystem::path const& path);

// "30s", "1.5s", "100ms".
std::string duration_text(std::chrono::milliseconds duration);

}
