#include <thread>

#include <gtest/gtest.h>

#include "lok/worker/unipoll.h"

namespace ulvo_lok::worker {
namespace {

using namespace std::chrono_literals;

// A loop whose requests are recorded instead of served on the engine.
struct Recorder {
    std::vector<std::uint64_t> served;
    int ends { 0 };
    std::optional<Awaiting> next_awaiting;
    Unipoll loop {
        [this](Request&& request) {
            served.push_back(request.id);
            return std::exchange(next_awaiting, std::nullopt);
        },
        [this] { ++ends; },
    };
};

Request request(std::uint64_t id)
{
    return Request { 1, id, {} };
}

TEST(Unipoll, ServesOneRequestPerPollInArrivalOrder)
{
    Recorder r;
    for (std::uint64_t id : { 1, 2, 3 })
        r.loop.queue_request(request(id));
    std::vector<bool> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(r.loop.any_input());
        EXPECT_EQ(r.loop.poll(0), 1);
    }
    waiting.push_back(r.loop.any_input());
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2, 3 }));
    EXPECT_EQ(waiting, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ(r.loop.poll(0), 0);
}

TEST(Unipoll, AWakeEndsAWaitingPollWithoutServing)
{
    Recorder r;
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        r.loop.wake();
    });
    EXPECT_EQ(r.loop.poll(-1), 1);
    waker.join();
    EXPECT_TRUE(r.served.empty());
    EXPECT_FALSE(r.loop.any_input());
}

TEST(Unipoll, AnEmptyPollWithATimeoutComesBackEmpty)
{
    Recorder r;
    EXPECT_EQ(r.loop.poll(1000), 0);
    EXPECT_TRUE(r.served.empty());
}

TEST(Unipoll, ServesEveryRequestReadBeforeTheInputClosed)
{
    Recorder r;
    r.loop.queue_request(request(1));
    r.loop.queue_request(request(2));
    r.loop.queue(InputClosed {});
    while (r.ends == 0)
        r.loop.poll(0);
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2 }));
}

TEST(Unipoll, KeepsARequestInServiceUntilItAnswers)
{
    Recorder r;
    int checks = 0;
    bool effect_seen = false;
    r.next_awaiting = Awaiting { std::chrono::steady_clock::now() + 10s, [&](bool) {
                                    ++checks;
                                    return effect_seen;
                                } };
    r.loop.queue_request(request(1));
    r.loop.queue_request(request(2));
    r.loop.queue(InputClosed {});
    EXPECT_EQ(r.loop.poll(0), 1);
    EXPECT_TRUE(r.loop.in_service());

    // Polls between now and the effect take neither requests nor the end, but do take wakes.
    EXPECT_EQ(r.loop.poll(0), 0);
    r.loop.wake();
    EXPECT_EQ(r.loop.poll(-1), 1);
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1 }));
    EXPECT_TRUE(r.loop.any_input());
    EXPECT_EQ(r.ends, 0);

    effect_seen = true;
    EXPECT_EQ(r.loop.poll(-1), 1);
    EXPECT_FALSE(r.loop.in_service());
    EXPECT_EQ(checks, 3);
    r.loop.poll(0);
    r.loop.poll(0);
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2 }));
    EXPECT_EQ(r.ends, 1);
}

TEST(Unipoll, AnswersARequestInServiceWhenItsDeadlinePasses)
{
    Recorder r;
    std::vector<bool> expiries;
    r.next_awaiting = Awaiting { std::chrono::steady_clock::now() + 30ms, [&](bool expired) {
                                    expiries.push_back(expired);
                                    return expired;
                                } };
    r.loop.queue_request(request(1));
    EXPECT_EQ(r.loop.poll(0), 1);
    // An engine that would wait forever is woken by the deadline instead.
    while (r.loop.in_service())
        r.loop.poll(-1);
    ASSERT_GE(expiries.size(), 2u);
    EXPECT_FALSE(expiries.front());
    EXPECT_TRUE(expiries.back());
}

}
}
