// Input routing on a window of 2 001 containers, 500 of them interactive: a hit test against the
// last drawn frame; a click from the platform's callback to the clicked element's listener; a key
// down through 600 bindings and a focus path ten contexts deep to its action, against the keymap's
// match of the same keystroke in the same run; and the allocations of a steady pointer, all on the
// headless platform. Then clicks sent through XTest to the same tree on the X11 platform of a
// private X server: the server's delivery (from the request to the moment the framework reads the
// release from its connection) against the framework's share (from that read to the listener).
// The counters give the median and the 95th percentile in microseconds.
// Pin the headless ones to one core: taskset -c 2 build/bench/input_bench --benchmark_filter=-XTest
// The X11 one runs unpinned (build/bench/input_bench --benchmark_filter=XTest): the X server it
// starts would inherit the pin and share the core with the program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "base/testing/x_server.h"
#include "bench/support/allocations.h"
#include "bench/support/percentiles.h"
#include "framework/app/application.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
using namespace ivra::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Bound : UnitAction<Bound> {
    static constexpr std::string_view NAME = "bench::Bound";
};

// Fifty rows of 39 cells of 20 by 12 px; every fourth cell of a row, ten a row, takes clicks and
// shows a pointing hand.
constexpr int ROWS = 50;
constexpr int CELLS = 39;
constexpr float CELL_WIDTH = 20;
constexpr float CELL_HEIGHT = 12;

bool interactive(int cell) { return cell % 4 == 0; }

Point<Pixels> centre_of(int row, int cell) { return { px((float(cell) + 0.5f) * CELL_WIDTH), px((float(row) + 0.5f) * CELL_HEIGHT) }; }

double us_between(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::micro>(to - from).count(); }

// The grid; `clicked` runs for a click on any interactive cell.
Div grid_tree(std::function<void()> const& clicked)
{
    auto root = div().flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; });
    for (int r = 0; r < ROWS; ++r) {
        auto row = div().flex();
        for (int c = 0; c < CELLS; ++c) {
            auto cell = div().size(Length::pixels(CELL_WIDTH), Length::pixels(CELL_HEIGHT)).bg(hsla(0, 0, c % 2 ? 0.9f : 0.8f, 1));
            if (interactive(c))
                cell = std::move(cell).id(ElementId::integer(std::uint64_t(r * CELLS + c))).cursor(CursorStyle::PointingHand).on_click([clicked](ClickEvent const&, Window&, App&) {
                    clicked();
                });
            row = std::move(row).child(std::move(cell));
        }
        root = std::move(root).child(std::move(row));
    }
    return root;
}

struct Grid : InputFixture {
    Clock::time_point clicked {};
    std::uint64_t clicks = 0;

    Grid()
    {
        open_tree([this](Window&, App&) {
            return grid_tree([this] {
                clicked = Clock::now();
                ++clicks;
            });
        },
            { px(800), px(600) });
    }

    // The headless clock stands still unless moved; input comes at a hand's pace on a real one, and
    // what the window keeps of recent input depends on it.
    void pass(platform::Duration duration)
    {
        app.dispatcher->advance_clock(duration);
        app.dispatcher->run_until_parked();
    }
};

// Points spread over the window in a fixed order: on interactive cells, on others, between rows.
std::vector<Point<Pixels>> probe_points()
{
    std::vector<Point<Pixels>> points;
    for (int i = 0; i < 997; ++i)
        points.push_back({ px(float(i * 37 % 800) + 0.5f), px(float(i * 53 % 600) + 0.25f) });
    return points;
}

void BM_HitTest(benchmark::State& state)
{
    Grid grid;
    auto points = probe_points();
    std::vector<double> times;
    times.reserve(1 << 20);
    std::size_t next = 0, hits = 0;
    grid.with_window([&](Window& window, App&) {
        for (auto _ : state) {
            auto point = points[next++ % points.size()];
            auto start = Clock::now();
            auto test = window.hit_test(point);
            auto end = Clock::now();
            hits += test.ids.size();
            times.push_back(us_between(start, end));
            state.SetIterationTime(times.back() / 1e6);
        }
        return 0;
    });
    benchmark::DoNotOptimize(hits);
    state.counters["median_us"] = bench::percentile(times, 0.5);
    state.counters["p95_us"] = bench::percentile(times, 0.95);
}
BENCHMARK(BM_HitTest)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1);

// Down and up on an interactive cell, timed from the platform's callback for the press to the
// click listener; `up_us` from the callback for the release, which makes the click. The pointer
// moves there and the window draws what the last click changed before the timing starts.
void BM_ClickToListener(benchmark::State& state)
{
    Grid grid;
    std::vector<double> times, ups;
    times.reserve(1 << 20);
    int next = 0;
    for (auto _ : state) {
        int row = next % ROWS, cell = (next * 4) % (CELLS + 1);
        ++next;
        auto at = centre_of(row, cell);
        grid.pass(50ms);
        grid.send(MouseMoveEvent { at, std::nullopt, {} });
        grid.pass(50ms);
        auto before = grid.clicks;
        auto start = Clock::now();
        grid.platform_window().simulate_input(MouseDownEvent { at, 1, MouseButton::Left, {}, false });
        auto released = Clock::now();
        grid.platform_window().simulate_input(MouseUpEvent { at, 1, MouseButton::Left, {} });
        if (grid.clicks != before + 1)
            base::fatal("every click reaches its cell's listener");
        times.push_back(us_between(start, grid.clicked));
        ups.push_back(us_between(released, grid.clicked));
        state.SetIterationTime(times.back() / 1e6);
        grid.frame();
    }
    state.counters["median_us"] = bench::percentile(times, 0.5);
    state.counters["p95_us"] = bench::percentile(times, 0.95);
    state.counters["up_us"] = bench::percentile(ups, 0.5);
    state.counters["up_p95_us"] = bench::percentile(ups, 0.95);
}
// A count rather than a time: the untimed frame of each click costs hundreds of times the click,
// so a second of clicks took minutes, and longer the faster the clicks.
BENCHMARK(BM_ClickToListener)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

// Moves of the pointer as a hand makes them: small steps over the grid, each delivered and drawn.
// `allocations` counts what the moves asked for, apart from the frames, per move; `within_cell`
// the same for moves that stay inside one interactive cell.
void BM_SteadyPointerMoves(benchmark::State& state)
{
    Grid grid;
    std::vector<double> times;
    times.reserve(1 << 20);
    std::uint64_t allocations = 0, moves = 0, within_allocations = 0, within_moves = 0;
    float x = 1, y = 1;
    for (auto _ : state) {
        x = x + 3 > 799 ? 1 : x + 3;
        y = y + 1 > 599 ? 1 : y + 1;
        auto before = bench::allocations();
        auto start = Clock::now();
        grid.platform_window().simulate_input(MouseMoveEvent { { px(x), px(y) }, std::nullopt, {} });
        auto end = Clock::now();
        allocations += bench::allocations() - before;
        ++moves;
        times.push_back(us_between(start, end));
        state.SetIterationTime(times.back() / 1e6);
        grid.frame();
        grid.pass(8ms);
        // Two moves inside the cell at (row 10, cell 8), whatever the pointer did before.
        for (float dx : { -3.0f, 3.0f }) {
            auto inside = centre_of(10, 8);
            inside.x.value += dx;
            before = bench::allocations();
            grid.platform_window().simulate_input(MouseMoveEvent { inside, std::nullopt, {} });
            if (dx > 0) {
                within_allocations += bench::allocations() - before;
                ++within_moves;
            }
            grid.frame();
            grid.pass(8ms);
        }
    }
    state.counters["median_us"] = bench::percentile(times, 0.5);
    state.counters["p95_us"] = bench::percentile(times, 0.95);
    state.counters["allocations"] = double(allocations) / double(moves);
    state.counters["within_cell"] = double(within_allocations) / double(within_moves);
}
BENCHMARK(BM_SteadyPointerMoves)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1);

constexpr int DEPTH = 10;
char const* const CONTEXTS[DEPTH] = { "workspace", "pane", "editor", "Book", "LokView", "UlvoInput", "menu", "dialog", "panel", "field" };

// 600 bindings over the ten contexts of the focus path and others, like those of a large program;
// "ctrl-enter" in the innermost context runs the action the focused element listens for.
std::vector<KeyBinding> six_hundred_bindings()
{
    std::vector<KeyBinding> bindings;
    char const* keys[] = { "a", "b", "enter", "tab", "f5", "home", "end", "left", "right", "up" };
    char const* modifiers[] = { "", "ctrl-", "shift-", "alt-", "ctrl-shift-", "secondary-alt-" };
    for (int i = 0; i < 599; ++i) {
        auto text = std::string(modifiers[i % 6]) + keys[(i / 6) % 10];
        if (i % 4 == 0)
            bindings.push_back(KeyBinding::make(text, Bound {}));
        else
            bindings.push_back(KeyBinding::make(text, Bound {}, std::string(CONTEXTS[i % DEPTH]) + (i % 3 ? " && !readonly" : "")));
    }
    bindings.push_back(KeyBinding::make("ctrl-enter", Bound {}, "field"));
    return bindings;
}

struct Nested : InputFixture {
    FocusHandle focus;
    Clock::time_point ran {};
    std::uint64_t runs = 0;

    Nested()
        : focus(app.update([](App& app) { return app.new_focus_handle(); }))
    {
        update([](App& app) { app.keymap()->write()->add_bindings(six_hundred_bindings()); });
        open_tree([this](Window&, App&) { return tree(); }, { px(800), px(600) });
        with_window([this](Window& window, App& app) { window.focus(focus, app); });
        frame();
    }

    Div tree()
    {
        auto inner = div().size(Length::pixels(100), Length::pixels(20)).key_context(CONTEXTS[DEPTH - 1]).track_focus(focus);
        inner.interactivity().reactions().action_listeners.emplace_back(type_id<Bound>(),
            std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([this](Action const&, DispatchPhase phase, Window&, App&) {
                if (phase != DispatchPhase::Bubble)
                    return;
                ran = Clock::now();
                ++runs;
            }));
        for (int depth = DEPTH - 2; depth >= 0; --depth)
            inner = div().key_context(CONTEXTS[depth]).child(std::move(inner));
        return inner;
    }
};

void BM_KeyDownToAction(benchmark::State& state)
{
    Nested nested;
    auto keystroke = *Keystroke::parse("ctrl-enter");
    std::vector<Keystroke> input { keystroke };
    auto stack = nested.with_window([](Window& window, App&) { return window.context_stack(); });
    if (stack.size() != DEPTH)
        base::fatal("the focus path holds the ten contexts");
    auto keymap = nested.update([](App& app) { return app.keymap(); });
    std::vector<double> keys, matches;
    keys.reserve(1 << 20);
    matches.reserve(1 << 20);
    for (auto _ : state) {
        auto before = nested.runs;
        auto start = Clock::now();
        nested.platform_window().simulate_input(KeyDownEvent { keystroke, false, false });
        if (nested.runs != before + 1)
            base::fatal("every key runs the focused element's action");
        keys.push_back(us_between(start, nested.ran));
        state.SetIterationTime(keys.back() / 1e6);
        nested.platform_window().simulate_input(KeyUpEvent { keystroke });

        start = Clock::now();
        auto found = keymap->read()->match_input(input, stack);
        auto end = Clock::now();
        if (found.bindings.empty())
            base::fatal("the keymap matches the key");
        matches.push_back(us_between(start, end));
    }
    auto key = bench::percentile(keys, 0.5), match = bench::percentile(matches, 0.5);
    state.counters["median_us"] = key;
    state.counters["p95_us"] = bench::percentile(keys, 0.95);
    state.counters["match_us"] = match;
    state.counters["match_p95_us"] = bench::percentile(matches, 0.95);
    state.counters["key_per_match"] = key / match;
}
BENCHMARK(BM_KeyDownToAction)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1);

// The moment the framework read the last button release from its X connection. The program is
// linked with xcb_poll_for_event wrapped (see bench/CMakeLists.txt): the X11 platform reads every
// event through it, and nothing else in the process does.
std::atomic<Clock::rep> g_release_read { 0 };

}

extern "C" xcb_generic_event_t* __real_xcb_poll_for_event(xcb_connection_t* connection);
extern "C" xcb_generic_event_t* __wrap_xcb_poll_for_event(xcb_connection_t* connection)
{
    auto* event = __real_xcb_poll_for_event(connection);
    if (event && (event->response_type & 0x7f) == XCB_GE_GENERIC
        && reinterpret_cast<xcb_ge_generic_event_t*>(event)->event_type == XCB_INPUT_BUTTON_RELEASE)
        g_release_read.store(Clock::now().time_since_epoch().count());
    return event;
}

namespace {

// The App on the X11 platform on a thread of its own, which is its main thread, showing the grid in
// an 800 by 600 window at the top left of the screen.
struct X11Grid {
    std::atomic<bool> drawn { false };
    std::atomic<std::uint64_t> clicks { 0 };
    std::atomic<Clock::rep> clicked { 0 };
    std::shared_ptr<platform::Dispatcher> dispatcher;
    std::weak_ptr<AppCell> cell;
    std::thread thread;

    explicit X11Grid(std::string const& display)
    {
        std::atomic<bool> started { false };
        thread = std::thread([this, display, &started] {
            auto connected = platform::x11::X11Platform::connect(display.c_str());
            if (!connected)
                base::fatal("the X11 platform connects to the private server");
            std::shared_ptr<platform::Platform> platform = std::move(*connected);
            dispatcher = platform->dispatcher();
            Application application(platform);
            cell = application.cell();
            started = true;
            std::move(application).run([this](App& app) { open(app); });
        });
        while (!started)
            std::this_thread::sleep_for(1ms);
    }

    ~X11Grid()
    {
        dispatcher->dispatch_on_main_thread(
            [cell = cell] {
                if (auto alive = cell.lock())
                    alive->borrow_mut()->update([](App& app) { app.quit(); });
            },
            platform::Priority::High);
        thread.join();
    }

    void open(App& app)
    {
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(800), px(600) } } };
        auto opened = app.open_window<TestView>(options, [this](Window&, App& app) {
            return app.new_entity<TestView>([this](auto&) {
                return TestView { [this](Window&, Context<TestView>&) {
                    return ElementBox::make(grid_tree([this] {
                        clicked.store(Clock::now().time_since_epoch().count());
                        ++clicks;
                    }));
                } };
            });
        });
        if (!opened)
            base::fatal("the grid's window opens on the private server");
        app.update_window(opened->id(), [this](Window& window, App&) { window.on_next_frame([this](Window&, App&) { drawn = true; }); });
    }
};

// Waits for `holds` for up to `patience`.
template<typename F>
bool within(Clock::duration patience, F const& holds)
{
    auto deadline = Clock::now() + patience;
    while (!holds()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void BM_XTestClickOnX11(benchmark::State& state)
{
    auto server = base::testing::XServer::start("1024x768x24");
    if (!server) {
        state.SkipWithError("no private X server");
        return;
    }
    X11Grid grid(server->display());
    auto* connection = xcb_connect(server->display().c_str(), nullptr);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The software rasteriser compiles its shaders for the first frame, which on a loaded machine
    // takes seconds.
    if (!within(60s, [&] { return grid.drawn.load(); })) {
        state.SkipWithError("the grid's window never drew");
        return;
    }
    auto fake = [&](std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_flush(connection);
    };
    std::vector<double> delivery, framework;
    std::uint64_t missed = 0;
    int next = 0;
    for (auto _ : state) {
        int row = next % ROWS, cell = (next * 4) % (CELLS + 1);
        ++next;
        auto at = centre_of(row, cell);
        // The press and the frames it brings settle before the release is timed.
        fake(XCB_MOTION_NOTIFY, 0, std::int16_t(at.x.value), std::int16_t(at.y.value));
        fake(XCB_BUTTON_PRESS, 1);
        std::this_thread::sleep_for(30ms);
        auto before = grid.clicks.load();
        auto sent = Clock::now();
        fake(XCB_BUTTON_RELEASE, 1);
        if (!within(2s, [&] { return grid.clicks.load() != before; })) {
            ++missed;
            continue;
        }
        auto read = Clock::time_point(Clock::duration(g_release_read.load()));
        auto heard = Clock::time_point(Clock::duration(grid.clicked.load()));
        delivery.push_back(us_between(sent, read));
        framework.push_back(us_between(read, heard));
        state.SetIterationTime(us_between(sent, heard) / 1e6);
    }
    xcb_disconnect(connection);
    if (delivery.empty()) {
        state.SkipWithError("no click reached its listener");
        return;
    }
    state.counters["delivery_us"] = bench::percentile(delivery, 0.5);
    state.counters["delivery_p95_us"] = bench::percentile(delivery, 0.95);
    state.counters["framework_us"] = bench::percentile(framework, 0.5);
    state.counters["framework_p95_us"] = bench::percentile(framework, 0.95);
    state.counters["framework_per_delivery"] = bench::percentile(framework, 0.5) / bench::percentile(delivery, 0.5);
    state.counters["missed"] = double(missed);
}
BENCHMARK(BM_XTestClickOnX11)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}

BENCHMARK_MAIN();
