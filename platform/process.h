#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// Starts a program and reaps it from a thread of its own once it ends, so a program left to run
// on independently never lingers as a zombie. Its process id.
base::Result<pid_t> start_detached(std::vector<std::string> const& argv);

// The same, with standard input and output on /dev/null and standard error on `err` (/dev/null
// without one), in a session of its own so that the end of the starting program's terminal or
// session does not end it.
base::Result<pid_t> start_detached_quiet(std::vector<std::string> const& argv, std::optional<int> err);

struct Captured {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs a program with its standard input closed and its output and error captured, and waits for
// it. The capture ends when the program does: whatever it started and left holding the pipes does
// not keep the call open. With a limit, a program still running then is killed with everything it
// started, and the call fails as timed out.
base::Result<Captured> capture(std::vector<std::string> const& argv,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// A captured stream as text: invalid UTF-8 replaced, white space trimmed from both ends.
std::string trimmed_text(std::string_view bytes);

}
