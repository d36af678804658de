// Conversions between engine twips and rendered twips on axes of 1, 100 and 10 000 runs, at
// offsets spread over the whole axis.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "lok/sheet/axis.h"

namespace {

using ulvo_lok::sheet::AxisRun;
using ulvo_lok::sheet::SheetAxis;

constexpr double tile_scale = 256.0 / 3840.0;

// Runs alternate between two row heights, with a hidden block every tenth run, and together
// cover 1,048,576 rows like a sheet.
SheetAxis axis_of(std::int64_t run_count)
{
    std::vector<AxisRun> runs;
    std::uint32_t rows_per_run = static_cast<std::uint32_t>(1048576 / run_count);
    for (std::int64_t i = 0; i < run_count; ++i) {
        std::int32_t size = i % 10 == 9 ? 0 : (i % 2 == 0 ? 256 : 400);
        std::uint32_t last = i + 1 == run_count ? 1048575u : static_cast<std::uint32_t>((i + 1) * rows_per_run - 1);
        runs.push_back({ last, size });
    }
    return SheetAxis(std::move(runs));
}

std::vector<std::int32_t> offsets_over(std::int32_t end)
{
    std::vector<std::int32_t> offsets;
    for (std::int32_t i = 0; i < 64; ++i)
        offsets.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(end) * ((i * 37) % 64) / 64));
    return offsets;
}

void to_rendered(benchmark::State& state)
{
    auto axis = axis_of(state.range(0));
    auto offsets = offsets_over(300 * 1048576);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(axis.to_rendered(offsets[i++ % offsets.size()], tile_scale));
}

void from_rendered(benchmark::State& state)
{
    auto axis = axis_of(state.range(0));
    auto offsets = offsets_over(280 * 1048576);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(axis.from_rendered(offsets[i++ % offsets.size()], tile_scale));
}

// A view zooming: every call comes at another scale than the one before.
void to_rendered_zooming(benchmark::State& state)
{
    auto axis = axis_of(state.range(0));
    auto offsets = offsets_over(300 * 1048576);
    std::size_t i = 0;
    for (auto _ : state) {
        double scale = i % 2 == 0 ? tile_scale : tile_scale * 1.25;
        benchmark::DoNotOptimize(axis.to_rendered(offsets[i++ % offsets.size()], scale));
    }
}

void index_at(benchmark::State& state)
{
    auto axis = axis_of(state.range(0));
    auto offsets = offsets_over(300 * 1048576);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(axis.index_at(offsets[i++ % offsets.size()]));
}

}

BENCHMARK(to_rendered)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(from_rendered)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(to_rendered_zooming)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(index_at)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK_MAIN();
