// Painting styled boxes and labels through the window against inserting the primitives they make
// straight into a scene, in the same run; and what a steady frame of them allocates and rasterises.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/support/allocations.h"
#include "framework/platform/memory_atlas.h"
#include "framework/text/shaped_line.h"
#include "framework/window/paint_style.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace {

using namespace ivra;

constexpr int BOXES = 2000;
constexpr int LABELS = 500;

struct Painted {
    std::vector<std::pair<Style, Bounds<Pixels>>> boxes;
    std::vector<std::pair<ShapedLine, Point<Pixels>>> labels;
};

// 2 000 boxes on a grid, every fifth with a border, rounded corners and a shadow, and 500 labels of
// a dozen characters from a small vocabulary.
Painted make_frame(Window& window)
{
    Painted out;
    for (int i = 0; i < BOXES; ++i) {
        Style s;
        s.background = Background::solid_color(hsla(float(i % 12) / 12, 0.6f, 0.5f, 1));
        if (i % 5 == 0) {
            s.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::pixels(1));
            s.border_color = hsla(0.6f, 0.5f, 0.3f, 1);
            s.corner_radii = Corners<AbsoluteLength>::all(AbsoluteLength::pixels(4));
            s.box_shadow = { BoxShadow { hsla(0, 0, 0, 0.3f), { px(0), px(1) }, px(3), px(0), false } };
        }
        Bounds<Pixels> b { { px(float(i % 50) * 24), px(float(i / 50) * 16) }, { px(20), px(12) } };
        out.boxes.emplace_back(std::move(s), b);
    }
    TextStyle text;
    text.font_family = SharedString("DejaVu Sans");
    for (int i = 0; i < LABELS; ++i) {
        SharedString label(fmt::format("Label {:>3} {}", i % 40, "abcdefgh"[i % 8]));
        TextRun run = to_run(text, label.size());
        auto line = window.text_system().shape_line(label, px(13), std::span<TextRun const>(&run, 1));
        out.labels.emplace_back(std::move(line), Point<Pixels> { px(float(i % 10) * 110), px(660 + float(i / 10) * 18) });
    }
    return out;
}

void paint(Painted const& frame, Window& window, App& app)
{
    for (auto const& [style, bounds] : frame.boxes)
        style.paint(bounds, window, app, [](Window&, App&) {});
    for (auto const& [line, origin] : frame.labels)
        (void)line.paint(origin, px(18), TextAlign::Left, std::nullopt, window, app);
}

// One run, both ways: microseconds per frame painted through the window and per frame inserted
// straight, their ratio (the goal is at most 2), and for a steady painted frame the allocations
// and the glyphs rasterised (both should be 0).
void BM_PaintAgainstStraightInsert(benchmark::State& state)
{
    testing::AppFixture fixture;
    auto borrow = fixture.cell->borrow_mut();
    App& app = borrow.app();
    auto owned = testing::open_detached_window(fixture, app, { .viewport_size = { px(1200), px(1600) } });
    Window& window = *owned;
    auto atlas = std::dynamic_pointer_cast<MemoryAtlas>(window.sprite_atlas());
    Painted frame = make_frame(window);

    Scene& scene = window.next_frame().scene;
    paint(frame, window, app);
    Scene straight_source = scene;
    std::vector<scene::Primitive> primitives;
    for (auto const& p : straight_source.shadows())
        primitives.emplace_back(p);
    for (auto const& p : straight_source.quads())
        primitives.emplace_back(p);
    for (auto const& p : straight_source.monochrome_sprites())
        primitives.emplace_back(p);
    for (auto const& p : straight_source.subpixel_sprites())
        primitives.emplace_back(p);
    scene.clear();
    Scene direct;

    // A steady frame: everything it needs was made by the frame before.
    paint(frame, window, app);
    scene.clear();
    std::size_t tiles = atlas->tile_count();
    std::size_t before = bench::allocations();
    paint(frame, window, app);
    std::size_t allocations = bench::allocations() - before;
    std::size_t rasterised = atlas->tile_count() - tiles;
    scene.clear();

    using Clock = std::chrono::steady_clock;
    Clock::duration painted {}, inserted {};
    for (auto _ : state) {
        auto t0 = Clock::now();
        paint(frame, window, app);
        auto t1 = Clock::now();
        for (auto const& p : primitives)
            direct.insert_primitive(p);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(scene.paint_operation_count());
        benchmark::DoNotOptimize(direct.paint_operation_count());
        scene.clear();
        direct.clear();
        painted += t1 - t0;
        inserted += t2 - t1;
    }
    double n = double(state.iterations());
    double painted_us = std::chrono::duration<double, std::micro>(painted).count() / n;
    double inserted_us = std::chrono::duration<double, std::micro>(inserted).count() / n;
    state.counters["paint_us"] = painted_us;
    state.counters["insert_us"] = inserted_us;
    state.counters["ratio"] = painted_us / inserted_us;
    state.counters["primitives"] = double(primitives.size());
    state.counters["steady_allocations"] = double(allocations);
    state.counters["steady_rasterised"] = double(rasterised);
}
BENCHMARK(BM_PaintAgainstStraightInsert)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
