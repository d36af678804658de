// The document view's frame work, without the engine: planning a frame of 30 cached tiles and
// painting it, and the memory a steady frame asks for.

#include <benchmark/benchmark.h>

#include "bench/support/allocations.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"
#include "lok/client/feed.h"
#include "lok/view/lok_view.h"

namespace {

using namespace ulvo_lok::view;

// An engine that is never asked anything in a steady frame: every tile is cached and fresh.
class IdleEngine final : public ViewEngine {
public:
    base::Result<ulvo_lok::client::Tile> paint_tile(TileKey, std::uint32_t) override { return base::Error::other("idle"); }
    InputOutcome apply_input(ViewInput const&) override { return {}; }
    base::Result<SizeRead> read_size() override { return base::Error::other("idle"); }
};

// Microseconds per frame of a 1535 x 1279 canvas showing 6 x 5 cached tiles: the plan, then the
// paint into a headless window; `allocations` counts the allocations of one steady frame.
void BM_PlanAndPaintThirtyTiles(benchmark::State& state)
{
    ivra::testing::AppFixture fixture;
    auto view = fixture.update([](ivra::App& app) {
        return LokView::create(std::make_shared<IdleEngine>(), std::make_shared<ulvo_lok::client::Feed>(), ulvo_lok::client::LokDoc { 1, 1, 0, ulvo_lok::client::DocumentKind::Spreadsheet },
            LokView::Opened { 1000000, 1000000, {}, std::nullopt }, app);
    });
    fixture.update([&](ivra::App& app) {
        app.update_entity(view, [](LokView& state, auto&) {
            for (int column = 0; column < 6; ++column)
                for (int row = 0; row < 5; ++row) {
                    auto image = std::make_shared<ivra::RenderImage>();
                    image->id = ivra::next_image_id();
                    image->frames.push_back(ivra::ImageFrame { std::vector<std::uint8_t>(256 * 256 * 4, 0xFF), 256, 256 });
                    state.tiles.emplace(TileKey { column, row }, CachedTile { std::move(image), false, 0 });
                }
        });
    });
    auto borrow = fixture.cell->borrow_mut();
    auto& app = borrow.app();
    auto owned = ivra::testing::open_detached_window(fixture, app, { 1, { ivra::px(1600), ivra::px(1300) } });
    auto& window = *owned;
    ivra::Bounds<ivra::Pixels> bounds { {}, { ivra::px(1535), ivra::px(1279) } };
    ViewColours colours {};
    auto focus = app.new_focus_handle();
    auto frame = [&] {
        auto plan = app.update_entity(view, [&](LokView& state, auto&) { return state.plan_paint(bounds); });
        LokView::paint(bounds, std::move(plan), view, colours, focus, 1.5f, window, app);
        window.next_frame().clear();
    };
    frame();
    frame();
    std::uint64_t steady = 0;
    for (auto _ : state) {
        auto before = bench::allocations();
        frame();
        steady = bench::allocations() - before;
    }
    state.counters["tiles"] = double(app.read(view).visible.size());
    state.counters["allocations"] = double(steady);
}
BENCHMARK(BM_PlanAndPaintThirtyTiles)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
