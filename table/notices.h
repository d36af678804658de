#pragma once

#include <string_view>

#include "framework/value/shared_string.h"

namespace ivra {
class App;
}

namespace ulvo_table::notices {

// What the user reads when the engine refused a step: never the engine's words alone, which may
// be empty or read as the program's own.
ivra_shared_string::SharedString engine_error_text(std::string_view error, ivra::App& app);

}
