// write_atomic against a plain write and fsync of the same bytes, and sealing a 64 MiB recovery point.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "files/recovery/store.h"
#include "files/save/atomic.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_folder()
{
    // The static is built once, on the first call, so the benchmarks share one folder. The process
    // id in its name keeps runs at the same time apart.
    static fs::path folder = [] {
        auto path = fs::temp_directory_path() / fmt::format("ulvo-files-bench-{}", ::getpid());
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

void WriteAtomic(benchmark::State& state)
{
    // The argument counts MiB: 10 becomes 10 << 20, or 10 485 760 bytes. The buffer is filled
    // before the loop, so its making is not timed.
    std::string bytes(static_cast<std::size_t>(state.range(0)) << 20, 'x');
    auto target = bench_folder() / "atomic.bin";
    for (auto _ : state)
        benchmark::DoNotOptimize(ulvo_files::save::write_atomic(target, bytes, 0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void PlainWriteAndFsync(benchmark::State& state)
{
    std::string bytes(static_cast<std::size_t>(state.range(0)) << 20, 'x');
    auto target = bench_folder() / "plain.bin";
    for (auto _ : state) {
        // Opening with O_TRUNC empties the file on each pass, so every iteration writes the full
        // length again, and the open and close are timed with the write.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t done = 0;
        while (done < bytes.size())
            done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void SealedPoint64MiB(benchmark::State& state)
{
    std::array<std::uint8_t, 32> key {};
    key.fill(7);
    std::vector<std::uint8_t> content(64u << 20, 0x42);
    ulvo_files::recovery::Store store(bench_folder() / "recovery", key);
    // 1 GiB, sixteen times the 64 MiB content written on each pass.
    store.max_bytes = 1ull << 30;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Each pass moves the time on by one second, so no two points of the same loop carry the
        // same time.
        auto time = ulvo_files::recovery::Time(std::chrono::seconds(1797400000 + n++));
        benchmark::DoNotOptimize(store.write_point(content, std::nullopt, time));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}

BENCHMARK(WriteAtomic)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
// The same sizes as WriteAtomic, so the two can be compared row by row.
BENCHMARK(PlainWriteAndFsync)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(SealedPoint64MiB)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup() { fs::remove_all(bench_folder()); }
} cleanup;

}

BENCHMARK_MAIN();
