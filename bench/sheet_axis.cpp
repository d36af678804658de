// Conversions between engine twips and rendered twips on axes of 1, 100 and 10 000 runs, at
// offsets spread over the whole axis; and the grid's work over such axes: the row strip's cells
// at row 1 000 000 (goal 50 us on 1, 1 000 and 100 000 runs), and the find bar taking an outcome
// of 100 000 matches on the main thread (goal 4 ms).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "lok/sheet/axis.h"
#include "table/grid/find.h"
#include "table/grid/lines.h"

namespace {

using ulvo_lok::sheet::AxisRun;
using ulvo_lok::sheet::SheetAxis;

constexpr double tile_scale = 256.0 / 3840.0;

// Runs alternate between two row heights, with a hidden block every tenth run, and together
// cover 1,048,576 rows like a sheet.
SheetAxis axis_of(std::int64_t run_count, bool hide_last = true)
{
    std::vector<AxisRun> runs;
    std::uint32_t rows_per_run = static_cast<std::uint32_t>(1048576 / run_count);
    for (std::int64_t i = 0; i < run_count; ++i) {
        bool hidden = i % 10 == 9 && (hide_last || i + 1 != run_count);
        std::int32_t size = hidden ? 0 : (i % 2 == 0 ? 256 : 400);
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

// The row strip of a view 900 px tall at zoom 1 (15 twips a pixel) scrolled to row 1 000 000.
void header_strip(benchmark::State& state)
{
    // The last run shown: row 1 000 000 lies in it on every axis.
    auto axis = axis_of(state.range(0), false);
    auto first = axis.offset(1000000);
    ulvo_table::grid::StripInput input { &axis, 0, first, 900.0f, [first](std::int32_t offset) { return static_cast<float>(std::int64_t { offset } - first) / 15.0f; } };
    std::size_t cells = 0;
    for (auto _ : state) {
        auto entries = ulvo_table::grid::visible_entries(input);
        cells = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["cells"] = static_cast<double>(cells);
}

class NoEffects final : public ulvo_table::grid::find::Effects {
public:
    void send(ulvo_table::grid::Command) override { }
    void reveal(ulvo_lok::protocol::Rect) override { }
    void follow(std::uint64_t, std::uint64_t, bool) override { }
    void changed() override { }
};

// A find-all answered with 100 000 match rectangles, taken as the bar takes it after a snapshot.
void find_outcome(benchmark::State& state)
{
    using namespace ulvo_table::grid::find;
    Outcome outcome;
    for (std::int32_t i = 0; i < 100000; ++i)
        outcome.rects.push_back({ (i % 10) * 1280, (i / 10) * 256, 1280, 256 });
    NoEffects effects;
    Fields fields { std::uint64_t { 1 }, "x", std::nullopt };
    for (auto _ : state) {
        state.PauseTiming();
        auto bar = State::opened(1, 0, 0);
        bar.marks.push_back({ Mark::Full, true });
        outcome.count = 1;
        state.ResumeTiming();
        take_outcome(bar, outcome, fields, effects);
        benchmark::DoNotOptimize(bar.matches.data());
    }
}

}

BENCHMARK(header_strip)->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(find_outcome)->Unit(benchmark::kMillisecond);
BENCHMARK(to_rendered)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(from_rendered)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(to_rendered_zooming)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(index_at)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK_MAIN();
