#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "base/bulk_work.h"
#include "framework/platform/loop_dispatcher.h"
#include "framework/platform/worker_pool.h"

namespace ivra::platform {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, UrgentWorkOvertakesQueuedWork)
{
    std::promise<void> release;
    std::promise<void> blocked;
    std::mutex order_mutex;
    std::vector<char> order;
    auto record = [&](char c) {
        std::lock_guard lock(order_mutex);
        order.push_back(c);
    };
    std::promise<void> all_done;
    {
        WorkerPool pool(1, [&] { all_done.set_value(); });
        pool.push([&, gate = release.get_future().share()] {
            blocked.set_value();
            gate.wait();
        },
            Priority::Medium);
        blocked.get_future().wait();
        pool.push([&] { record('m'); }, Priority::Medium);
        pool.push([&] { record('h'); }, Priority::High);
        EXPECT_FALSE(pool.idle());
        release.set_value();
        all_done.get_future().wait();
        EXPECT_TRUE(pool.idle());
    }
    EXPECT_EQ(order, std::vector<char>({ 'h', 'm' }));
}

// Low work runs below every thread of normal priority, the rest at the priority the pool was
// started with.
TEST(WorkerPool, RunsLowWorkAtIdlePolicyAndTheRestAtNormal)
{
    struct Case {
        Priority priority;
        int policy;
    };
    for (auto [priority, policy] : { Case { Priority::Realtime, SCHED_OTHER }, Case { Priority::High, SCHED_OTHER }, Case { Priority::Medium, SCHED_OTHER },
             Case { Priority::Low, SCHED_IDLE } }) {
        WorkerPool pool(1);
        std::promise<int> seen;
        pool.push([&] { seen.set_value(sched_getscheduler(0)); }, priority);
        EXPECT_EQ(seen.get_future().get(), policy) << "priority " << int(priority);
    }
}

// With every worker of one kind held, work of the other kind still runs, and the pool is idle only
// when both kinds are done.
TEST(WorkerPool, LowWorkAndOtherWorkNeverWaitForEachOther)
{
    WorkerPool pool(1);
    for (auto [held, other] : { std::pair { Priority::Medium, Priority::Low }, std::pair { Priority::Low, Priority::High } }) {
        std::promise<void> release, holding, other_ran;
        pool.push([&, gate = release.get_future().share()] {
            holding.set_value();
            gate.wait();
        },
            held);
        holding.get_future().wait();
        pool.push([&] { other_ran.set_value(); }, other);
        // Bounded, so that a pool where the other work waits fails here rather than hanging.
        EXPECT_EQ(other_ran.get_future().wait_for(30s), std::future_status::ready) << "priority " << int(other) << " behind " << int(held);
        EXPECT_FALSE(pool.idle()) << "held work of priority " << int(held) << " is still running";
        release.set_value();
        // The pool may still be finishing the held work when the next round holds a worker again.
        while (!pool.idle())
            std::this_thread::yield();
    }
}

// Low work gets a thread of its own for each piece that runs at once, as many as the pool's count
// and no more.
TEST(WorkerPool, LowWorkRunsSideBySideUpToTheWorkerCount)
{
    constexpr int COUNT = 3;
    WorkerPool pool(COUNT);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<std::promise<void>> started(COUNT + 1);
    for (auto& start : started)
        pool.push([&start, gate] {
            start.set_value();
            gate.wait();
        },
            Priority::Low);
    for (int i = 0; i < COUNT; ++i)
        EXPECT_EQ(started[i].get_future().wait_for(30s), std::future_status::ready) << "piece " << i << " of " << COUNT;
    auto last = started[COUNT].get_future();
    EXPECT_EQ(last.wait_for(200ms), std::future_status::timeout) << "one more than the count waits";
    release.set_value();
    last.wait();
    while (!pool.idle())
        std::this_thread::yield();
}

// Low work stops while a frame is drawn and goes on once it is over; other work never waits for a
// frame.
TEST(WorkerPool, OnlyLowWorkGivesWayToFrames)
{
    for (auto [priority, gives_way] : { std::pair { Priority::Low, true }, std::pair { Priority::Medium, false }, std::pair { Priority::High, false } }) {
        WorkerPool pool(1);
        std::optional<base::DrawingFrame> frame(std::in_place);
        std::promise<void> passed;
        auto gone_on = passed.get_future();
        pool.push([&] {
            base::give_way_to_frames();
            passed.set_value();
        },
            priority);
        if (gives_way) {
            EXPECT_EQ(gone_on.wait_for(100ms), std::future_status::timeout) << "priority " << int(priority) << " went on during the frame";
            frame.reset();
        }
        EXPECT_EQ(gone_on.wait_for(30s), std::future_status::ready) << "priority " << int(priority);
        while (!pool.idle())
            std::this_thread::yield();
    }
}

// A task that holds the last reference to the dispatcher ends it from one of the dispatcher's own
// worker threads; that must neither deadlock nor join the thread from itself.
TEST(WorkerPool, DispatcherDroppedByItsOwnWorkerLetsThatWorkerGo)
{
    auto dispatcher = std::make_shared<LoopDispatcher>(2);
    std::promise<void> dropped;
    auto raw = dispatcher.get();
    raw->dispatch([keep = std::move(dispatcher), &dropped]() mutable {
        keep.reset();
        dropped.set_value();
    },
        Priority::Medium);
    dropped.get_future().wait();
}

}
}
