#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ulvo_platform::storage {

// The whole file; none when it does not exist.
base::Result<std::optional<std::string>> read_file(std::filesystem::path const& path);

// Writes all bytes to a descriptor; interrupted writes are repeated.
base::Result<void> write_fd(int fd, std::string_view bytes);

}
