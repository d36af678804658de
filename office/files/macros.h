#pragma once

#include <filesystem>

#include "base/error.h"
#include "office/files/document_profile.h"

namespace ulvo_office::files {

// Whether the file carries macros, told from its bytes without the engine: the central directory of
// a zip package, the directory slots of a compound file, or the elements of a flat XML document.
// Macro code itself is never read. Only the parts that hold the markers are read, so a large
// package costs no more than its directory.
base::Result<bool> detect_macros(DocumentProfile const& profile, std::filesystem::path const& path);

}
