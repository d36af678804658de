// Frames of 256 KiB through a pipe pair against a plain copy of the same bytes through a pipe, in
// the same run. The codec should keep at least 80% of the plain copy's throughput.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/protocol/frame_kind.h"

namespace {

// One iteration moves 64 × 256 KiB = 16 MiB of payload, far more than the pipe holds, so writing
// and reading must overlap: a single thread doing one after the other would block on a full pipe.
constexpr std::size_t FRAME_BYTES = 256 * 1024;
constexpr int FRAMES_PER_ITERATION = 64;

struct PipePair {
    int fds[2];
    PipePair()
    {
        // 1 << 20 is 1 MiB, the room of four 256 KiB payloads, so the writer can run ahead of the
        // reader before it blocks.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            std::abort();
        // A large pipe, as the worker's standard output would have under load.
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    }
    ~PipePair()
    {
        ::close(fds[0]);
        // The writer threads close this end themselves and leave -1 here, which keeps the
        // descriptor from being closed twice.
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
};

void Frames256KiB(benchmark::State& state)
{
    std::vector<std::uint8_t> payload(FRAME_BYTES, 0x5A);
    for (auto _ : state) {
        PipePair pipe;
        std::thread writer_thread([&] {
            ulvo_ipc::FdWriter writer(pipe.fds[1]);
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i)
                (void)ulvo_ipc::write_frame(writer, wire(ulvo_lok::protocol::FrameKind::ReplyOk), static_cast<std::uint64_t>(i), payload);
            ::close(pipe.fds[1]);
            pipe.fds[1] = -1;
        });
        ulvo_ipc::FdReader reader(pipe.fds[0]);
        for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
            auto frame = ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP);
            benchmark::DoNotOptimize(frame);
        }
        // The join must come before `pipe` goes out of scope: the thread still uses its
        // descriptors, and the destructor reads the -1 it stores.
        writer_thread.join();
    }
    // Counts payload bytes only, by the same formula as the plain copy, so the two throughputs
    // compare directly.
    state.SetBytesProcessed(state.iterations() * FRAMES_PER_ITERATION * FRAME_BYTES);
}

void PlainCopy256KiB(benchmark::State& state)
{
    std::vector<std::uint8_t> source(FRAME_BYTES, 0x5A);
    std::vector<std::uint8_t> target(FRAME_BYTES);
    for (auto _ : state) {
        PipePair pipe;
        std::thread writer_thread([&] {
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
                std::size_t done = 0;
                while (done < source.size())
                    done += static_cast<std::size_t>(::write(pipe.fds[1], source.data() + done, source.size() - done));
            }
            ::close(pipe.fds[1]);
            pipe.fds[1] = -1;
        });
        for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
            std::size_t done = 0;
            // A read may return less than asked: after 65536 bytes the next one asks for the
            // remaining 196608.
            while (done < target.size()) {
                auto n = ::read(pipe.fds[0], target.data() + done, target.size() - done);
                // Tested before the cast below, where -1 would become a huge unsigned count.
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            benchmark::DoNotOptimize(target.data());
        }
        writer_thread.join();
    }
    state.SetBytesProcessed(state.iterations() * FRAMES_PER_ITERATION * FRAME_BYTES);
}

// Wall time, because the work is split between two threads and the main thread's CPU time would
// miss the writer's share.
BENCHMARK(PlainCopy256KiB)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Frames256KiB)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}

BENCHMARK_MAIN();
