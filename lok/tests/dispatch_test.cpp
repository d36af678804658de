#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lok/worker/dispatch.h"
#include "lok/worker/output.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {
namespace {

using protocol::kind_of;
using namespace std::chrono_literals;

// A worker without an engine: a request that reached it would stop the test.
Worker& a_worker()
{
    static Worker worker;
    return worker;
}

// The worker's frame sink is a pipe these tests read back.
ulvo_ipc::FdReader& frames()
{
    static ulvo_ipc::FdReader* reader = [] {
        int ends[2];
        if (::pipe(ends) != 0)
            std::abort();
        a_worker().set_output(ends[1]);
        return new ulvo_ipc::FdReader(ends[0]);
    }();
    return *reader;
}

bool frame_waiting()
{
    pollfd one { frames().fd(), POLLIN, 0 };
    return ::poll(&one, 1, 0) == 1;
}

ulvo_ipc::Frame next_frame()
{
    auto frame = ulvo_ipc::read_frame(frames(), ulvo_ipc::FRAME_CAP);
    if (!frame || !*frame)
        std::abort();
    return **frame;
}

std::string text_of(ulvo_ipc::Frame const& frame)
{
    ulvo_ipc::PayloadReader reader(frame.payload);
    return reader.text().value_or("<no text>");
}

std::atomic<bool> g_effect_seen { false };

base::Result<Reply> waits_for_effect(Worker&, ulvo_ipc::PayloadReader&)
{
    return Later { std::chrono::steady_clock::now() + 10s, [](bool expired) -> std::optional<base::Result<ulvo_ipc::Payload>> {
                      if (g_effect_seen)
                          return ulvo_ipc::put_text({}, "seen");
                      if (expired)
                          return base::Error::timed_out("not seen");
                      return std::nullopt;
                  } };
}

TEST(Dispatch, AnswersEachRequestWithOneReplyOfItsId)
{
    frames();
    struct Case {
        Handler handler;
        FrameKind kind;
        FrameKind reply;
        std::string text;
    };
    for (auto const& [handler, kind, reply, text] : std::vector<Case> {
             { [](Worker&, ulvo_ipc::PayloadReader&) -> base::Result<Reply> { return ulvo_ipc::put_text({}, "fine"); }, FrameKind::PartRectangles, FrameKind::ReplyOk, "fine" },
             { [](Worker&, ulvo_ipc::PayloadReader& payload) -> base::Result<Reply> {
                  TRY(payload.u64());
                  return ulvo_ipc::Payload {};
              },
                 FrameKind::Size, FrameKind::ReplyError, "a short frame" },
             { nullptr, FrameKind::PaintTileShared, FrameKind::ReplyError, fmt::format("unknown request {}", FrameKind::PaintTileShared) },
         }) {
        EXPECT_FALSE(serve_request(handler, a_worker(), kind, 900 + wire(kind), {}));
        auto frame = next_frame();
        EXPECT_EQ(kind_of(frame), reply) << text;
        EXPECT_EQ(frame.id, 900u + wire(kind));
        EXPECT_EQ(text_of(frame), text);
    }
    EXPECT_FALSE(frame_waiting());
}

TEST(Dispatch, ARequestInServiceHoldsTheOutputUntilItAnswers)
{
    frames();
    g_effect_seen = false;
    auto awaiting = serve_request(waits_for_effect, a_worker(), FrameKind::RunAction, 5, {});
    ASSERT_TRUE(awaiting);
    EXPECT_FALSE(awaiting->resume(false));
    EXPECT_FALSE(frame_waiting());

    // A snapshot due meanwhile must follow the reply, never come before it.
    std::thread snapshot([] {
        auto sink = a_worker().output().lock();
        (void)write_reply_frame(*sink, FrameKind::Event, 0, {});
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(frame_waiting());

    g_effect_seen = true;
    EXPECT_TRUE(awaiting->resume(false));
    awaiting.reset();
    snapshot.join();
    auto reply = next_frame();
    EXPECT_EQ(kind_of(reply), FrameKind::ReplyOk);
    EXPECT_EQ(reply.id, 5u);
    EXPECT_EQ(text_of(reply), "seen");
    EXPECT_EQ(kind_of(next_frame()), FrameKind::Event);
}

TEST(Dispatch, ARequestWhoseDeadlinePassesAnswersWithWhatItSaw)
{
    frames();
    g_effect_seen = false;
    auto awaiting = serve_request(waits_for_effect, a_worker(), FrameKind::RunAction, 6, {});
    ASSERT_TRUE(awaiting);
    EXPECT_TRUE(awaiting->resume(true));
    awaiting.reset();
    auto reply = next_frame();
    EXPECT_EQ(kind_of(reply), FrameKind::ReplyError);
    EXPECT_EQ(reply.id, 6u);
    EXPECT_EQ(text_of(reply), "not seen");
}

TEST(Dispatch, AReplyOverTheCapBecomesAnErrorReply)
{
    frames();
    auto huge = [](Worker&, ulvo_ipc::PayloadReader&) -> base::Result<Reply> {
        return ulvo_ipc::Payload(ulvo_ipc::FRAME_CAP + 1);
    };
    EXPECT_FALSE(serve_request(huge, a_worker(), FrameKind::Copy, 8, {}));
    auto reply = next_frame();
    EXPECT_EQ(kind_of(reply), FrameKind::ReplyError);
    EXPECT_EQ(reply.id, 8u);
    EXPECT_EQ(text_of(reply), "a 67108865 byte frame is over the 67108864 byte cap");
}

TEST(Dispatch, CountsTheRevisionBeforeTheHandlerRunsEvenWhenItFails)
{
    frames();
    auto document = a_worker().revisions().new_document_id();
    auto fails = [](Worker&, ulvo_ipc::PayloadReader&) -> base::Result<Reply> {
        return base::Error::other("the engine refused");
    };
    serve_request(fails, a_worker(), FrameKind::TextInput, 1, ulvo_ipc::put_u64({}, document));
    serve_request(fails, a_worker(), FrameKind::Size, 2, ulvo_ipc::put_u64({}, document));
    EXPECT_EQ(text_of(next_frame()), "the engine refused");
    next_frame();
    EXPECT_EQ(a_worker().revisions().document_revision(document), 1u);
}

}
}
