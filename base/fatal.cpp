#include "base/fatal.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/log.h"

namespace base {

[[noreturn]] void fatal(std::string_view message)
{
    // Standard error first: the logger may be the thing that broke.
    std::string line = "fatal: ";
    line += message;
    line += '\n';
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    log::record(log::Level::Error, "ulvo_base::fatal", message);
    std::abort();
}

}
