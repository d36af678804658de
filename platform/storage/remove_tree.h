#pragma once

#include <filesystem>

#include "base/error.h"

namespace ulvo_platform::storage {

// Deletes a file or a folder with everything in it. Symbolic links are removed as links and never
// followed, also when one replaces a folder while the delete runs, so a link can never lead the
// delete out of the tree. A missing entry is a not-found error.
base::Result<void> remove_tree(std::filesystem::path const& path);

}
