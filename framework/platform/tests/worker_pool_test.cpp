#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/loop_dispatcher.h"
#include "framework/platform/worker_pool.h"

namespace ivra::platform {
namespace {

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
        pool.push([&] { record('l'); }, Priority::Low);
        pool.push([&] { record('h'); }, Priority::High);
        EXPECT_FALSE(pool.idle());
        release.set_value();
        all_done.get_future().wait();
        EXPECT_TRUE(pool.idle());
    }
    EXPECT_EQ(order, std::vector<char>({ 'h', 'm', 'l' }));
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
