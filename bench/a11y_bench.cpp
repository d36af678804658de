// What accessibility costs. A form of about 2 000 nodes drawn by two windows of one run, one with
// accessibility active and one without; the main thread's hand-over of such a tree to the bridge,
// frame after frame and after a pause, with a client attached on a private bus and the real
// registry; the bridge's work on a tree with
// one change, alone and from hand-over to the events sent; and the CPU an idle demo window uses
// over 10 s on a private X server while a pyatspi client stays attached.
// Pin it to a few cores: taskset -c 2-5 build/bench/a11y_bench
#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/dbus/connection.h"
#include "base/dbus/message.h"
#include "base/fatal.h"
#include "base/testing/bus.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/platform/atspi/bridge.h"
#include "framework/platform/atspi/mirror.h"
#include "framework/platform/tests/atspi_registry.h"
#include "framework/platform/tests/x11_harness.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using elements::div::div;
using platform::accessibility::TreeUpdate;
namespace atspi = platform::atspi;
namespace dbus = base::dbus;

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

// The calling thread's own CPU time: what it spent, without the time others ran in its place.
double thread_cpu_microseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, std::size_t percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int PAGES = 5;
constexpr int SECTIONS = 8;
constexpr int ROWS = 16;
// The pages' group, the pages, each section with its heading, and each row with its label and its
// value field; the window's own node comes on top.
constexpr std::size_t FORM_NODES = 1 + 1 + PAGES + PAGES * SECTIONS * 2 + PAGES * SECTIONS * ROWS * 3;

ElementId integer(int value)
{
    return ElementId::integer(std::uint64_t(value));
}

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// Pages of sections, each a heading over rows of a label and a framed value, every one of them an
// element with an id and a role.
ElementBox form()
{
    auto ink = hsla(0.6f, 0.2f, 0.2f, 1);
    auto pages = div().id(named("pages")).role(a11y::Role::Group).flex().style([](StyleRefinement& s) {
        s.gap = { DefiniteLength::pixels(6), DefiniteLength::pixels(6) };
    });
    for (int p = 0; p < PAGES; ++p) {
        auto page = div().id(integer(p)).role(a11y::Role::TabPanel).flex().bg(hsla(0, 0, 0.97f, 1)).style([](StyleRefinement& s) {
            s.flex_direction = FlexDirection::Column;
            s.flex_grow = 1;
        });
        for (int c = 0; c < SECTIONS; ++c) {
            auto section = div()
                               .id(integer(c))
                               .role(a11y::Role::List)
                               .a11y_label(SharedString::from_static("Section"))
                               .flex()
                               .style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; })
                               .child(div().id(named("heading")).role(a11y::Role::Heading).a11y_level(2).child(elements::text::Text { "Section" }));
            for (int r = 0; r < ROWS; ++r)
                section = std::move(section).child(div()
                                                       .id(integer(r))
                                                       .role(a11y::Role::ListItem)
                                                       .a11y_position_in_set(std::size_t(r + 1))
                                                       .a11y_size_of_set(std::size_t(ROWS))
                                                       .flex()
                                                       .child(div()
                                                                  .id(named("label"))
                                                                  .role(a11y::Role::Label)
                                                                  .a11y_label(SharedString::from_static("Label"))
                                                                  .child(elements::text::Text { "Label" }))
                                                       .child(div()
                                                                  .id(named("value"))
                                                                  .role(a11y::Role::TextInput)
                                                                  .a11y_label(SharedString::from_static("Value"))
                                                                  .a11y_value(SharedString::from_static("Value"))
                                                                  .border(1, ink)
                                                                  .child(elements::text::Text { "Value" })));
            page = std::move(page).child(std::move(section));
        }
        pages = std::move(pages).child(std::move(page));
    }
    return ElementBox::make(std::move(pages));
}

struct FormWindows {
    testing::WindowFixture fx;
    std::vector<Entity<testing::TestView>> roots;

    FormWindows(int count)
    {
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
        for (int i = 0; i < count; ++i)
            roots.push_back(fx.open([](Window&, Context<testing::TestView>&) { return form(); }, options).second);
    }
    void activate(std::size_t window)
    {
        if (!fx.platform_window(window).simulate_a11y_activation())
            base::fatal("the window gives the adapter its handlers");
        fx.app.dispatcher->run_until_parked();
        fx.frame(window);
        fx.platform_window(window).take_a11y_updates();
    }
    // Microseconds of the frame the root's notify brings, timed alone.
    double frame(std::size_t window)
    {
        fx.update([&](App& app) { app.notify(roots[window].entity_id()); });
        auto start = Clock::now();
        fx.frame(window);
        return microseconds(Clock::now() - start);
    }
};

// The tree the active window hands over, as the bridge receives it.
TreeUpdate form_update()
{
    FormWindows windows(1);
    windows.activate(0);
    windows.frame(0);
    auto updates = windows.fx.platform_window(0).take_a11y_updates();
    if (updates.size() != 1 || updates[0].nodes.size() != FORM_NODES)
        base::fatal("the form's window hands over one tree of every node");
    return std::move(updates[0]);
}

// The same tree with one label renamed.
TreeUpdate renamed(TreeUpdate update)
{
    for (auto& [id, node] : update.nodes) {
        if (node.role == a11y::Role::Label) {
            node.label = "Renamed";
            return update;
        }
    }
    base::fatal("the form has a label");
}

// Microseconds of a frame with accessibility active and of the same frame inactive, alternating
// between two windows of one application; the ratio of their medians is the cost of building
// and handing over the tree.
void BM_FormFrameActiveAgainstInactive(benchmark::State& state)
{
    FormWindows windows(2);
    constexpr std::size_t INACTIVE = 0, ACTIVE = 1;
    windows.activate(ACTIVE);
    for (int i = 0; i < 5; ++i) {
        windows.frame(INACTIVE);
        windows.frame(ACTIVE);
    }
    windows.fx.platform_window(ACTIVE).take_a11y_updates();
    std::vector<double> inactive, active;
    bool first_active = false;
    for (auto _ : state) {
        // Each goes first in every other round, so neither always finds the caches the other left.
        for (auto window : first_active ? std::array { ACTIVE, INACTIVE } : std::array { INACTIVE, ACTIVE })
            (window == ACTIVE ? active : inactive).push_back(windows.frame(window));
        first_active = !first_active;
        state.SetIterationTime(active.back() / 1e6);
        auto sent = windows.fx.platform_window(ACTIVE).take_a11y_updates();
        if (sent.size() != 1 || sent[0].nodes.size() != FORM_NODES || !windows.fx.platform_window(INACTIVE).a11y_updates().empty())
            base::fatal("only the active window hands over a tree, of every node");
    }
    state.counters["nodes"] = double(FORM_NODES);
    state.counters["inactive_us"] = median(inactive);
    state.counters["active_us"] = median(active);
    state.counters["ratio"] = median(active) / median(inactive);
}
BENCHMARK(BM_FormFrameActiveAgainstInactive)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3);

// The bridge's own work on a tree with one change: the mirror of the new tree, the difference from
// the last one, and letting the last one go.
void BM_AdapterTakesATreeWithOneChange(benchmark::State& state)
{
    std::array<TreeUpdate, 2> trees { form_update(), TreeUpdate {} };
    trees[1] = renamed(trees[0]);
    auto mirror = atspi::Mirror::from(trees[0]);
    std::size_t next = 1;
    std::vector<double> times;
    for (auto _ : state) {
        auto copy = trees[next];
        auto start = Clock::now();
        auto taken = atspi::Mirror::from(std::move(copy));
        auto events = atspi::difference(mirror, taken);
        mirror = std::move(taken);
        times.push_back(microseconds(Clock::now() - start));
        state.SetIterationTime(times.back() / 1e6);
        if (events.size() != 1)
            base::fatal("one renamed label is one event");
        next = 1 - next;
    }
    state.counters["median_us"] = median(times);
}
BENCHMARK(BM_AdapterTakesATreeWithOneChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A bridge on a private accessibility bus with the real registry, activated by a client.
struct AttachedBridge {
    base::testing::PrivateBus bus;
    platform::testing::AtspiRegistry registry { bus.address() };
    dbus::Connection client { *dbus::Connection::open(bus.address()) };
    std::shared_ptr<atspi::Bridge> bridge;
    std::unique_ptr<atspi::BridgeWindow> window;

    AttachedBridge(TreeUpdate initial, std::chrono::milliseconds linger = atspi::Bridge::Options {}.linger)
    {
        wait_for([&] { return client.name_owner("org.a11y.atspi.Registry").has_value(); }, "the registry owns its name");
        atspi::Bridge::Options options { bus.address(), "a11y_bench" };
        options.linger = linger;
        bridge = atspi::Bridge::start(std::move(options));
        platform::accessibility::AdapterHandlers handlers;
        handlers.activated = [initial = std::move(initial)] { return initial; };
        handlers.action = [](platform::accessibility::ActionRequest) {};
        handlers.deactivated = [] {};
        window = bridge->attach(std::move(handlers), [] { return atspi::Placement { 0, 0, 1100, 720 }; });
        wait_for([&] { return bridge->registered(); }, "the registry lists the bridge");
        // A client's first question to the application makes the bridge build trees.
        auto listed = ask("org.a11y.atspi.Registry", "GetChildren");
        auto const* apps = listed.empty() ? nullptr : listed[0].get_if<dbus::Array>();
        if (!apps || apps->items.size() != 1)
            base::fatal("the registry lists the bridge's application");
        ask(*apps->items[0].get_if<dbus::Struct>()->fields.at(0).get_if<std::string>(), "GetChildren");
        wait_for([&] { return bridge->active(); }, "a client's question activates the bridge");
    }
    std::vector<dbus::Value> ask(std::string const& to, char const* member)
    {
        auto message = dbus::Message::method_call(to, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", member);
        if (!message)
            base::fatal("a question to the accessibility bus is well formed");
        auto reply = client.call(*message, dbus::Wait { 30s });
        if (!reply)
            base::fatal(fmt::format("{} answers {}: {}", to, member, reply.error().text()));
        auto body = reply->read();
        if (!body)
            base::fatal("the accessibility bus answers in a form that reads");
        return std::move(*body);
    }
    ~AttachedBridge()
    {
        window.reset();
        bridge.reset();
    }
    template<typename F>
    static void wait_for(F&& holds, char const* what)
    {
        auto deadline = Clock::now() + 30s;
        while (!holds()) {
            if (Clock::now() > deadline)
                base::fatal(what);
            std::this_thread::sleep_for(5ms);
        }
    }
};

// What reading the thread's CPU clock around nothing costs after the same pause: the part of
// `hand_over_cpu_us` that is the measuring itself.
double cpu_clock_cost(std::chrono::milliseconds pause)
{
    std::vector<double> cpus;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(pause);
        auto cpu = thread_cpu_microseconds();
        cpus.push_back(thread_cpu_microseconds() - cpu);
    }
    return median(cpus);
}

// Microseconds of the main thread handing a tree with one change to the bridge, once every
// `pause` as a window does: its wall time and its own CPU time (wall time also counts whatever
// ran in its place on a busy core); and from then until the bridge has taken the tree, mirrored
// it, compared it with the last one and sent the event (`handled_us`). Frames at 120 Hz find the
// bridge looking for them; a tree after a pause longer than the bridge lingers has to wake it.
void hand_over(benchmark::State& state, std::chrono::milliseconds pause, std::chrono::milliseconds linger)
{
    std::array<TreeUpdate, 2> trees { form_update(), TreeUpdate {} };
    trees[1] = renamed(trees[0]);
    AttachedBridge attached(trees[0], linger);
    std::size_t next = 1;
    std::vector<double> walls, cpus, handled;
    std::uint64_t slept = 0;
    for (auto _ : state) {
        auto copy = trees[next];
        auto taken = attached.bridge->trees_taken();
        // The rest of the frame: a window's main thread sleeps between frames.
        std::this_thread::sleep_for(pause);
        slept += attached.bridge->sleeping() ? 1 : 0;
        auto cpu = thread_cpu_microseconds();
        auto start = Clock::now();
        attached.window->update(std::move(copy));
        auto handed = Clock::now();
        cpus.push_back(thread_cpu_microseconds() - cpu);
        walls.push_back(microseconds(handed - start));
        // Asleep meanwhile, as a main thread is once its frame is out; the sleeps make the figure
        // up to some 60 us coarser.
        while (attached.bridge->trees_taken() == taken)
            std::this_thread::sleep_for(10us);
        handled.push_back(microseconds(Clock::now() - handed));
        state.SetIterationTime(walls.back() / 1e6);
        next = 1 - next;
    }
    state.counters["hand_over_us"] = median(walls);
    state.counters["hand_over_p99_us"] = percentile(walls, 99);
    state.counters["hand_over_cpu_us"] = median(cpus);
    state.counters["hand_over_cpu_p99_us"] = percentile(cpus, 99);
    state.counters["cpu_clock_us"] = cpu_clock_cost(pause);
    state.counters["handled_us"] = median(handled);
    state.counters["bridge_slept"] = double(slept) / double(walls.size());
}

void BM_HandOverATreeWithOneChange(benchmark::State& state)
{
    hand_over(state, 8ms, atspi::Bridge::Options {}.linger);
}
BENCHMARK(BM_HandOverATreeWithOneChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The same after a pause: the bridge, told to linger only 20 ms, sleeps each time.
void BM_HandOverATreeToASleepingBridge(benchmark::State& state)
{
    hand_over(state, 40ms, 20ms);
}
BENCHMARK(BM_HandOverATreeToASleepingBridge)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The share of one core the demo window's process uses over 10 s while a pyatspi client that has
// read its whole tree stays attached, on a private X server with the real bus launcher and registry.
void BM_IdleWindowWithAClient(benchmark::State& state)
{
    for (auto _ : state) {
        auto display = platform::testing::PrivateDisplay::start(1200, 1000);
        if (!display || !display->start_window_manager())
            base::fatal("a private X server starts with a window manager");
        auto client = platform::testing::Process::start({ "dbus-run-session", "--", "/usr/bin/python3",
                                                            std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py", "demo",
                                                            platform::testing::test_program("a11y_demo"), "1", "idle", "10" },
            display->name(), true);
        auto said = client->read_all(300s);
        std::smatch found;
        static std::regex const idle("idle ([0-9.]+) ([0-9.]+)");
        if (client->wait(60s) != 0 || !std::regex_search(said, found, idle))
            base::fatal("the client read the demo and stayed attached:\n" + said);
        double cpu = std::stod(found[1]), wall = std::stod(found[2]);
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["core_percent"] = 100 * cpu / wall;
    }
}
BENCHMARK(BM_IdleWindowWithAClient)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}

BENCHMARK_MAIN();
