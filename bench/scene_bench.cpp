// Filling a frame's scene: inserting 10 000 primitives (draw orders from the bounds tree) and
// sorting them on finish.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/scene/scene.h"

using namespace ivra::scene;

namespace {

std::vector<Quad> quads(std::size_t count)
{
    // The fixed seed gives each run the same quads, so timings of different runs compare like with
    // like.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(0, 2400), extent(4, 200);
    std::vector<Quad> out(count);
    for (auto& q : out) {
        // Braced lists evaluate left to right, which keeps the order of the four random draws
        // fixed.
        q.bounds = { { position(random), position(random) }, { extent(random), extent(random) } };
        q.content_mask = { { 0, 0 }, { 2400, 2400 } };
    }
    return out;
}

void insert_and_finish(benchmark::State& state)
{
    auto primitives = quads(static_cast<std::size_t>(state.range(0)));
    Scene scene;
    for (auto _ : state) {
        // The scene outlives the iteration; without this, quads of earlier rounds would pile up
        // and each round would sort more.
        scene.clear();
        for (auto const& q : primitives)
            scene.insert_primitive(q);
        scene.finish();
        benchmark::DoNotOptimize(scene.quads().data());
    }
    // Turns the time into quads per second: 50 iterations at 10000 count as 500000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}

BENCHMARK(insert_and_finish)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
