#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace base {

// Replaces `path` with `bytes`: they go to a temporary sibling created afresh (never through a
// link someone put in its place), readable by the owner only, which is then renamed over the path.
Result<void> write_private_file(std::filesystem::path const& path, std::string_view bytes);

}
