#pragma once

#include <string_view>

namespace base {

// Stops the program: logs the statement of what should have held, writes it to standard error, and aborts.
[[noreturn]] void fatal(std::string_view message);

}
