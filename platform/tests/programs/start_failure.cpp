// Fails to start in the ways the GUI can.
//   start_failure fail <message>      the fatal start-up path
//   start_failure panic-before        a broken invariant before the first frame
//   start_failure panic-after         the same after it
// With ULVO_TEST_LOG_DIR set, logging starts there first.
#include <cstdlib>
#include <string>

#include "base/fatal.h"
#include "platform/logging/logging.h"
#include "platform/startup/startup.h"

using namespace ulvo_platform;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (char const* folder = std::getenv("ULVO_TEST_LOG_DIR"))
        if (!logging::init(AppKind::UlvoTable, folder))
            return 3;
    std::string mode = argv[1];
    if (mode == "fail" && argc == 3)
        startup::fail(AppKind::UlvoTable, argv[2]);
    startup::install_panic_hook(AppKind::UlvoTable);
    if (mode == "panic-after")
        startup::first_frame_drawn();
    base::fatal("the grid needs a tab");
}
