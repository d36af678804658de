#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ipc/frame.h"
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

// The client's end of a worker's input.
struct Input {
    int fds[2] { -1, -1 };
    Input() { EXPECT_EQ(::pipe(fds), 0); }
    ~Input()
    {
        close_writer();
        ::close(fds[0]);
    }
    void send(std::uint64_t id, protocol::FrameKind kind = protocol::FrameKind::Version)
    {
        ulvo_ipc::FdWriter writer(fds[1]);
        std::uint8_t const payload[] = { 7 };
        ASSERT_TRUE(ulvo_ipc::write_frame(writer, protocol::wire(kind), id, payload));
        ASSERT_TRUE(writer.flush());
    }
    void close_writer()
    {
        if (fds[1] >= 0)
            ::close(std::exchange(fds[1], -1));
    }
};

Request request(std::uint64_t id)
{
    return Request { protocol::FrameKind::Version, id, {} };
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
    // Waiting on the queue alone, and on the input too.
    for (bool reads_input : { false, true }) {
        SCOPED_TRACE(reads_input);
        Recorder r;
        Input input;
        if (reads_input)
            r.loop.read_requests_from(input.fds[0]);
        std::thread waker([&] {
            std::this_thread::sleep_for(20ms);
            r.loop.wake();
        });
        EXPECT_EQ(r.loop.poll(-1), 1);
        waker.join();
        EXPECT_TRUE(r.served.empty());
        EXPECT_FALSE(r.loop.any_input());
    }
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

TEST(Unipoll, ServesTheRequestsItReadsInOrderAndEndsWithItsInput)
{
    Recorder r;
    Input input;
    r.loop.read_requests_from(input.fds[0]);
    EXPECT_FALSE(r.loop.any_input());
    EXPECT_EQ(r.loop.poll(0), 0);
    // Several frames in one read: the later ones wait in the reader's buffer, not in the pipe.
    for (std::uint64_t id : { 1, 2, 3 })
        input.send(id);
    std::vector<bool> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(r.loop.any_input());
        EXPECT_EQ(r.loop.poll(0), 1);
    }
    waiting.push_back(r.loop.any_input());
    EXPECT_EQ(waiting, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ(r.loop.poll(1000), 0);

    std::thread client([&] {
        std::this_thread::sleep_for(20ms);
        input.send(4);
        input.close_writer();
    });
    EXPECT_EQ(r.loop.poll(-1), 1);
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(r.ends, 0);
    EXPECT_EQ(r.loop.poll(-1), 1);
    client.join();
    EXPECT_EQ(r.ends, 1);
}

TEST(Unipoll, ReadsNoRequestWhileOneIsInService)
{
    Recorder r;
    Input input;
    r.loop.read_requests_from(input.fds[0]);
    bool effect_seen = false;
    r.next_awaiting = Awaiting { std::chrono::steady_clock::now() + 10s, [&](bool) { return effect_seen; } };
    input.send(1);
    input.send(2);
    EXPECT_EQ(r.loop.poll(0), 1);
    EXPECT_TRUE(r.loop.in_service());
    // The waiting request does not end a poll, a wake does.
    EXPECT_EQ(r.loop.poll(10000), 0);
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        r.loop.wake();
    });
    EXPECT_EQ(r.loop.poll(-1), 1);
    waker.join();
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1 }));
    EXPECT_TRUE(r.loop.any_input());
    effect_seen = true;
    EXPECT_EQ(r.loop.poll(0), 1);
    EXPECT_EQ(r.loop.poll(0), 1);
    EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2 }));
}

// An engine dialog shown modally while a request is served waits for its answer in polls made
// from inside that request. They must neither serve the next request nor run the work that waits
// for the requests to rest: both need what the request being served holds. Wakes still end them.
TEST(Unipoll, APollFromInsideARequestServesNothingElseUntilItIsDone)
{
    struct Case {
        char const* name;
        bool next_from_input;
        bool later_work;
    };
    Case const cases[] = {
        { "a queued request waits", false, false },
        { "a request read from the input waits", true, false },
        { "the work after the requests waits", false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Input input;
        std::vector<std::uint64_t> served;
        std::vector<int> nested;
        int later_runs = 0;
        Unipoll* loop = nullptr;
        Unipoll owned {
            [&](Request&& request) -> std::optional<Awaiting> {
                served.push_back(request.id);
                if (request.id == 1) {
                    nested.push_back(loop->poll(0));
                    loop->wake();
                    nested.push_back(loop->poll(-1));
                    nested.push_back(loop->poll(1000));
                    EXPECT_EQ(later_runs, 0);
                }
                return std::nullopt;
            },
            [] {},
        };
        loop = &owned;
        if (c.next_from_input)
            owned.read_requests_from(input.fds[0]);
        if (c.later_work)
            owned.after_requests([&] { ++later_runs; });
        // A tile: the requests count as resting 30 ms after it.
        owned.queue_request(Request { protocol::FrameKind::PaintTile, 1, {} });
        if (c.next_from_input)
            input.send(2);
        else if (!c.later_work)
            owned.queue_request(request(2));
        EXPECT_EQ(owned.poll(0), 1);
        EXPECT_EQ(served, (std::vector<std::uint64_t> { 1 }));
        EXPECT_EQ(nested, (std::vector<int> { 0, 1, 0 }));
        if (c.later_work) {
            // The requests rest from the tile's end: the work runs once that has lasted.
            while (later_runs == 0)
                owned.poll(100000);
            EXPECT_EQ(later_runs, 1);
        } else {
            EXPECT_EQ(owned.poll(0), 1);
            EXPECT_EQ(served, (std::vector<std::uint64_t> { 1, 2 }));
        }
    }
}

TEST(Unipoll, ServesTheFirstScreenBeforeTheEnginesOwnTurnsAfterAnOpen)
{
    using protocol::FrameKind;
    // After the request of id 1, the engine has two turns of its own waiting (two wakes) when the
    // request of id 2 comes. Which of them a poll takes is seen from what it served.
    struct Case {
        FrameKind first;
        FrameKind second;
        bool second_before_the_turns;
    };
    Case const cases[] = {
        { FrameKind::Open, FrameKind::PaintTileShared, true },
        { FrameKind::OpenText, FrameKind::Size, true },
        { FrameKind::Open, FrameKind::Key, true },
        // A key's or an action's effect is the engine's turns: what comes after waits for them.
        { FrameKind::Key, FrameKind::Revision, false },
        { FrameKind::RunAction, FrameKind::PaintTileShared, false },
        { FrameKind::Version, FrameKind::Size, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " then " << int(c.second));
        Recorder r;
        Input input;
        r.loop.read_requests_from(input.fds[0]);
        input.send(1, c.first);
        EXPECT_EQ(r.loop.poll(0), 1);
        // A turn begun by a due timer, with nothing queued.
        EXPECT_EQ(r.loop.poll(0), 0);
        r.loop.wake();
        r.loop.wake();
        input.send(2, c.second);
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.served.size(), c.second_before_the_turns ? 2u : 1u);
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.served, (std::vector<std::uint64_t> { 1, 2 }));
    }
}

TEST(Unipoll, WaitsForTheEnginesTurnsAgainOnceARequestPostsOrTheEngineRests)
{
    using protocol::FrameKind;
    for (bool rests : { false, true }) {
        SCOPED_TRACE(rests);
        Recorder r;
        Input input;
        r.loop.read_requests_from(input.fds[0]);
        input.send(1, FrameKind::Open);
        input.send(2, FrameKind::SetViewArea);
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.loop.poll(0), 1);
        if (rests) {
            // The engine has nothing left to do and would wait.
            EXPECT_EQ(r.loop.poll(1000), 0);
        } else {
            input.send(3, FrameKind::Key);
            EXPECT_EQ(r.loop.poll(0), 1);
        }
        r.loop.wake();
        input.send(4, FrameKind::Revision);
        auto served = r.served.size();
        // The wake goes first: the key's effect is in place when the revision is read.
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.served.size(), served);
        EXPECT_EQ(r.loop.poll(0), 1);
        EXPECT_EQ(r.served.back(), 4u);
    }
}

}
}
