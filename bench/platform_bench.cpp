// Costs of the platform services on hot or user-visible paths: a record below the log level must
// cost next to nothing; an enabled record, a settings save and the start-up trim stay small.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/log.h"
#include "platform/logging/logging.h"
#include "platform/settings/settings.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for each call of a benchmark function, removed with all its files when the
// function returns.
struct Scratch {
    fs::path dir;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "ulvo-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the path must sit in a writable string.
        dir = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

void install_null_logger()
{
    // The static's initialiser runs once per process, so both log benchmarks, and repeated calls
    // of either, share one logger.
    static bool installed = [] {
        int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto filter = base::log::Filter::parse("info");
        return base::log::set_logger(std::make_unique<base::log::FdLogger>(fd, filter), filter).has_value();
    }();
    (void)installed;
}

void BM_RecordBelowTheLevel(benchmark::State& state)
{
    install_null_logger();
    // Long enough that formatting it would show in the time of a record the level rejects.
    std::string expensive(1000, 'x');
    for (auto _ : state)
        LOG_DEBUG("ulvo_bench::log", "bench: {}", expensive);
}
BENCHMARK(BM_RecordBelowTheLevel);

void BM_RecordWritten(benchmark::State& state)
{
    install_null_logger();
    for (auto _ : state)
        LOG_INFO("ulvo_bench::log", "bench: a record of {} words", 6);
}
BENCHMARK(BM_RecordWritten);

void BM_SettingsSave(benchmark::State& state)
{
    Scratch scratch;
    auto file = scratch.dir / "settings.json";
    // Twenty other keys go in before timing starts, so the timed saves meet a file with content.
    for (int n = 0; n < 20; ++n)
        (void)ulvo_platform::settings::save_key(file, "record" + std::to_string(n), { { "x", n }, { "y", "text" } });
    int n = 0;
    // The growing x makes each save differ from the one before.
    for (auto _ : state)
        (void)ulvo_platform::settings::save_key(file, "window", { { "x", n++ }, { "y", 10 } });
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

void BM_TrimAGibibyteLog(benchmark::State& state)
{
    Scratch scratch;
    auto log = scratch.dir / "ulvo.log";
    std::string lines;
    // Stops at the first whole line that reaches 5 MiB.
    for (int n = 0; lines.size() < 5 * 1024 * 1024; ++n)
        lines += "[2026-01-01T00:00:00Z INFO  ulvo_bench::log] bench: line " + std::to_string(n) + "\n";
    for (auto _ : state) {
        // Rebuilding the log stays out of the measured time, and each trim starts from the same
        // file.
        state.PauseTiming();
        // Truncating and then writing only the tail, at 1 GiB minus its length, gives a file of 1
        // GiB whose front is a hole that reads as zeros.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)::pwrite(fd, lines.data(), lines.size(), (off_t(1) << 30) - static_cast<off_t>(lines.size()));
        ::close(fd);
        state.ResumeTiming();
        (void)ulvo_platform::logging::trim(log);
    }
}
BENCHMARK(BM_TrimAGibibyteLog)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
