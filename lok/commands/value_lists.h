#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace ulvo_lok::commands {

// A command-values reply of the engine as JSON; invalid input "a bad kernel list: {}" otherwise.
base::Result<nlohmann::json> parse_values(std::string_view reply);

// The font families of the engine's ".uno:CharFontName" values, in byte order.
base::Result<std::vector<std::string>> font_families(std::string_view reply);

// The style names of one family ("1" character, "2" paragraph, "8" page) of the engine's
// ".uno:StyleApply" values, in the engine's order. The code is checked before the reply is read.
// A spreadsheet keeps its cell styles under the paragraph code and lists them as "CellStyles".
base::Result<std::vector<std::string>> style_names(std::string_view reply, std::string_view family_code, bool spreadsheet = false);

}
