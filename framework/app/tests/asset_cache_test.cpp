// The asset cache on the headless platform: one background load per source, the views that asked
// while it ran notified once, and every result (a failure too) kept for the App's life.
#include <sched.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/window/loaded_asset.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using testing::Block;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

std::atomic<int> g_loads { 0 };

// Every source hashes alike, so only comparing the sources keeps them apart. Negative sources fail.
struct Doubled {
    using Source = int;
    using Output = base::Result<int>;
    static std::uint64_t hash(int) { return 7; }
    static Task<Output> run(int source)
    {
        ++g_loads;
        if (source < 0)
            co_return base::Error::invalid_data("negative");
        co_return source * 2;
    }
    static Task<Output> load(int source, App&) { return run(source); }
};

// A second kind with the same sources: kinds never share entries.
struct Tripled {
    using Source = int;
    using Output = int;
    static std::uint64_t hash(int source) { return std::uint64_t(source); }
    static Task<Output> run(int source)
    {
        ++g_loads;
        co_return source * 3;
    }
    static Task<Output> load(int source, App&) { return run(source); }
};

Task<Doubled::Output> wait(SharedTask<Doubled::Output> task)
{
    co_return co_await task;
}

TEST(AssetCache, LoadsEachSourceOnceAndKeepsAFailure)
{
    testing::AppFixture fx;
    auto app = fx.cell->borrow_mut();
    auto const& executor = app->background_executor();
    g_loads = 0;

    auto first = app->fetch_asset<Doubled>(21);
    auto again = app->fetch_asset<Doubled>(21);
    auto other = app->fetch_asset<Doubled>(5);
    EXPECT_TRUE(first == again);
    EXPECT_FALSE(first == other);
    EXPECT_EQ(executor.block(wait(first)), 42);
    EXPECT_EQ(executor.block(wait(again)), 42);
    EXPECT_EQ(executor.block(wait(other)), 10);
    EXPECT_EQ(g_loads, 2);

    auto failed = app->fetch_asset<Doubled>(-1);
    EXPECT_FALSE(executor.block(wait(failed)).has_value());
    auto asked_again = app->fetch_asset<Doubled>(-1);
    EXPECT_TRUE(failed == asked_again);
    EXPECT_EQ(executor.block(wait(asked_again)).error().message(), "negative");
    EXPECT_EQ(g_loads, 3);

    auto tripled = app->fetch_asset<Tripled>(21);
    EXPECT_EQ(app->background_executor().block([](SharedTask<int> task) -> Task<int> { co_return co_await task; }(tripled)), 63);
    EXPECT_EQ(g_loads, 4);
    EXPECT_EQ(app->asset_cache().size(), 4u);
}

// Says under which scheduling policy its load ran.
struct Policy {
    using Source = int;
    using Output = int;
    static std::uint64_t hash(int source) { return std::uint64_t(source); }
    static Task<Output> run() { co_return sched_getscheduler(0); }
    static Task<Output> load(int, App&) { return run(); }
};

// Loads are bulk work: a window's threads always go first.
TEST(AssetCache, LoadsRunBelowThreadsOfNormalPriority)
{
    testing::AppFixture fx;
    auto app = fx.cell->borrow_mut();
    auto policy = app->fetch_asset<Policy>(1);
    EXPECT_EQ(app->background_executor().block([](SharedTask<int> task) -> Task<int> { co_return co_await task; }(policy)), SCHED_IDLE);
}

// A load that waits until the test opens its gate; its output is shared by every caller.
struct Gated {
    using Source = int;
    using Output = std::shared_ptr<int const>;
    static inline std::atomic<int> loads { 0 };
    static inline std::shared_future<void> gate;

    static std::uint64_t hash(int source) { return std::uint64_t(source); }
    static Task<Output> run(int source, std::shared_future<void> gate)
    {
        ++loads;
        gate.wait();
        co_return std::make_shared<int const>(source);
    }
    static Task<Output> load(int source, App&) { return run(source, gate); }
};

struct Asking {
    WindowFixture fx;
    std::promise<void> open_gate;
    std::vector<Entity<TestView>> views;
    std::vector<AnyWindowHandle> windows;
    // Per view: what each of its renders got.
    std::vector<std::vector<Gated::Output>> seen { 2 };
    std::vector<int> notified = std::vector<int>(2, 0);
    std::vector<Subscription> observing;

    Asking()
    {
        Gated::loads = 0;
        Gated::gate = open_gate.get_future().share();
        for (std::size_t i = 0; i < 2; ++i) {
            auto [handle, view] = fx.open([this, i](Window& window, Context<TestView>& context) {
                // Three asks in one render, as three elements of one view would make.
                std::optional<Gated::Output> got;
                for (int ask = 0; ask < 3; ++ask)
                    got = use_loaded_asset<Gated>(window, 9, context.app());
                if (got)
                    seen[i].push_back(*got);
                return ElementBox::make(Block { sized(10, 10) });
            });
            views.push_back(view);
            windows.push_back(handle.any());
            observing.push_back(fx.update([&, i](App& app) {
                return app.observe(views[i].entity_id(), [this, i](App&) {
                    ++notified[i];
                    return true;
                });
            }));
        }
    }
};

TEST(AssetCache, NotifiesEveryViewThatWaitedOnceAndAnswersLaterAsksAtOnce)
{
    Asking t;
    t.fx.frame(0);
    t.fx.frame(1);
    EXPECT_EQ(t.fx.renders(t.views[0]), 1);
    EXPECT_EQ(t.fx.renders(t.views[1]), 1);
    EXPECT_TRUE(t.seen[0].empty());

    t.open_gate.set_value();
    t.fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(Gated::loads, 1);
    EXPECT_EQ(t.notified, (std::vector<int> { 1, 1 }));

    t.fx.frame(0);
    t.fx.frame(1);
    ASSERT_EQ(t.seen[0].size(), 1u);
    ASSERT_EQ(t.seen[1].size(), 1u);
    EXPECT_EQ(*t.seen[0][0], 9);
    EXPECT_EQ(t.seen[0][0], t.seen[1][0]);

    // Later renders find the result in the same call and leave nobody waiting.
    t.fx.in_window(t.windows[0], [](Window& window, App&) { window.refresh(); });
    t.fx.frame(0);
    t.fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(t.seen[0].size(), 2u);
    EXPECT_EQ(t.notified, (std::vector<int> { 1, 1 }));
    EXPECT_EQ(Gated::loads, 1);
}

}
}
