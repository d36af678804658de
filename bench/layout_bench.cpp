// One frame of layout for a window of 2 000 elements: building the nodes from styles, computing the
// layout for the viewport and reading every box back.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/layout/layout_engine.h"

using namespace ivra;

namespace {

// A panel of rows, each a row of a label, a flexible field and a few fixed buttons: the shape of a
// settings page or a dialog, repeated until the tree has `count` nodes.
void build(LayoutEngine& engine, int count, std::vector<LayoutId>& all)
{
    all.clear();
    std::vector<LayoutId> rows;
    std::vector<LayoutId> cells;
    int nodes = 1;
    // Every element builds its style anew each frame.
    while (nodes + 6 <= count) {
        cells.clear();
        Style label;
        cells.push_back(engine.request_measured_layout(
            label, [](auto, auto, auto, auto) { return Size<Pixels> { px(83.4f), px(17.2f) }; }, px(16), 2));
        Style field;
        field.flex_grow = 1;
        field.padding = Edges<DefiniteLength>::all(DefiniteLength::pixels(4));
        field.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::pixels(1));
        cells.push_back(engine.request_layout(field, {}, px(16), 2));
        for (int b = 0; b < 3; ++b) {
            Style button;
            button.size = { Length::rems(1.5f), Length::rems(1.5f) };
            button.margin.left = Length::pixels(4);
            cells.push_back(engine.request_layout(button, {}, px(16), 2));
        }
        Style row;
        row.display = Display::Flex;
        row.align_items = AlignItems::Center;
        row.gap = { DefiniteLength::pixels(6), DefiniteLength::pixels(0) };
        row.padding = Edges<DefiniteLength>::all(DefiniteLength::pixels(3));
        all.insert(all.end(), cells.begin(), cells.end());
        rows.push_back(engine.request_layout(row, cells, px(16), 2));
        all.push_back(rows.back());
        nodes += 6;
    }
    Style panel;
    panel.display = Display::Flex;
    panel.flex_direction = FlexDirection::Column;
    panel.overflow.y = Overflow::Scroll;
    LayoutId root = engine.request_layout(panel, rows, px(16), 2);
    engine.fill_root(root, px(1100), px(720), 2);
    all.push_back(root);
}

// The processor time this thread has used: on a shared machine a frame's wall time also counts
// the time other programs held the core.
double thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double percentile(std::vector<double>& values, std::size_t percent)
{
    auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * percent / 100);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void layout_frame(benchmark::State& state)
{
    LayoutEngine engine;
    std::vector<LayoutId> all;
    alignas(std::max_align_t) static unsigned char window[64], app[64];
    // Each frame's own time too, for the median and the slow frames a mean hides (the counters
    // "median_us", "p95_us" and, in processor time, "p95_cpu_us").
    std::vector<double> frame_us, frame_cpu_us;
    frame_us.reserve(state.max_iterations);
    frame_cpu_us.reserve(state.max_iterations);
    for (auto _ : state) {
        double cpu_start = thread_cpu_us();
        auto start = std::chrono::steady_clock::now();
        engine.clear();
        build(engine, static_cast<int>(state.range(0)), all);
        engine.compute_layout(all.back(), { AvailableSpace::definite(px(1100)), AvailableSpace::definite(px(720)) }, 2,
            *reinterpret_cast<Window*>(window), *reinterpret_cast<App*>(app));
        for (LayoutId id : all)
            benchmark::DoNotOptimize(engine.layout_bounds(id, 2));
        frame_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        frame_cpu_us.push_back(thread_cpu_us() - cpu_start);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (!frame_us.empty()) {
        state.counters["median_us"] = percentile(frame_us, 50);
        state.counters["p95_us"] = percentile(frame_us, 95);
        state.counters["p95_cpu_us"] = percentile(frame_cpu_us, 95);
    }
}

}

BENCHMARK(layout_frame)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
