#include <benchmark/benchmark.h>

#include "framework/arena/arena.h"
#include "framework/element/element.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace {

using namespace ivra;

// A small element of the size the framework's containers have.
struct Block {
    struct RequestLayoutState { };
    struct PrepaintState { };
    std::uint64_t fields[8] {};
    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window&, App&) { return {}; }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, Window&, App&) { return {}; }
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window&, App&) { }
};

// Nanoseconds per placed element: a frame of 5 000 placements and the clear that ends it.
void BM_PlaceElement(benchmark::State& state)
{
    Arena arena;
    ElementArenaScope scope(arena);
    constexpr int per_frame = 5000;
    for (auto _ : state) {
        for (int i = 0; i < per_frame; ++i)
            benchmark::DoNotOptimize(ElementBox::make(Block {}));
        arena.clear();
    }
    scope.exit(arena);
    state.SetItemsProcessed(state.iterations() * per_frame);
    state.counters["ns_per_element"] = benchmark::Counter(double(state.iterations() * per_frame), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceElement);

// Nanoseconds per push and pop of an id at a depth of eight, with the global id it makes.
void BM_PushPopElementId(benchmark::State& state)
{
    testing::AppFixture fixture;
    auto borrow = fixture.cell->borrow_mut();
    auto owned = testing::open_detached_window(fixture, borrow.app());
    auto& window = *owned;
    for (int i = 0; i < 7; ++i)
        window.push_element_id(ElementId::integer(i));
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.push_element_id(ElementId::name("cell")));
        window.pop_element_id();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushPopElementId);

}

BENCHMARK_MAIN();
