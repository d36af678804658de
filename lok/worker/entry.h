#pragma once

#include <string_view>

#include "base/error.h"

namespace ulvo_lok::worker {

class Worker;

// The worker program's entry: installs the standard-error logger, checks the command line and runs
// the worker. Returns the process exit code.
int worker_main(int argc, char** argv);

// Starts the worker on the engine of `install_path` with the profile folder. Comes back only with
// an error; every orderly end finishes the process inside the engine's loop.
base::Result<void> worker_run(Worker& worker, std::string_view install_path, std::string_view profile_dir, int input_fd, int output_fd);

}
