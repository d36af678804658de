/*
 * Runs a shell command for the tests, taking stdout through a pipe and stderr through a temporary
 * file.
 */
#include "files/tests/support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ulvo_files::testing {

namespace fs = std::filesystem;

Output run_shell(std::string const& command)
{
    char err_name[] = "/tmp/ulvo-files-err-XXXXXX";
    int err_fd = ::mkstemp(err_name);
    ::close(err_fd);
    // The parentheses make the redirection cover a whole command list.
    std::string full = "(" + command + ") 2>" + err_name;
    FILE* pipe = ::popen(full.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    int status = ::pclose(pipe);
    auto err = base::testing::read_file(err_name);
    ::unlink(err_name);
    // A command ended by a signal reports -1.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err };
}

}
