/*
 * Drives a LoopDispatcher from the test's own thread and checks when queued work runs, when it is
 * dropped and when the loop sleeps. The thread that builds the dispatcher acts as the main one:
 * run_ready runs what is due there, and wait sleeps until a descriptor, a wake-up or the timeout
 * ends it. Tests that expect work to run alternate the two through serve_until, while others call
 * wait or close directly. Each hold_main_awake is paired with a release_main_awake before the
 * dispatcher goes.
 */
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform/loop_dispatcher.h"

using namespace ivra::platform;
using namespace std::chrono_literals;

namespace {

// Serves the loop as the window systems do, without a connection, until `done` holds.
template<typename Done>
void serve_until(LoopDispatcher& dispatcher, Done const& done)
{
    // If the work never arrives, the loop ends here and the caller's expectations fail instead of
    // the test hanging.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        dispatcher.run_ready();
        if (!done())
            dispatcher.wait(-1, 100ms);
    }
}

}

TEST(LoopDispatcher, WakesTheSleepingLoopForWorkFromOtherThreads)
{
    LoopDispatcher dispatcher(2);
    EXPECT_TRUE(dispatcher.is_main_thread());
    std::vector<int> order;
    // Written on a background thread and read on this one, hence atomic. `order` needs no lock, as
    // only main-thread work touches it.
    std::atomic<bool> background_ran_elsewhere = false;
    dispatcher.dispatch([&] {
        background_ran_elsewhere = !dispatcher.is_main_thread();
        for (int i = 0; i < 3; ++i)
            dispatcher.dispatch_on_main_thread([&, i] { order.push_back(i); }, Priority::Medium);
    },
        Priority::Medium);
    auto start = std::chrono::steady_clock::now();
    // Without a wake-up the loop would sleep its whole timeout on every pass.
    serve_until(dispatcher, [&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE(background_ran_elsewhere);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(LoopDispatcher, RunsDelayedWorkOnTheMainThreadInOrderOfItsInstants)
{
    LoopDispatcher dispatcher(1);
    std::vector<std::string> order;
    auto start = dispatcher.now();
    std::chrono::steady_clock::time_point late_ran_at;
    dispatcher.dispatch_after(std::chrono::milliseconds(60), [&] {
        order.push_back("late");
        late_ran_at = dispatcher.now();
    });
    dispatcher.dispatch_after(std::chrono::milliseconds(20), [&] { order.push_back("early"); });
    // Queued last but due first: the three are queued in the reverse of the order they must run
    // in.
    dispatcher.dispatch_after(Duration::zero(), [&] { order.push_back("now"); });
    serve_until(dispatcher, [&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<std::string> { "now", "early", "late" }));
    EXPECT_GE(late_ran_at - start, std::chrono::milliseconds(60)) << "never before its delay";
}

TEST(LoopDispatcher, ReportsAReadableDescriptor)
{
    LoopDispatcher dispatcher(1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(dispatcher.wait(fds[0], 10ms));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(dispatcher.wait(fds[0], 1s));
    close(fds[0]);
    close(fds[1]);
}

TEST(LoopDispatcher, ClosedItDropsTheWorkThatHoldsItAndAnyQueuedLaterWithoutRunningIt)
{
    auto dispatcher = std::make_shared<LoopDispatcher>(1);
    std::weak_ptr<LoopDispatcher> weak = dispatcher;
    // Its use count shows how many closures are still alive: two queued ones make it 3, and once
    // they are dropped it is back to 1.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    // Dropping it queues more, as a task's frame does when what it held wakes another task.
    struct QueuesWhenDropped {
        LoopDispatcher* dispatcher;
        // Runs while close is dropping the queue, so close must cope with new work arriving in the
        // middle of it.
        ~QueuesWhenDropped()
        {
            dispatcher->dispatch_on_main_thread([] {}, Priority::Medium);
        }
    };
    auto queues = std::make_shared<QueuesWhenDropped>(dispatcher.get());
    // As a task's step does, each holds the dispatcher through its executor.
    dispatcher->dispatch_on_main_thread([d = dispatcher, held, &ran] { ran = true; }, Priority::Medium);
    // The exchange hands over the only reference. A copy left in `queues` would put off the
    // destructor until the test ends, when its raw dispatcher pointer is already dead.
    dispatcher->dispatch_on_main_thread([d = dispatcher, queues = std::exchange(queues, nullptr)] {}, Priority::High);
    dispatcher->dispatch_after(1h, [d = dispatcher, held, &ran] { ran = true; });
    dispatcher->close();
    EXPECT_EQ(held.use_count(), 1);

    // After close, new work is let go at once, closure and all, so the count stays at 1.
    dispatcher->dispatch_on_main_thread([d = dispatcher, held, &ran] { ran = true; }, Priority::Medium);
    dispatcher->dispatch_after(0ms, [d = dispatcher, held, &ran] { ran = true; });
    EXPECT_EQ(held.use_count(), 1);
    dispatcher->run_ready();
    EXPECT_FALSE(ran);
    dispatcher.reset();
    EXPECT_TRUE(weak.expired()) << "queued work kept the dispatcher alive";
}

namespace {

// Counts only the time this thread spends running, so a sleeping wait adds next to nothing and a
// spinning one shows.
std::chrono::nanoseconds thread_cpu_time()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}

TEST(LoopDispatcher, HeldAwakeItSeesADescriptorAndSleepsOnceTheHoldOutlivesItsBound)
{
    LoopDispatcher dispatcher(1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dispatcher.hold_main_awake();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(dispatcher.wait(fds[0], 5s));

    // A hold whose work never comes: the loop sleeps out the rest of the wait.
    auto start = std::chrono::steady_clock::now();
    auto cpu = thread_cpu_time();
    EXPECT_FALSE(dispatcher.wait(-1, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The wait lasts 300ms or more, so less than 100ms of processor time means that it slept for
    // most of it.
    EXPECT_LT(thread_cpu_time() - cpu, 100ms);
    dispatcher.release_main_awake();
    close(fds[0]);
    close(fds[1]);
}

TEST(LoopDispatcher, AHoldWakesALoopAlreadyAsleep)
{
    LoopDispatcher dispatcher(1);
    std::thread holder([&] {
        // Gives the main thread time to fall asleep in wait before the hold comes.
        std::this_thread::sleep_for(50ms);
        dispatcher.hold_main_awake();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dispatcher.wait(-1, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "slept through the hold";
    // Joining first makes sure that the hold has been taken before it is released.
    holder.join();
    dispatcher.release_main_awake();
}
