#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ulvo_platform::storage {

// What reading a whole file refuses to find in its place, besides what the system refuses.
struct WholeFileRules {
    // A link is refused rather than followed: one planted there would hand out whatever it names.
    bool follow_links = true;
    // Anything but a regular file is refused, and the open does not wait: a FIFO would hold it
    // until someone writes to it.
    bool regular_only = false;
};

// The whole file, refused once it holds more than `limit` bytes (checked as it is read, since the
// file may grow meanwhile); none when it does not exist.
base::Result<std::optional<std::string>> read_whole_file(std::filesystem::path const& path, std::size_t limit, WholeFileRules rules = {});

// The whole file, of any size; none when it does not exist.
inline base::Result<std::optional<std::string>> read_file(std::filesystem::path const& path)
{
    return read_whole_file(path, std::numeric_limits<std::size_t>::max());
}

// Writes all bytes to a descriptor; interrupted writes are repeated.
base::Result<void> write_fd(int fd, std::string_view bytes);

}
