/*
 * Exercises an App reached from outside its own call stack: by contexts from to_async, work queued
 * on the cell, quit observers and window close callbacks. The app sits in fx.cell and is reached
 * through a borrow, taken directly or by fx.update, and whether one is held at the moment of a
 * call decides much of what is expected. Errors and log lines are compared as text, so their exact
 * wording is under test. Captured logs are shared by the whole test program, so a test that checks
 * them drains them first.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/app/window_tabs.h"
#include "framework/window/window.h"

using namespace std::chrono_literals;

namespace ivra {
namespace {

using testing::AppFixture;
using testing::Trace;

struct Counter {
    int value { 0 };
};

// Drops the value and keeps only the verdict, so results of different types can share one table of
// expected strings.
template<typename T>
std::string outcome(base::Result<T> const& result)
{
    return result ? "ok" : result.error().message();
}

TEST(AsyncContexts, TasksThatFindTheAppGoneBusyOrQuittingFailWithAnError)
{
    struct Case {
        char const* name;
        std::function<std::string(AppFixture&)> run;
        std::string expected;
    };
    // The order of the checks shows in these messages: the same unopened window id gives "app was
    // released", "already borrowed", "app is quitting" or "window not found" depending on what
    // fails first.
    std::vector<Case> cases {
        { "a window update after the app went",
            [](AppFixture& fx) {
                // The temporary borrow ends with this statement, so nothing holds the app when the
                // cell is reset.
                auto context = fx.cell->borrow_mut()->to_async();
                fx.cell.reset();
                return outcome(context.update_window(WindowId { 1, 1 }, [](Window&, App&) {}));
            },
            "app was released" },
        { "an entity update after the app went",
            [](AppFixture& fx) {
                // Only the weak handle leaves the lambda. The strong one dies inside it, and the
                // entity's error is reported ahead of the missing app.
                auto [context, weak] = fx.update([](App& app) {
                    auto entity = app.new_entity<Counter>([](auto&) { return Counter {}; });
                    return std::pair { app.to_async(), entity.downgrade() };
                });
                fx.cell.reset();
                return outcome(context.update_entity(weak, [](Counter&, Context<Counter>&) {}));
            },
            "entity released" },
        { "an entity update after the entity went",
            [](AppFixture& fx) {
                auto [context, weak] = fx.update([](App& app) {
                    auto entity = app.new_entity<Counter>([](auto&) { return Counter {}; });
                    return std::pair { app.to_async(), entity.downgrade() };
                });
                // Even an empty update ends in a flush, so the dropped entity's state is gone
                // before the context tries it.
                fx.update([](App&) {});
                return outcome(context.update_entity(weak, [](Counter&, Context<Counter>&) {}));
            },
            "entity released" },
        { "a window update while the app is borrowed",
            [](AppFixture& fx) {
                // Held in a local across the next call, so update_window meets an outstanding
                // borrow and has to return an error.
                auto app = fx.cell->borrow_mut();
                return outcome(app->to_async().update_window(WindowId { 1, 1 }, [](Window&, App&) {}));
            },
            "the app is already borrowed" },
        { "a window update while the app is quitting",
            [](AppFixture& fx) {
                auto context = fx.cell->borrow_mut()->to_async();
                std::string seen;
                // The subscription must stay in a local: dropping it unregisters the observer, and
                // seen would remain empty.
                auto observer = fx.cell->borrow_mut()->on_app_quit([&](App&) -> Task<void> {
                    seen = outcome(context.update_window(WindowId { 1, 1 }, [](Window&, App&) {}));
                    co_return;
                });
                // Run the quit sequence without holding the borrow, as a nested platform callback
                // would find it: only the quitting check is left to fail.
                App* app = &fx.cell->borrow_mut().app();
                // Runs the observer before it returns, so seen is filled when it is read below.
                app->shutdown();
                return seen;
            },
            "app is quitting" },
        { "a window update for a window that is not open",
            [](AppFixture& fx) {
                auto context = fx.cell->borrow_mut()->to_async();
                return outcome(context.update_window(WindowId { 1, 1 }, [](Window&, App&) {}));
            },
            "window not found" },
        { "an entity update while everything lives",
            [](AppFixture& fx) {
                auto [context, entity] = fx.update([](App& app) {
                    return std::pair { app.to_async(), app.new_entity<Counter>([](auto&) { return Counter {}; }) };
                });
                // Here the strong handle lives in this lambda until it returns, so the weak one
                // can still be upgraded.
                return outcome(context.update_entity(entity.downgrade(), [](Counter& counter, Context<Counter>&) { ++counter.value; }));
            },
            "ok" },
    };
    // Each case gets a fresh fixture because some of them destroy the cell or shut the app down.
    for (auto const& c : cases) {
        AppFixture fx;
        EXPECT_EQ(c.run(fx), c.expected) << c.name;
    }
}

TEST(AsyncContexts, AForegroundTaskUpdatesAnEntityAfterATimer)
{
    AppFixture fx;
    auto entity = fx.update([](App& app) { return app.new_entity<Counter>([](auto&) { return Counter { 1 }; }); });
    auto task = fx.update([&](App& app) {
        // The task holds the entity weakly, so waiting does not keep it alive. An entity gone by
        // then would turn the answer into -1.
        return app.spawn([weak = entity.downgrade()](AsyncContext& context) -> Task<int> {
            co_await context.foreground_executor().timer(5ms);
            auto doubled = context.update_entity(weak, [](Counter& counter, Context<Counter>&) { return counter.value *= 2; });
            co_return doubled.value_or(-1);
        });
    });
    // Runs the task up to its timer and no further. The dispatcher's clock moves only by
    // advance_clock, so the task finishes in the second run, after the 5 ms were added, and the
    // value goes from 1 to 2.
    fx.dispatcher->run_until_parked();
    EXPECT_FALSE(task.is_finished());
    fx.dispatcher->advance_clock(5ms);
    fx.dispatcher->run_until_parked();
    ASSERT_TRUE(task.is_finished());
    EXPECT_EQ(fx.cell->borrow()->read(entity).value, 2);
}

TEST(AppCells, WorkQueuedWhileTheAppIsBorrowedRunsWhenTheBorrowEnds)
{
    // Declared outside the inner scope because the queued work writes to trace when that scope's
    // borrow ends.
    AppFixture fx;
    Trace trace;
    {
        auto app = fx.cell->borrow_mut();
        // The depth of 1 shows that queued work is wrapped in an update of its own, not called
        // bare.
        fx.cell->run_when_free([&](App& app) {
            trace.push_back(app.update_depth() == 1 ? "ran as an update" : "ran outside an update");
        });
        trace.push_back("still borrowed");
    }
    // With no borrow outstanding the work runs before this call returns, which is why the trace
    // can be compared right after it.
    fx.cell->run_when_free([&](App&) { trace.push_back("ran at once"); });
    EXPECT_EQ(trace, Trace({ "still borrowed", "ran as an update", "ran at once" }));
}

TEST(Quit, WaitsForQuitObserversAtMost200Milliseconds)
{
    // Discards what earlier tests logged, or the exact comparison of log lines below would fail.
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    Trace trace;
    AppFixture fx;
    auto app = fx.cell->borrow_mut();
    // An hour's timer cannot end within the test, so shutdown has to give up on this observer.
    auto never = app->on_app_quit([&](App& app) -> Task<void> {
        trace.push_back("never-ending called");
        co_await app.background_executor().timer(1h);
        trace.push_back("never-ending finished");
    });
    auto dropped = app->on_app_quit([&](App&) -> Task<void> {
        trace.push_back("dropped called");
        co_return;
    });
    // Needs a round trip to a background thread, so it finishes only if shutdown keeps driving
    // tasks while it waits.
    auto quick = app->on_app_quit([&](App& app) -> Task<void> {
        auto answer = co_await app.background_executor().spawn([]() -> Task<int> { co_return 42; });
        trace.push_back("quick finished with " + std::to_string(answer));
    });
    // Replacing the subscription with an empty one unregisters the observer, so "dropped called"
    // is missing from the trace.
    dropped = {};
    auto started = std::chrono::steady_clock::now();
    app->shutdown();
    auto took = std::chrono::steady_clock::now() - started;
    // The unfinished observer uses up the full 200 ms. The upper bound is loose to allow for a
    // slow machine.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(trace, Trace({ "never-ending called", "quick finished with 42" }));
    EXPECT_EQ(testing::take_logs(), std::vector<std::string>({ "ERROR ivra::app: timed out waiting on app_will_quit" }));
    // The quitting state lasts only as long as the wait and is cleared when shutdown returns.
    EXPECT_FALSE(app->quitting());

    // The observers are gone: a second quit waits for nothing.
    started = std::chrono::steady_clock::now();
    app->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(testing::take_logs().empty());
}

TEST(Quit, EachContextMadeDuringTheWaitLogsOneLineAndStillWorks)
{
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    AppFixture fx;
    auto app = fx.cell->borrow_mut();
    std::vector<AsyncContext> made;
    // Makes one context when called and another after resuming, both during the wait. With the
    // ones made before and after shutdown that gives four contexts but only two log lines.
    auto observer = app->on_app_quit([&](App& app) -> Task<void> {
        made.push_back(app.to_async());
        co_await app.background_executor().spawn([]() -> Task<void> { co_return; });
        made.push_back(app.to_async());
    });
    made.push_back(app->to_async());
    app->shutdown();
    made.push_back(app->to_async());
    auto logs = testing::take_logs();
    ASSERT_EQ(logs.size(), 2u);
    for (auto const& line : logs)
        EXPECT_TRUE(line.starts_with("ERROR ivra::app: Can't spawn on main thread after on_app_quit\n")) << line;
    ASSERT_EQ(made.size(), 4u);
    // The logged error does not make a context useless: each of the four still leads to the living
    // cell.
    for (auto const& context : made)
        EXPECT_EQ(context.app().lock(), fx.cell);
}

TEST(Quit, ThePlatformQuitIsRefusedWhileTheAppIsBusyAndHarmlessOnceItIsGone)
{
    AppFixture fx;
    std::weak_ptr<AppCell> weak = fx.cell;
    int called = 0;
    auto observer = fx.cell->borrow_mut()->on_app_quit([&](App&) -> Task<void> {
        ++called;
        co_return;
    });
    {
        // While this borrow is held the quit returns false and calls no observer, so called stays
        // 0. Once it ends, the same request succeeds and called becomes 1.
        auto busy = fx.cell->borrow_mut();
        EXPECT_FALSE(App::on_platform_quit(weak));
    }
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(App::on_platform_quit(weak));
    EXPECT_EQ(called, 1);
    fx.cell.reset();
    // The weak pointer has expired, and the answer is true because no app is left to refuse.
    EXPECT_TRUE(App::on_platform_quit(weak));
}

// Only the index varies, so two tabs built from the same index are interchangeable in comparisons.
SystemWindowTab tab(std::uint32_t index)
{
    WindowId id { index, 1 };
    return { { id, "Root", type_id<Counter>() }, id, "title", {} };
}

TEST(CloseCallbacks, RemoveTheTabAtOnceLaterOrNotAtAll)
{
    AppFixture fx;
    // Takes a shared borrow per call and returns a copy of the groups. It must not be used while
    // busy is held below, so that check reads through busy instead.
    auto tabs = [&] { return fx.cell->borrow()->global<SystemWindowTabController>().groups(); };
    fx.update([](App& app) { SystemWindowTabController::add_window_tab(app, WindowId { 1, 1 }, { tab(1) }); });
    fx.update([](App& app) { SystemWindowTabController::add_window_tab(app, WindowId { 2, 1 }, { tab(1), tab(2) }); });
    auto context = fx.cell->borrow_mut()->to_async();

    // Nothing holds the app here, so tab 1 is gone when the callback returns and a single group
    // with tab 2 remains.
    window_close_callback(context, WindowId { 1, 1 })();
    ASSERT_EQ(tabs().size(), 1u);
    EXPECT_EQ(tabs().begin()->second, std::vector<SystemWindowTab>({ tab(2) }));

    {
        auto busy = fx.cell->borrow_mut();
        // The removal cannot happen under the borrow: the group is still there on the next line
        // and disappears when busy goes out of scope.
        window_close_callback(context, WindowId { 2, 1 })();
        EXPECT_EQ(busy->global<SystemWindowTabController>().groups().size(), 1u);
    }
    EXPECT_TRUE(tabs().empty());

    fx.cell.reset();
    // With the cell gone there is nothing to remove from, and the callback just has to return
    // without crashing.
    window_close_callback(context, WindowId { 3, 1 })();
}

}
}
