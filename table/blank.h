#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ivra {
class App;
}

namespace ulvo_table::text {

// A new document's file: one empty sheet named `sheet_name`, in the engine's flat format. The name
// is written escaped, so any text gives a well-formed file.
std::string blank_workbook(std::string_view sheet_name);
// With the first sheet's name in the user's language.
std::string blank_workbook(ivra::App& app);

}

namespace ulvo_table {

// Writes `text` into `folder` (the document's private work folder) as "blank.fods"; the document
// opened from it has no file of its own.
base::Result<std::filesystem::path> write_blank(std::filesystem::path const& folder, std::string_view text);

}
