#pragma once

namespace ulvo_lok::worker {

// The worker program's entry: installs the standard-error logger, checks the command line and runs
// the worker. Returns the process exit code.
int worker_main(int argc, char** argv);

}
