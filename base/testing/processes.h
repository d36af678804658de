#pragma once

#include <string>
#include <sys/types.h>

namespace base::testing {

// Whether the process has ended, also when its parent has not yet reaped it: a child that a
// background thread waits for stays a zombie, which a signal still reaches, for a moment after it
// ends.
bool has_ended(pid_t pid);

// What a shell command writes to its standard output, whatever it exits with.
std::string command_output(std::string const& command);

}
