#include "lok/worker/entry.h"

#include <memory>
#include <unistd.h>

#include "base/log.h"

namespace ulvo_lok::worker {

namespace {

void install_logger()
{
    auto filter = base::log::Filter::from_env("ULVO_LOG");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(STDERR_FILENO, filter), filter);
}

}

int worker_main(int argc, char** argv)
{
    (void)argv;
    install_logger();
    if (argc < 3) {
        LOG_ERROR("ulvo_lok_worker", "usage: ulvo-lok-worker <install-path> <profile-dir>");
        return 2;
    }
    LOG_ERROR("ulvo_lok_worker", "lok-worker: {}", "the engine loop is not built yet");
    return 1;
}

}
