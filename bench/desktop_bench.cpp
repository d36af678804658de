// Costs of the desktop services that a user waits on, each the median of 20 runs.
//   desktop_bench            every measurement
//   desktop_bench redact     only those that need no X server
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/diagnostics/diagnostics.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 20;

double median_ms(std::function<void()> const& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return (times[RUNS / 2 - 1] + times[RUNS / 2]) / 2;
}

// A log as the program writes it: records with paths, URLs and the user's names among plain text.
std::string sample_log(std::size_t size)
{
    std::string log;
    for (int i = 0; log.size() < size; ++i)
        log += fmt::format("[2026-12-16T07:55:{:02}Z INFO  ulvo_office::save] office: saved /home/ada/Documents/book-{}.ods for Ada "
                           "Lovelace; see https://example.org/help?id={} and \"C:\\Users\\ada\\x.ods\" (took {} ms)\n",
            i % 60, i, i, i % 97);
    log.resize(size);
    return log;
}

void redact_log()
{
    auto log = sample_log(4 * 1024 * 1024);
    std::vector<std::string> names { "Ada Lovelace", "Ada", "ada" };
    std::size_t kept = 0;
    auto ms = median_ms([&] { kept += ulvo_platform::diagnostics::redact(names, log).size(); });
    fmt::print("redact of a 4 MiB log: {:.1f} ms (goal <= 100 ms){}\n", ms, kept ? "" : " ");
}

}

int main(int argc, char** argv)
{
    std::string only = argc > 1 ? argv[1] : "";
    redact_log();
    if (only == "redact")
        return 0;
    return 0;
}
