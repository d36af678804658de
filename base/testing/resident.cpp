/*
 * Sums the clean pages of one library by walking smaps, where each mapping's header line is
 * followed by its own figures.
 */
#include "base/testing/resident.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace base::testing {

std::size_t clean_resident_kib(pid_t pid, std::string_view library)
{
    std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
    bool counted = false;
    std::size_t kib = 0;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = {};
        // A header such as "7f00-7f10 r--p 0 08:01 5 /lib/libx.so" has its first space before its
        // first colon; a figure such as "Size: 4 kB" does not. The choice made here holds until
        // the next header.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && line.find(':') > line.find(' ')) {
            auto file = line.substr(line.rfind('/') + 1);
            counted = perms[1] != 'w' && file.starts_with(library);
        } else if (counted && (line.starts_with("Private_Clean:") || line.starts_with("Shared_Clean:"))) {
            kib += std::stoul(line.substr(line.find(':') + 1));
        }
    }
    return kib;
}

}
