/*
 * Asks the system about other processes, through signals, /proc and the shell.
 */
#include "base/testing/processes.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace base::testing {

bool has_ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    // The state follows the name, which is in parentheses and may hold any of them.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line { std::istreambuf_iterator<char>(stat), {} };
    // In "42 (a) b) Z 1" the last parenthesis closes the name, and the state, Z for a zombie,
    // stands two characters on. An unreadable stat finds no parenthesis and gives false.
    auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

std::string command_output(std::string const& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}
