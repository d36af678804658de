// CPU use of an idle worker on the real engine: it must sleep in the engine's poll, not spin.
// Reports the share of one core used over 10 s after the first reply.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "ipc/frame.h"
#include "lok/protocol/frame_kind.h"

namespace {

namespace fs = std::filesystem;

// Adds the user and system ticks the process has used so far and divides by the ticks per second:
// 150 and 50 ticks at 100 a second give 2.0 s.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The process name stands in parentheses and may itself hold spaces or `)`, so the fields are
    // counted from after the last one.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    // The pid and the name are already cut off, so the first field read is number 3; user time is
    // 14 and system time 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoll(field);
        if (i == 15)
            system = std::stoll(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

void IdleWorker(benchmark::State& state)
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-idle-XXXXXX").native();
    // mkdtemp replaces the six X in the string's own buffer, so `scratch` holds the real path from
    // here on.
    if (!::mkdtemp(scratch.data()))
        std::abort();
    auto profile = fs::path(scratch) / "profile";
    fs::create_directories(profile / "tmp");

    // Close-on-exec keeps the pipe ends out of the worker, except the two that dup2 puts on its
    // descriptors 0 and 1. Otherwise the worker would hold the write end of its own input and
    // never see it end.
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = ULVO_BINARY_DIR "/bin/ulvo-lok-worker";
    std::string install = "/usr/lib/libreoffice/program";
    std::string profile_arg = profile.native();
    char* argv[] = { program.data(), install.data(), profile_arg.data(), nullptr };
    std::string tmp = "TMPDIR=" + (profile / "tmp").native();
    std::string options = "SAL_LOK_OPTIONS=unipoll", nolock = "SAL_NOLOCK_PROFILE=1", skia = "SAL_DISABLESKIA=1";
    // This is the worker's whole environment; nothing is inherited from the benchmark.
    char* envp[] = { options.data(), nolock.data(), skia.data(), tmp.data(), nullptr };
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp) != 0)
        std::abort();
    ::close(input[0]);
    ::close(output[1]);

    ulvo_ipc::FdWriter writer(input[1]);
    ulvo_ipc::FdReader reader(output[0]);
    // Waiting for the reply keeps the worker's start out of the measured time.
    if (!ulvo_ipc::write_frame(writer, wire(ulvo_lok::protocol::FrameKind::Version), 1, {}) || !ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP))
        std::abort();

    for (auto _ : state) {
        auto before = cpu_seconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // With 0.02 s of processor time over the 10 s, this gives 0.2 percent.
        state.counters["core_percent"] = (cpu_seconds(pid) - before) / 10.0 * 100.0;
    }

    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(output[0]);
    // Removed only after waitpid, when the worker can no longer write to its profile.
    fs::remove_all(scratch);
}

BENCHMARK(IdleWorker)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}

BENCHMARK_MAIN();
