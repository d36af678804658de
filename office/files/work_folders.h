#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace ulvo_office::files {

// The app folder's "work" folder, made empty and private (0700) for this run. Whatever stood there
// goes without anything being followed: a link or a file is unlinked, a folder is renamed aside at
// once and deleted on a thread of its own, so a large leftover costs the caller one rename. Asides
// an earlier run could not finish deleting go with it.
base::Result<std::filesystem::path> fresh_work_root(std::filesystem::path const& app_folder);

// One document's folder under the work root, "doc-<id>", made empty and private; whatever was
// there is removed first (a link unlinked, never followed).
base::Result<std::filesystem::path> doc_work_dir(std::filesystem::path const& work_root, std::uint64_t id);

// The prefix of the names leftovers are renamed to beside "work".
inline constexpr char const* WORK_ASIDE_PREFIX = ".work-old-";

}
