// How soon a command parked behind typed input starts its engine call once the document view's
// lane has served that input: the lane's result reaches the view on the main thread, the view's
// state event releases the parked command as a task of its own, the command starts again and its
// worker call begins on a background thread. Goal: p95 at most 2 ms. A headless App on a real
// dispatcher with a real document view; its engine answers at once, so only the way back counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/window/window_handle.h"
#include "lok/view/lok_view.h"
#include "office/lib/query.h"
#include "office/lib/view_events.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ulvo_lok::view::LokView;
using ulvo_lok::view::ViewInput;
using ulvo_office::Office;
using ulvo_office::Tab;

// Holds each input until let go, and notes when the lane got its answer.
class HeldEngine final : public ulvo_lok::view::ViewEngine {
public:
    base::Result<ulvo_lok::client::Tile> paint_tile(ulvo_lok::view::TileKey, std::uint32_t) override { return base::Error::other("no tiles here"); }
    ulvo_lok::view::InputOutcome apply_input(ViewInput const&) override
    {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        served_at = Clock::now();
        return { .result = std::nullopt, .revision = ++revision };
    }
    base::Result<ulvo_lok::view::SizeRead> read_size() override { return ulvo_lok::view::SizeRead { { 100000, 200000, 256, 3840, std::nullopt }, {} }; }

    std::mutex mutex;
    std::condition_variable changed;
    bool held { true };
    bool arrived { false };
    Clock::time_point served_at;
    std::uint64_t revision { 0 };
};

struct Window {
    Office office;
    void on_engine_state(std::uint64_t, ivra::Entity<LokView> const&, ivra::Context<Window>&) { }
    std::optional<fs::path> default_save_folder(Tab const&) const { return std::nullopt; }
};

struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

std::atomic<Clock::rep> g_started { 0 };

void query(Window& window, std::uint64_t tab, ivra::Context<Window>& cx)
{
    ulvo_office::run_tab_query(
        window, tab, cx, [tab](Window& w, ivra::Window&, ivra::Context<Window>& c) { query(w, tab, c); },
        [](ulvo_lok::client::SharedClient const&, ulvo_lok::client::LokDoc const&) -> base::Result<int> {
            g_started = Clock::now().time_since_epoch().count();
            return 0;
        },
        [](Window&, std::uint64_t, base::Result<int>, ivra::Window&, ivra::Context<Window>&) {});
}

void ParkedQueryStart(benchmark::State& state)
{
    ivra::testing::AppFixture fx;
    auto engine = std::make_shared<HeldEngine>();
    auto feed = std::make_shared<ulvo_lok::client::Feed>();
    feed->add_document(1);
    std::optional<ivra::Entity<Window>> window;
    fx.update([&](ivra::App& app) {
        auto opened = app.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
        window = app.new_entity<Window>([&](auto&) { return Window { Office::create({}, "/nonexistent", app) }; });
        app.update_entity(*window, [&](Window& w, ivra::Context<Window>& cx) {
            w.office.window = opened->id();
            ulvo_lok::client::LokDoc doc { 1, 1, 0, ulvo_lok::client::DocumentKind::Spreadsheet };
            auto view = LokView::create(engine, feed, doc, LokView::Opened { 100000, 200000, {}, std::nullopt }, app);
            w.office.add_tab(Tab { .id = 0, .view = view, .doc = doc });
            ulvo_office::open::subscribe_view(view, 0, cx);
        });
    });
    auto in_window = [&](auto work) { fx.update([&](ivra::App& app) { app.update_entity(*window, [&](Window& w, ivra::Context<Window>& cx) { work(w, cx); }); }); };

    std::vector<double> gaps;
    for (auto _ : state) {
        {
            std::lock_guard lock(engine->mutex);
            engine->held = true;
            engine->arrived = false;
        }
        g_started = 0;
        in_window([](Window& w, ivra::Context<Window>& cx) {
            cx->update_entity(w.office.tabs[0].view, [](LokView& v, auto&) { v.queue_input(ViewInput::Text { "1", ulvo_lok::client::TextInputType::Text }); });
            query(w, 0, cx);
        });
        {
            std::unique_lock lock(engine->mutex);
            engine->changed.wait(lock, [&] { return engine->arrived; });
            engine->held = false;
            engine->changed.notify_all();
        }
        fx.dispatcher->run_until([] { return g_started.load() != 0; });
        auto gap = std::chrono::duration<double>(Clock::time_point(Clock::duration(g_started.load())) - engine->served_at).count();
        state.SetIterationTime(gap);
        gaps.push_back(gap * 1e3);
        fx.dispatcher->run_until_parked();
    }
    std::ranges::sort(gaps);
    state.counters["p50_ms"] = gaps[gaps.size() / 2];
    state.counters["p95_ms"] = gaps[gaps.size() * 95 / 100];
    state.counters["goal_p95_ms"] = 2;
}

}

BENCHMARK(ParkedQueryStart)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
