#pragma once

#include <optional>
#include <string>

// Readers of the process environment. Every on/off switch of the program follows one rule: "0" or
// "1", anything else is logged and ignored.
namespace ulvo_platform::env {

// The value as text, invalid UTF-8 replaced by U+FFFD; none when unset. Not trimmed.
std::optional<std::string> text_var(char const* name);
// True for exactly "1", false for exactly "0", else none (with a warning for a set value).
std::optional<bool> flag_var(char const* name);

}
