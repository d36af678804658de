#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "office/files/document_profile.h"

namespace ulvo_office::files {

// The in-place format of a path by its extension, lower-cased: "cannot save .<extension>"
// (unsupported) when the profile cannot save it in place.
base::Result<std::string_view> save_format_for(DocumentProfile const& profile, std::filesystem::path const& path);
// The Save As format of a path by its extension; none when Save As does not offer it.
std::optional<std::string_view> save_as_format_for(DocumentProfile const& profile, std::filesystem::path const& path);
// The file name shown for a document, invalid UTF-8 replaced by U+FFFD; empty without one.
std::string display_name(std::filesystem::path const& path);

}

namespace ulvo_office {

// An absolute canonical path for a save target that may not exist yet: its folder must.
base::Result<std::filesystem::path> canonical_target_path(std::filesystem::path const& path);

}
