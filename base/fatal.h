#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace base {

// A stop on a broken invariant: where it was raised and the statement of what should have held.
struct Panic {
    std::string_view message;
    std::source_location location;
};

// "file:line: message"
std::string describe(Panic const& panic);

// Sees every stop before the program aborts. A hook may end the process itself.
using PanicHook = std::function<void(Panic const&)>;

// The installed hook, or the default one (standard error and the log) when none was set; a new
// hook usually keeps it and calls it on.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Stops the program: runs the panic hook, which by default writes the statement of what should
// have held to standard error and the log, then aborts.
[[noreturn]] void fatal(std::string_view message, std::source_location location = std::source_location::current());

}
