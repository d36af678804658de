#pragma once

#include <filesystem>

#include "base/error.h"

namespace ulvo_table {

// The file a new document starts from: an empty sheet, "Sheet1", in the engine's flat format.
// Written into `folder` (the engine's private folder, gone with it) as "blank.fods"; the document
// opened from it has no file of its own.
base::Result<std::filesystem::path> write_blank(std::filesystem::path const& folder);

}
