/*
 * Drives the executors and the scheduler through a headless dispatcher whose clock the tests can
 * move by hand. A typical test spawns coroutines, calls run_until_parked() to let ready work run,
 * advances the clock, parks again and checks what the coroutines recorded. Many coroutines capture
 * test locals by reference, so those locals have to outlive the frames. Handles are kept in scope
 * too, because dropping an undetached one cancels its task.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/executor/executor.h"
#include "framework/platform/headless_dispatcher.h"

using namespace std::chrono_literals;

namespace ivra {
namespace {

// Members are initialised in declaration order: the scheduler needs the dispatcher, and both
// executors need the scheduler.
struct Executors {
    std::shared_ptr<platform::HeadlessDispatcher> dispatcher = std::make_shared<platform::HeadlessDispatcher>(4);
    std::shared_ptr<PlatformScheduler> scheduler = std::make_shared<PlatformScheduler>(dispatcher);
    ForegroundExecutor foreground { scheduler };
    BackgroundExecutor background { scheduler };
};

// Sets its flag when the frame that holds it is destroyed.
struct DropFlag {
    std::shared_ptr<std::atomic<bool>> flag;
    ~DropFlag()
    {
        if (flag)
            *flag = true;
    }
};

TEST(Executors, TimersFireInTheOrderOfTheirInstants)
{
    Executors ex;
    std::vector<std::string> fired;
    struct Case {
        char const* name;
        platform::Duration delay;
    };
    std::vector<Task<void>> tasks;
    for (auto [name, delay] : std::initializer_list<Case> {
             { "c", 30ms }, { "a", 10ms }, { "b1", 20ms }, { "b2", 20ms }, { "zero", 0ms } }) {
        tasks.push_back(ex.foreground.spawn([&ex, &fired, name, delay]() -> Task<void> {
            co_await ex.foreground.timer(delay);
            fired.push_back(name);
        }));
    }
    ex.dispatcher->run_until_parked();
    EXPECT_EQ(fired, std::vector<std::string>({ "zero" }));
    // At 15ms the 10ms timer is due and the 20ms ones are not; at 115ms the rest fire, b1 before
    // b2 as spawned.
    ex.dispatcher->advance_clock(15ms);
    ex.dispatcher->run_until_parked();
    EXPECT_EQ(fired, std::vector<std::string>({ "zero", "a" }));
    ex.dispatcher->advance_clock(100ms);
    ex.dispatcher->run_until_parked();
    EXPECT_EQ(fired, std::vector<std::string>({ "zero", "a", "b1", "b2", "c" }));
    for (auto& task : tasks)
        EXPECT_TRUE(task.is_finished());
}

TEST(Executors, DroppingATaskCancelsItAndDestroysWhatItHolds)
{
    Executors ex;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    bool resumed = false;
    {
        auto task = ex.foreground.spawn([&ex, dropped, &resumed]() -> Task<void> {
            DropFlag guard { dropped };
            co_await ex.foreground.timer(10ms);
            resumed = true;
        });
        // Runs the first step, so that the frame holds its guard and waits on the timer when the
        // handle goes. A waiting frame is destroyed inside cancel(), which is why the flag is
        // checked without parking again.
        ex.dispatcher->run_until_parked();
        EXPECT_FALSE(*dropped);
    }
    EXPECT_TRUE(*dropped);
    // Takes the clock past the timer's 10ms: a late wake must not resume the destroyed frame.
    ex.dispatcher->advance_clock(20ms);
    ex.dispatcher->run_until_parked();
    EXPECT_FALSE(resumed);
}

TEST(Executors, ATaskDroppedBeforeItsFirstStepNeverRuns)
{
    Executors ex;
    bool ran = false;
    {
        auto task = ex.foreground.spawn([&ran]() -> Task<void> {
            ran = true;
            co_return;
        });
    }
    // The first step was queued by the spawn; finding the task cancelled, it destroys the frame
    // instead of resuming it.
    ex.dispatcher->run_until_parked();
    EXPECT_FALSE(ran);
}

TEST(Executors, ADetachedTaskRunsToItsEnd)
{
    Executors ex;
    bool done = false;
    ex.foreground.spawn([&ex, &done]() -> Task<void> {
                     co_await ex.foreground.timer(5ms);
                     done = true;
                 })
        .detach();
    ex.dispatcher->run_until_parked();
    ex.dispatcher->advance_clock(5ms);
    ex.dispatcher->run_until_parked();
    EXPECT_TRUE(done);
}

TEST(Executors, ABackgroundResultReachesTheMainThread)
{
    Executors ex;
    auto main_thread = std::this_thread::get_id();
    std::thread::id computed_on;
    std::thread::id continued_on;
    int result = 0;
    auto task = ex.foreground.spawn([&]() -> Task<void> {
        // When the inner task finishes, its joiner wakes the awaiting task on that task's own
        // runner, so the code after co_await is back on the main thread.
        result = co_await ex.background.spawn([&]() -> Task<int> {
            computed_on = std::this_thread::get_id();
            co_return 6 * 7;
        });
        continued_on = std::this_thread::get_id();
    });
    ex.dispatcher->run_until_parked();
    ASSERT_TRUE(task.is_finished());
    EXPECT_EQ(result, 42);
    EXPECT_NE(computed_on, main_thread);
    EXPECT_EQ(continued_on, main_thread);
}

TEST(Executors, AwaitingAnUnspawnedTaskRunsItInlineAndPassesErrorsOn)
{
    Executors ex;
    auto inner = [](int x) -> Task<int> {
        if (x < 0)
            throw std::runtime_error("negative");
        co_return x + 1;
    };
    std::string outcome;
    auto task = ex.foreground.spawn([&]() -> Task<void> {
        // inner(1) gives 2. inner(-1) throws, its promise keeps the exception and co_await
        // rethrows it, so the outcome is "negative" followed by "2".
        int value = co_await inner(1);
        try {
            co_await inner(-1);
        } catch (std::runtime_error const& error) {
            outcome = error.what();
        }
        outcome += std::to_string(value);
    });
    ex.dispatcher->run_until_parked();
    EXPECT_EQ(outcome, "negative2");
}

TEST(Executors, JoinAllRunsTasksSideBySide)
{
    Executors ex;
    std::vector<int> order;
    // The coroutines read their captures through this closure, so it must outlive them.
    auto sleep_then = [&](platform::Duration delay, int mark) -> Task<void> {
        co_await ex.foreground.timer(delay);
        order.push_back(mark);
    };
    std::vector<Task<void>> tasks;
    tasks.push_back(sleep_then(20ms, 1));
    tasks.push_back(sleep_then(10ms, 2));
    auto joined = ex.foreground.spawn(join_all(std::move(tasks)));
    ex.dispatcher->run_until_parked();
    // 20ms covers both delays only if they overlap; one after the other they would need 30ms.
    ex.dispatcher->advance_clock(20ms);
    ex.dispatcher->run_until_parked();
    EXPECT_TRUE(joined.is_finished());
    EXPECT_EQ(order, std::vector<int>({ 2, 1 }));
}

TEST(Scheduler, BlockAnswersAtOnceForAReadyTaskAndFalseAtTheDeadline)
{
    Executors ex;
    EXPECT_EQ(ex.foreground.block_with_timeout(0ms, Task<int>::ready(5)), std::optional<int>(5));
    auto before = ex.dispatcher->now();
    // The clock isn't advanced by hand here, so it has to move at least 50ms within the call. The
    // temporary closure lives until the full expression ends, past the blocking call.
    auto never = ex.foreground.block_with_timeout(50ms, [&]() -> Task<void> { co_await ex.foreground.timer(1h); }());
    EXPECT_FALSE(never.has_value());
    EXPECT_GE(ex.dispatcher->now() - before, 50ms);
}

TEST(Scheduler, BlockRunsTheTaskOnTheBlockingThreadAndAwaitsOtherThreads)
{
    Executors ex;
    auto main_thread = std::this_thread::get_id();
    std::thread::id continued_on;
    // The pool's 3 is doubled to 6 on the blocked thread, although the call goes through the
    // background executor.
    auto value = ex.background.block([&]() -> Task<int> {
        int from_pool = co_await ex.background.spawn([]() -> Task<int> { co_return 3; });
        continued_on = std::this_thread::get_id();
        co_return from_pool * 2;
    }());
    EXPECT_EQ(value, 6);
    EXPECT_EQ(continued_on, main_thread);
}

TEST(Scheduler, ATimerDroppedBeforeItsDelayStillRunsItsWorkHarmlessly)
{
    Executors ex;
    {
        auto timer = ex.foreground.timer(10ms);
    }
    // Dropping the handle doesn't withdraw the timer, which stays counted until its 10ms have
    // passed.
    EXPECT_EQ(ex.dispatcher->pending_timer_count(), 1u);
    ex.dispatcher->advance_clock(10ms);
    ex.dispatcher->run_until_parked();
    EXPECT_EQ(ex.dispatcher->pending_timer_count(), 0u);
}

TEST(Scheduler, DedicatedThreadsTakeSuccessiveSessionNumbers)
{
    Executors ex;
    std::atomic<int> ran { 0 };
    auto first = ex.scheduler->spawn_dedicated([&] { ++ran; });
    auto second = ex.scheduler->spawn_dedicated([&] { ++ran; });
    // The cast keeps the sum in 16 bits, so 65535 is followed by 0.
    EXPECT_EQ(static_cast<std::uint16_t>(first.session() + 1), second.session());
    while (!first.finished() || !second.finished())
        std::this_thread::yield();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(dedicated_thread_name(7), "spawn_dedicated session 7");
}

TEST(Scheduler, TheClockIsTheDispatchersInstant)
{
    Executors ex;
    auto clock = ex.scheduler->clock();
    auto start = clock->now();
    ex.dispatcher->advance_clock(3s);
    EXPECT_EQ(clock->now() - start, 3s);
}

TEST(Executors, BackgroundTasksDroppedWhileTheyRunLetGoOfEverything)
{
    Executors ex;
    int released = 0;
    for (int round = 0; round < 200; ++round) {
        auto held = std::make_shared<int>(round);
        auto task = ex.background.spawn([&ex, held]() -> Task<void> {
            for (int i = 0; i < 4; ++i)
                co_await ex.background.spawn([]() -> Task<void> { co_return; });
        });
        // Yielding in odd rounds varies how far the task gets before it is dropped.
        if (round % 2)
            std::this_thread::yield();
        task = Task<void>();
        ex.dispatcher->run_until_parked();
        // A count of 1 means that just this local is left: the closure and the frame have let go
        // of their copies.
        released += held.use_count() == 1 ? 1 : 0;
    }
    EXPECT_EQ(released, 200);
}

}
}
