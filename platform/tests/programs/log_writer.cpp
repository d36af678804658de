// Starts logging in a folder and then writes records, as the GUI would.
//   log_writer threads <folder> <threads> <records>   "t<thread> r<n>" from every thread
//   log_writer levels <folder>                        one record per level for two targets
//   log_writer twice <folder>                         a second start, then a record
//   log_writer panic <folder>                         a stop on a broken invariant
//   log_writer trim <log>                             trims, then prints the peak memory in KiB
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/logging/logging.h"

using namespace ulvo_platform;

namespace {

int started(char const* folder)
{
    if (logging::log_file()) {
        std::fprintf(stderr, "a log file before start\n");
        return 1;
    }
    auto ok = logging::init(AppKind::UlvoTable, folder);
    if (!ok) {
        std::fprintf(stderr, "%s\n", ok.error().text().c_str());
        return 1;
    }
    std::printf("%s\n", logging::log_file()->c_str());
    std::fflush(stdout);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    if (mode == "trim") {
        auto trimmed = logging::trim(argv[2]);
        if (!trimmed) {
            std::fprintf(stderr, "%s\n", trimmed.error().text().c_str());
            return 1;
        }
        // The high-water mark of this program's own memory: getrusage's maximum would carry over
        // the resident size of the test process that started it.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:"))
                std::printf("%ld\n", std::atol(line.c_str() + 6));
        return 0;
    }
    if (int rc = started(argv[2]); rc != 0)
        return rc;

    if (mode == "threads" && argc == 5) {
        int threads = std::atoi(argv[3]);
        int records = std::atoi(argv[4]);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t, records] {
                for (int n = 0; n < records; ++n)
                    LOG_INFO("ulvo_test::writer", "test: t{} r{}", t, n);
            });
        for (auto& writer : writers)
            writer.join();
        return 0;
    }
    if (mode == "levels") {
        for (char const* target : { "ulvo_office::save", "ulvo_lok::view" }) {
            LOG_ERROR(target, "error {}", target);
            LOG_WARN(target, "warn {}", target);
            LOG_INFO(target, "info {}", target);
            LOG_DEBUG(target, "debug {}", target);
            LOG_TRACE(target, "trace {}", target);
        }
        return 0;
    }
    if (mode == "twice") {
        auto again = logging::init(AppKind::UlvoTable, argv[2]);
        std::printf("%s\n", again ? "started twice" : again.error().text().c_str());
        LOG_INFO("ulvo_test::writer", "test: still logging");
        return 0;
    }
    if (mode == "panic")
        base::fatal("the grid needs a tab");
    return 2;
}
