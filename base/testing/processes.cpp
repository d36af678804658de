#include "base/testing/processes.h"

#include <csignal>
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
    auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

}
