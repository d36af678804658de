/*
 * Checks three ways for threads to share data: a mutex that owns its value, a channel of many
 * values and a one-shot of one. Ends are dropped by moving them into a local in an inner block,
 * because the structured bindings themselves live to the end of the test; a moved-from end no
 * longer counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/named_mutex.h"
#include "base/one_shot.h"

namespace base {
namespace {

TEST(NamedMutexDeathTest, APoisonedLockStopsWithItsName)
{
    EXPECT_DEATH(
        {
            NamedMutex<int> lock("the worker lock", 0);
            try {
                // The exception destroys this guard while unwinding, which poisons the lock; the
                // next lock() ends the process with the name in its message. EXPECT_DEATH runs all
                // this in a child process.
                auto guard = lock.lock();
                throw std::runtime_error("mid-update");
            } catch (std::runtime_error const&) {
            }
            (void)lock.lock();
        },
        "the worker lock");
}

TEST(NamedMutex, GuardsItsValueAcrossThreads)
{
    NamedMutex<long> counter("the counter lock", 0L);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The temporary guard lives to the end of the statement, so each increment happens
            // whole under the lock: 8 threads times 10000 give 80000.
            for (int i = 0; i < 10000; ++i)
                ++*counter.lock();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(*counter.lock(), 80000);
}

TEST(Channel, DeliversInOrderAndClosesWithTheLastSender)
{
    auto [sender, receiver] = channel<int>();
    std::atomic<int> wakes { 0 };
    receiver.set_waker([&] { ++wakes; });
    {
        // The copy counts as a sender of its own; it goes with the thread, while the first keeps
        // the channel open.
        auto second = sender;
        std::thread producer([s = std::move(second)] {
            for (int i = 0; i < 1000; ++i)
                s.send(i);
        });
        producer.join();
    }
    EXPECT_FALSE(receiver.closed()) << "one sender is still alive";
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(receiver.recv(), i);
    {
        auto last = std::move(sender);
    }
    EXPECT_EQ(receiver.recv(), std::nullopt);
    EXPECT_TRUE(receiver.closed());
    EXPECT_EQ(wakes.load(), 1001) << "every send and the close wake the receiver";
}

TEST(Channel, SendAllWakesTheReceiverOnceWithEveryValueIn)
{
    auto [sender, receiver] = channel<int>();
    // What the receiver finds at each of its wakes.
    std::vector<std::vector<int>> found;
    // Has to run before send_all() and send() return: `found` is compared right after them with
    // nothing to wait on.
    receiver.set_waker([&, r = &receiver] {
        found.emplace_back();
        while (auto value = r->try_recv())
            found.back().push_back(*value);
    });
    ASSERT_TRUE(sender.send_all({ 1, 2, 3 }));
    ASSERT_TRUE(sender.send(4));
    EXPECT_EQ(found, (std::vector<std::vector<int>> { { 1, 2, 3 }, { 4 } }));
    // The close wakes it too, when `found` is gone.
    receiver.set_waker({});
}

TEST(Channel, SendFailsOnceTheReceiverIsGone)
{
    auto [sender, receiver] = channel<std::string>();
    {
        auto gone = std::move(receiver);
    }
    EXPECT_FALSE(sender.send("late"));
    EXPECT_FALSE(sender.send_all({ "later", "still" }));
}

TEST(Channel, RecvForTimesOut)
{
    auto [sender, receiver] = channel<int>();
    EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(5)), std::nullopt);
    // An empty result alone may mean a timeout or a close; closed() tells which.
    EXPECT_FALSE(receiver.closed());
}

TEST(OneShot, GivesTheValueOrNothingWhenTheSenderGoes)
{
    auto [sender, receiver] = one_shot<int>();
    // send() needs an rvalue, so the lambda must be mutable to move from its capture.
    std::thread t([s = std::move(sender)]() mutable { std::move(s).send(7); });
    EXPECT_EQ(receiver.recv(), 7);
    t.join();

    auto [dropped, waiting] = one_shot<int>();
    {
        auto gone = std::move(dropped);
    }
    EXPECT_TRUE(waiting.done());
    EXPECT_EQ(waiting.recv(), std::nullopt);
}

TEST(OneShot, TellsTheSenderWhetherTheReceiverWasStillThere)
{
    auto [sender, receiver] = one_shot<std::shared_ptr<int>>();
    // True means the receiver still existed, not that it has taken the value.
    EXPECT_TRUE(std::move(sender).send(std::make_shared<int>(1)));
    EXPECT_EQ(*receiver.recv().value(), 1);

    auto [late, left] = one_shot<std::shared_ptr<int>>();
    int wakes = 0;
    left.set_waker([&] { ++wakes; });
    {
        auto gone = std::move(left);
    }
    auto value = std::make_shared<int>(2);
    // The copy made for the argument is not stored and dies with the call, so the count falls from
    // 2 back to 1.
    EXPECT_FALSE(std::move(late).send(value));
    EXPECT_EQ(value.use_count(), 1) << "the undelivered value is dropped";
    EXPECT_EQ(wakes, 0) << "nobody is left to wake";
}

}
}
