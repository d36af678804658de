/*
 * Checks when a headless dispatcher runs queued work, on which thread, and how its clock moves.
 * The tests queue callbacks, then call run_until_parked and look at what ran. Timers follow the
 * dispatcher's own clock, which a test moves with advance_clock or a park marker.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/headless_dispatcher.h"

using namespace std::chrono_literals;

namespace ivra::platform {
namespace {

TEST(HeadlessDispatcher, RunsMainThreadWorkInOrderOnTheConstructingThread)
{
    HeadlessDispatcher dispatcher(2);
    std::vector<int> order;
    bool all_on_main = true;
    for (int i = 0; i < 3; ++i)
        dispatcher.dispatch_on_main_thread([&, i] {
            order.push_back(i);
            all_on_main = all_on_main && dispatcher.is_main_thread();
        },
            Priority::Medium);
    // Already being on the main thread is no shortcut: dispatching there only queues the callback.
    EXPECT_TRUE(order.empty());
    dispatcher.run_until_parked();
    EXPECT_EQ(order, std::vector<int>({ 0, 1, 2 }));
    EXPECT_TRUE(all_on_main);
}

TEST(HeadlessDispatcher, WaitsForBackgroundWorkAndWhatItQueuesForTheMainThread)
{
    HeadlessDispatcher dispatcher(3);
    // Background callbacks may overlap, so this count is atomic; relayed is a plain int because
    // its increments are queued for the main thread.
    std::atomic<int> off_main { 0 };
    int relayed = 0;
    for (int i = 0; i < 50; ++i)
        dispatcher.dispatch([&] {
            if (!dispatcher.is_main_thread())
                ++off_main;
            dispatcher.dispatch_on_main_thread([&] { ++relayed; }, Priority::Medium);
        },
            Priority::Medium);
    dispatcher.run_until_parked();
    EXPECT_EQ(off_main, 50);
    EXPECT_EQ(relayed, 50);
}

TEST(HeadlessDispatcher, DelayedWorkWaitsForTheClock)
{
    HeadlessDispatcher dispatcher(1);
    std::vector<int> fired;
    dispatcher.dispatch_after(20ms, [&] { fired.push_back(20); });
    dispatcher.dispatch_after(10ms, [&] { fired.push_back(10); });
    dispatcher.advance_clock(9ms);
    dispatcher.run_until_parked();
    EXPECT_TRUE(fired.empty());
    // 9 ms + 1 ms reaches the 10 ms timer exactly, leaving the 20 ms one pending.
    dispatcher.advance_clock(1ms);
    dispatcher.run_until_parked();
    EXPECT_EQ(fired, std::vector<int>({ 10 }));
    EXPECT_EQ(dispatcher.pending_timer_count(), 1u);
}

TEST(HeadlessDispatcher, AParkMovesTheClockOnByTheTimeItLasted)
{
    HeadlessDispatcher dispatcher(1);
    auto before = dispatcher.now();
    auto marker = dispatcher.park_marker();
    std::this_thread::sleep_for(5ms);
    marker();
    EXPECT_GE(dispatcher.now() - before, 5ms);
}

}
}
