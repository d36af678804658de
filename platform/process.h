#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "base/error.h"

namespace ulvo_platform::process {

// Starts a program from an argument vector, looked up in PATH, never through a shell: every
// argument reaches the program as it stands. Descriptors opened close-on-exec stay behind.
base::Result<pid_t> spawn(std::vector<std::string> const& argv);

// Waits for a started program: its exit status, or 128 plus the signal that ended it.
base::Result<int> wait(pid_t pid);

// Both in one.
base::Result<int> run(std::vector<std::string> const& argv);

}
