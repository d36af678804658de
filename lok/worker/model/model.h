#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lok/worker/ffi.h"

// Answers read from the document's model through the engine's UNO API, for the queries this
// engine lacks. The model is the component of the current view, so the caller makes the
// document's view current first; every call runs on the engine's thread inside the poll.
namespace ulvo_lok::worker::model {

using Parameters = std::map<std::string, std::string, std::less<>>;

// The JSON answer to `command` (".uno:DefinedNames" ...) with its parameters; none for a command
// the model cannot answer. A failure of the model comes back as an error of kind other.
std::optional<base::Result<std::string>> answer(ffi::Office& office, std::string_view command, Parameters const& parameters);

// The protection of `sheet` as a flat copy of the document states it: {"allow": [...],
// "password": bool, "protected": true}.
std::string protection_json(std::string_view flat, std::string_view sheet);

// Whether each command can run now, as the current view's dispatcher says.
base::Result<std::map<std::string, bool, std::less<>>> command_enabled(ffi::Office& office, std::span<std::string const> commands);

}
