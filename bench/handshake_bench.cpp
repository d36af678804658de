// Time from starting a worker on the real engine to its verified engine check: what a user waits
// for before the first document can open.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "lok/client/lok_client.h"

namespace {

namespace fs = std::filesystem;

void SpawnToVerifiedHandshake(benchmark::State& state)
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-handshake-XXXXXX").native();
    if (!::mkdtemp(scratch.data()))
        std::abort();
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    int run = 0;
    for (auto _ : state) {
        auto profile = fs::path(scratch) / std::to_string(++run);
        auto shared = ulvo_lok::client::LokClient::spawn("/usr/lib/libreoffice/program", profile);
        if (!shared)
            std::abort();
        auto client = (*shared)->lock();
        if (!client->engine_check())
            std::abort();
        state.PauseTiming();
        (void)client->shutdown();
        state.ResumeTiming();
    }
    fs::remove_all(scratch);
}

BENCHMARK(SpawnToVerifiedHandshake)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
