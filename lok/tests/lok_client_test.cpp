/*
 * Runs the client against a fake worker process to check request numbering, replies, events,
 * failures, shutdown and handover. A test writes a script into a profile folder, starts the worker
 * through spawn_worker or start_worker and talks to it through the locked client. The fake follows
 * the script and leaves the frames it received, its arguments and its environment in that folder,
 * where the fixture reads them back. The script must match the requests in number and order,
 * because recv takes one request and reply answers it.
 */
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lok/client/handover.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/snapshot_codec.h"
#include "lok/tests/support.h"

namespace ulvo_lok::client {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WireSnapshot;
using ulvo_ipc::put_text;
using ulvo_ipc::put_u64;

struct SeenFrame {
    FrameKind kind;
    std::uint64_t id;
    std::string payload_hex;
    bool operator==(SeenFrame const&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SeenFrame; without it a failed comparison would print raw bytes.
void PrintTo(SeenFrame const& frame, std::ostream* out)
{
    *out << "(" << fmt::to_string(frame.kind) << ", " << frame.id << ", " << frame.payload_hex << ")";
}

// The script line that has the fake worker write a frame.
std::string frame_line(FrameKind kind, std::string_view id, std::string_view hex = "")
{
    // The id is text and not a number because the script also takes "last", which stands for the
    // id of the request received last.
    return fmt::format("frame {} {} {}\n", kind, id, hex);
}

// Runs clients against the fake worker, which follows the script it finds in its profile folder.
class FakeWorker : public ::testing::Test {
protected:
    fs::path profile(int n = 0) const { return m_dir.path() / "data" / fmt::format("lok-profile-{}", n); }

    SharedClient start(std::string const& script, int n = 0)
    {
        fs::create_directories(profile(n));
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before the worker starts.
        std::ofstream(profile(n) / "script") << script;
        auto client = spawn_worker("/engine/program", profile(n), false);
        // start returns a value, and googletest's ASSERT macros need a function returning void, so
        // a failed spawn is thrown and fails the test that way.
        if (!client)
            throw std::runtime_error(client.error().text());
        return *client;
    }

    std::vector<SeenFrame> frames(int n = 0) const
    {
        std::vector<SeenFrame> out;
        std::ifstream in(profile(n) / "frames");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            SeenFrame frame {};
            unsigned kind = 0;
            // A frame without payload ends after its id; the third read then fails and leaves
            // payload_hex empty, which is what the tests expect for it.
            fields >> kind >> frame.id >> frame.payload_hex;
            frame.kind = FrameKind(kind);
            out.push_back(frame);
        }
        return out;
    }

    nlohmann::json seen(int n = 0) const { return nlohmann::json::parse(testing::read_file(profile(n) / "seen.json")); }

    TempDir m_dir;
    ScopedEnv m_worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
};

TEST_F(FakeWorker, NumbersRequestsFromOneAndShutdownTakesTheNext)
{
    auto shared = start("recv\nreply 0102\nrecv\nreply\nrecv\nreply\n");
    {
        auto client = shared->lock();
        auto first = client->request(FrameKind::CommandValues, put_text({}, "ab"));
        ASSERT_TRUE(first) << first.error().text();
        EXPECT_EQ(*first, (Payload { 1, 2 }));
        auto second = client->request(FrameKind::SelectedText, {});
        ASSERT_TRUE(second) << second.error().text();
        EXPECT_TRUE(second->empty());
        auto down = client->shutdown();
        EXPECT_TRUE(down) << down.error().text();
    }
    // Ids go up by one from the first ordinary request, which is 3, and the shutdown shares that
    // count. The text "ab" is sent as a four-byte little-endian length and its bytes: 02000000
    // 6162.
    EXPECT_EQ(frames(), (std::vector<SeenFrame> { { FrameKind::CommandValues, 3, "020000006162" }, { FrameKind::SelectedText, 4, "" }, { FrameKind::Shutdown, 5, "" } }));
}

TEST_F(FakeWorker, AnsweredFailuresLeaveTheWorkerRunning)
{
    auto shared = start("recv\nerror no such document\n"
                        "recv\nframe 55 last\n"
                        "recv\n"
        + frame_line(FrameKind::ReplyError, "last", "01") + "recv\nreply 07\n"
                                                            "recv\nreply\n");
    auto client = shared->lock();
    struct Case {
        base::ErrorKind kind;
        std::string text;
    };
    // All three failures answer the id of the waiting request, so the stream is still in step and
    // the worker can go on: an error reply, a frame of an unknown kind, and a ReplyError whose
    // single byte is too short for a text with its length. The rows must stay in the order of the
    // script, because one worker serves them all.
    for (auto const& c : std::initializer_list<Case> {
             { base::ErrorKind::Other, "no such document" },
             { base::ErrorKind::InvalidData, "unknown reply 55" },
             { base::ErrorKind::InvalidData, "a short frame" },
         }) {
        auto failed = client->request(FrameKind::Size, put_u64({}, 1));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), c.kind);
        EXPECT_EQ(failed.error().text(), c.text);
        EXPECT_EQ(client->exit_text(), std::nullopt);
    }
    auto answered = client->request(FrameKind::Size, put_u64({}, 1));
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(*answered, Payload { 7 });
    EXPECT_TRUE(client->shutdown());
}

TEST_F(FakeWorker, AWorkerThatDiesMidRequestGivesItsStatusAndLastError)
{
    auto shared = start("recv\n"
                        "stderr [2026-12-17T07:55:00Z ERROR ulvo_lok_worker] lok-worker: the engine is gone\n"
                        "stderr some native noise\n"
                        "exit 3\n");
    auto client = shared->lock();
    // The text joins the cause, the exit status and the last logged error, without its timestamp
    // and module prefix. The plain line printed after it is not taken for the error.
    auto const expected = "the lok worker failed: the lok worker closed its output (exit status: 3): lok-worker: the engine is gone";
    auto failed = client->request(FrameKind::TextInput, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), base::ErrorKind::UnexpectedEof);
    EXPECT_EQ(failed.error().text(), expected);
    EXPECT_EQ(client->exit_text(), "exit status: 3");

    // Nothing more is written to a worker that is gone; later calls carry the reader's final error.
    auto later = client->request(FrameKind::Copy, {});
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), expected);
    auto down = client->shutdown();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().text(), expected);
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(FakeWorker, TransportFaultsKillTheWorker)
{
    WireSnapshot bad;
    // The popup bytes hold just the number 7, which the decoder refuses with "no request 7".
    bad.cell_popup = put_u64({}, 7);
    struct Case {
        std::string script;
        base::ErrorKind kind;
        std::string text;
        // When the reader itself stopped, the feed is gone before the request sees the error.
        bool reader_stopped;
    };
    // After a reply to another id, or an event that cannot be decoded, the client gives the worker
    // up. The recv at the end of each script keeps the fake waiting, so the SIGKILL in the text
    // comes from the client.
    std::vector<Case> cases {
        { "recv\n" + frame_line(FrameKind::ReplyOk, "9") + "recv\n", base::ErrorKind::InvalidData,
            "the lok worker failed: the worker answered request 9, not 3 (signal: 9 (SIGKILL))", false },
        { frame_line(FrameKind::Event, "0", testing::to_hex(bad.encode())) + "recv\nrecv\n", base::ErrorKind::Other,
            "the lok worker failed: no request 7 (signal: 9 (SIGKILL))", true },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto shared = start(c.script, ++n);
        auto client = shared->lock();
        auto failed = client->request(FrameKind::PaintTile, {});
        ASSERT_FALSE(failed) << c.text;
        EXPECT_EQ(failed.error().kind(), c.kind);
        EXPECT_EQ(failed.error().text(), c.text);
        EXPECT_EQ(client->exit_text(), "signal: 9 (SIGKILL)");
        if (!c.reader_stopped)
            continue;
        // The poll result has two layers: the outer tells whether there is an answer at all, the
        // inner whether it is a snapshot or an error. A stopped reader must give an error here, or
        // a poller would go on waiting for a worker that is gone.
        auto polled = client->feed()->poll(1, 0, [] {});
        ASSERT_TRUE(polled && !*polled);
        EXPECT_EQ(polled->error().text(), "the lok worker is gone");
    }
}

TEST_F(FakeWorker, ShutsDownOnceWhateverTheCallers)
{
    {
        auto shared = start("recv\nreply\n");
        auto client = shared->lock();
        EXPECT_TRUE(client->shutdown());
        EXPECT_TRUE(client->shutdown());
    }
    // The script answers one shutdown, and the second call succeeds without sending another. The
    // frames are read after the client has gone out of scope, so its end is covered too. A
    // shutdown sent before any other request has id 1.
    EXPECT_EQ(frames(), (std::vector<SeenFrame> { { FrameKind::Shutdown, 1, "" } }));
}

TEST_F(FakeWorker, ReportsABadShutdown)
{
    struct Case {
        std::string script;
        base::ErrorKind kind;
        std::string text;
    };
    // Three ways to end badly: an acknowledged shutdown followed by exit status 1, an error reply,
    // and a frame that is no reply at all, whose payload byte 0a is printed as 10. The last two
    // scripts then wait for more input, so the process ends only if the client sees to it.
    std::vector<Case> cases {
        { "recv\nreply\nexit 1\n", base::ErrorKind::Other, "the lok worker exited as exit status: 1" },
        { "recv\nerror busy\nrecv\n", base::ErrorKind::Other, "busy" },
        { "recv\n" + frame_line(FrameKind::Probe, "last", "0a") + "recv\n", base::ErrorKind::InvalidData,
            fmt::format("bad shutdown answer: ({}, 1, [10])", FrameKind::Probe) },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto shared = start(c.script, ++n);
        auto client = shared->lock();
        auto down = client->shutdown();
        ASSERT_FALSE(down) << c.text;
        EXPECT_EQ(down.error().kind(), c.kind);
        EXPECT_EQ(down.error().text(), c.text);
        // The worker is reaped either way.
        EXPECT_NE(client->exit_text(), std::nullopt);
    }
}

TEST_F(FakeWorker, GivesTheChildItsTwoArgumentsAndTheEngineEnvironment)
{
    // Set to 0 here and expected as 1 in the child, which shows that the client's own value wins
    // over an inherited one.
    ScopedEnv skia("SAL_DISABLESKIA", "0");
    ScopedEnv inherited("ULVO_TEST_INHERITED", "kept");
    struct Case {
        std::optional<std::string> lok_sal_log;
        std::optional<std::string> sal_log;
        std::optional<std::string> child_sal_log;
    };
    int n = 0;
    // ULVO_LOK_SAL_LOG becomes the child's SAL_LOG whenever it is set, even to an empty text. When
    // it is unset, the child inherits SAL_LOG as it is, or has none.
    for (auto const& c : std::initializer_list<Case> {
             { "+WARN.sc", "+INFO", "+WARN.sc" },
             { "", "+INFO", "" },
             { std::nullopt, "+INFO", "+INFO" },
             { std::nullopt, std::nullopt, std::nullopt },
         }) {
        ScopedEnv lok_sal_log("ULVO_LOK_SAL_LOG", c.lok_sal_log);
        ScopedEnv sal_log("SAL_LOG", c.sal_log);
        ++n;
        fs::create_directories(profile(n));
        fs::permissions(profile(n), fs::perms::all);
        {
            auto shared = start("recv\nreply\n", n);
        }
        auto child = seen(n);
        EXPECT_EQ(child["args"], (nlohmann::json { "/engine/program", profile(n).string() }));
        auto const& env = child["env"];
        EXPECT_EQ(env["SAL_FORCE_HIDPI_SCALING"], "1");
        EXPECT_EQ(env["SAL_NOLOCK_PROFILE"], "1");
        EXPECT_EQ(env["SAL_DISABLESKIA"], "1");
        EXPECT_EQ(env["SAL_LOK_OPTIONS"], "unipoll:sc_print_twips_msgs");
        EXPECT_EQ(env["TMPDIR"], (profile(n) / "tmp").string());
        EXPECT_EQ(env["ULVO_TEST_INHERITED"], "kept");
        if (c.child_sal_log) {
            EXPECT_EQ(env["SAL_LOG"], *c.child_sal_log);
        } else {
            EXPECT_FALSE(env.contains("SAL_LOG"));
        }
        for (auto const& dir : { profile(n), profile(n) / "tmp" })
            EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
    }
}

TEST_F(FakeWorker, CarriesSnapshotsIntoTheFeedUntilTheOutputEnds)
{
    WireSnapshot first;
    first.doc = 5;
    first.seq = 1;
    first.invalid_rects = { { 1, 2, 3, 4 } };
    WireSnapshot second = first;
    second.seq = 2;
    second.invalid_rects = { { 5, 6, 7, 8 } };
    second.cell_address = "C3";
    // The second event carries id 9, yet it must reach the feed like the first: events are told
    // apart by their kind, not by their id.
    auto shared = start(frame_line(FrameKind::Event, "0", testing::to_hex(first.encode()))
        + frame_line(FrameKind::Event, "9", testing::to_hex(second.encode())) + "recv\nreply\nrecv\nreply\n");
    auto feed = shared->lock()->feed();
    {
        auto client = shared->lock();
        ASSERT_TRUE(client->request(FrameKind::PaintTile, {}));
    }
    // Both event frames came before the reply, so both are merged in the feed by now.
    auto polled = feed->poll(5, 0, [] {});
    ASSERT_TRUE(polled && *polled);
    // Polling from 0 gives one merged snapshot: the newest sequence number and cell address, but
    // the invalid rectangles of both events, since dropping the first would leave its area without
    // a repaint.
    EXPECT_EQ((*polled)->seq, 2u);
    EXPECT_EQ((*polled)->sheet.cell_address, "C3");
    EXPECT_EQ((*polled)->invalid_rects, (std::vector<protocol::Rect> { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }));

    ASSERT_TRUE(shared->lock()->shutdown());
    auto next = testing::poll_until_ready(*feed, 5, 2);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text(), "the lok worker is gone");
}

// The waiting caller reads its own reply while a background thread reads what comes between
// requests; whoever reads, each reply goes to its request and no event is lost or late. Tiles,
// after which the background thread comes back by itself, take turns with requests that wake it,
// and every fourth request starts while that thread is back waiting on the output, where the
// caller reads beside it.
TEST_F(FakeWorker, RoutesRepliesAndEventsWhoeverReadsTheOutput)
{
    constexpr int REQUESTS = 200;
    auto event = [](std::uint64_t seq) {
        WireSnapshot snapshot;
        snapshot.doc = 5;
        snapshot.seq = seq;
        snapshot.cell_address = fmt::format("A{}", seq);
        return frame_line(FrameKind::Event, "0", testing::to_hex(snapshot.encode()));
    };
    // Request i gets event 2i - 1, then its reply holding i, then event 2i. For i = 3 that is
    // event 5, reply 3, event 6, so replies and events can both be tied to their request.
    std::string script;
    for (int i = 1; i <= REQUESTS; ++i)
        script += "recv\n" + event(2 * i - 1) + "reply " + testing::to_hex(put_u64({}, i)) + "\n" + event(2 * i);
    auto shared = start(script + "recv\nreply\n");
    auto feed = shared->lock()->feed();
    std::uint64_t seen = 0;
    for (int i = 1; i <= REQUESTS; ++i) {
        // By the remainder of i by 3: 1 asks for a shared tile, 2 for a plain tile, 0 for a size.
        // As 3 and 4 share no factor, each kind is sent both with and without the sleep within any
        // 12 requests.
        auto kind = i % 3 == 0 ? FrameKind::Size : (i % 3 == 1 ? FrameKind::PaintTileShared : FrameKind::PaintTile);
        if (i % 4 == 0)
            std::this_thread::sleep_for(2 * QUIET_HAND_BACK);
        auto reply = shared->lock()->request(kind, {});
        ASSERT_TRUE(reply) << reply.error().text();
        ulvo_ipc::PayloadReader reader(*reply);
        ASSERT_EQ(reader.u64().value(), std::uint64_t(i));
        // The event written before the reply is in the feed by the time the reply is.
        auto polled = feed->poll(5, seen, [] {});
        ASSERT_TRUE(polled && *polled) << "request " << i;
        // seen is at most 2i - 2 before this poll, so event 2i - 1 is always news to it. Event 2i
        // may have been merged already, hence at least and not equal: after the first reply seq is
        // 1 or 2.
        EXPECT_GE((*polled)->seq, std::uint64_t(2 * i - 1));
        seen = (*polled)->seq;
    }
    // The last event came after the last reply, while nobody waited for one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen < 2 * REQUESTS) {
        auto next = testing::poll_until_ready(*feed, 5, seen, deadline);
        ASSERT_TRUE(next) << "no event after " << seen;
        ASSERT_TRUE(*next) << next->error().text();
        seen = (*next)->seq;
    }
    EXPECT_EQ(seen, std::uint64_t(2 * REQUESTS));
    ASSERT_TRUE(shared->lock()->shutdown());
}

TEST_F(FakeWorker, RefusesAHandleOfAnotherWorkerWithoutSending)
{
    auto a = start("recv\nreply\n", 1);
    auto b = start("recv\nreply 01\nrecv\nreply\n", 2);
    auto a_identity = a->lock()->identity();
    auto client = b->lock();
    EXPECT_NE(client->identity(), a_identity);

    auto refused = client->doc_request(LokDoc { a_identity, 1, 0, DocumentKind::Text }, FrameKind::Size, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::NotFound);
    EXPECT_EQ(refused.error().text(), "a document of another lok worker");

    auto own = client->doc_request(LokDoc { client->identity(), 4, 0, DocumentKind::Text }, FrameKind::Size, put_u64({}, 9));
    ASSERT_TRUE(own) << own.error().text();
    // Id 3 on the first recorded frame shows that the refused call sent nothing and used up no id.
    // The payload is the document number 4 as eight little-endian bytes, followed by the caller's
    // own eight bytes for 9.
    EXPECT_EQ(frames(2).front(), (SeenFrame { FrameKind::Size, 3, "04000000000000000900000000000000" }));
}

// Nothing of a frame over the cap reaches the pipe, so the stream stays whole: the worker is kept
// and answers the next request.
TEST_F(FakeWorker, RefusesAFrameOverTheCapUnsentAndKeepsTheWorker)
{
    auto shared = start("recv\nreply 01\nrecv\nreply\n");
    auto client = shared->lock();
    LokDoc doc { client->identity(), 4, 0, DocumentKind::Text };
    // The document number adds 8 bytes, so this payload makes a frame exactly one byte over the
    // cap: 67108864 - 7 + 8 = 67108865.
    auto refused = client->doc_request(doc, FrameKind::Paste, Payload(ulvo_ipc::FRAME_CAP - 7));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().text(), "a 67108865 byte frame is over the 67108864 byte cap");
    EXPECT_EQ(client->exit_text(), std::nullopt);

    auto answered = client->doc_request(doc, FrameKind::Size, {});
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(*answered, Payload { 1 });
    EXPECT_TRUE(client->shutdown());
    EXPECT_EQ(frames(), (std::vector<SeenFrame> { { FrameKind::Size, 3, "0400000000000000" }, { FrameKind::Shutdown, 4, "" } }));
}

TEST_F(FakeWorker, StopsWaitingForAStandardErrorThatAGrandchildHolds)
{
    // The worker exits while another process keeps its standard error open, so reading to the end
    // of that stream might not return. The client must report the exit status and the error line
    // it already has.
    auto shared = start("recv\n"
                        "stderr [2026-12-17T07:55:00Z ERROR ulvo_lok_worker] lok-worker: stuck\n"
                        "hold-stderr\n"
                        "exit 4\n");
    auto client = shared->lock();
    auto failed = client->request(FrameKind::PaintTile, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "the lok worker failed: the lok worker closed its output (exit status: 4): lok-worker: stuck");
}

TEST_F(FakeWorker, ReportsAWorkerThatCannotStart)
{
    auto not_executable = m_dir.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    // The file exists but has no execute bit, so it passes the path check and fails in the spawn
    // itself, with EACCES. Even root cannot run it this way.
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string worker;
        base::ErrorKind kind;
        std::string text;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "", base::ErrorKind::NotFound, "ULVO_LOK_WORKER is empty" },
             { "/no/such/worker", base::ErrorKind::NotFound, "ULVO_LOK_WORKER /no/such/worker does not exist" },
             { not_executable.string(), base::ErrorKind::PermissionDenied, "lok-worker spawn: Permission denied (os error 13)" },
         }) {
        ScopedEnv worker("ULVO_LOK_WORKER", c.worker);
        auto client = spawn_worker("/engine/program", profile(), false);
        ASSERT_FALSE(client) << c.text;
        EXPECT_EQ(client.error().kind(), c.kind);
        EXPECT_EQ(client.error().text(), c.text);
    }
}

// What one program of this process hands over is the worker the next one talks to, with the tile
// memory the worker paints into; the environment no longer names it once taken.
TEST_F(FakeWorker, AHandedOverWorkerAnswersTheProgramThatTakesItOver)
{
    fs::create_directories(profile());
    std::ofstream(profile() / "script") << "recv\nreply 0102\nrecv\nreply\n";
    auto started = start_worker("/engine/program", profile(), false);
    ASSERT_TRUE(started) << started.error().text();
    ASSERT_TRUE(started->shared_tiles);
    auto pid = started->child.pid();
    ASSERT_TRUE(hand_over(std::move(*started)));
    ASSERT_NE(std::getenv(HANDOVER_ENV), nullptr);
    auto taken = take_over();
    EXPECT_EQ(std::getenv(HANDOVER_ENV), nullptr);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->child.pid(), pid);
    EXPECT_EQ(taken->profile, profile());
    ASSERT_TRUE(taken->shared_tiles);
    EXPECT_EQ(taken->shared_tiles->bytes().size(), SHARED_TILE_BYTES);
    // start_worker gives the running process and its pipes; adopt_worker turns them into a client.
    // The request that follows proves that the pipes survived the handover.
    auto shared = adopt_worker(std::move(*taken));
    ASSERT_TRUE(shared) << shared.error().text();
    auto client = (*shared)->lock();
    auto answered = client->request(FrameKind::CommandValues, put_text({}, "ab"));
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(*answered, (Payload { 1, 2 }));
    EXPECT_TRUE(client->shutdown());
}

// A text that names no worker of this process's own, or not as it was handed over, is refused, and
// the descriptors it names are left as they were.
TEST_F(FakeWorker, AHandOverOfNoWorkerOfOursIsRefusedAndLeavesItsDescriptorsAlone)
{
    fs::create_directories(profile());
    std::ofstream(profile() / "script") << "recv\nreply\n";
    auto started = start_worker("/engine/program", profile(), false);
    ASSERT_TRUE(started) << started.error().text();
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    auto child = started->child.pid();
    // The rows are refused for different reasons: no text, too few fields, this process itself, a
    // process that is not our child, a missing profile folder, the standard descriptors 0 to 2,
    // and a number too large for an int. The last three use the id of a real child, so the id
    // cannot be what is refused.
    for (auto const& text : std::initializer_list<std::string> {
             "",
             "1 2 3",
             fmt::format("{} {} {} {} -1 /tmp/p", ::getpid(), pipe[0], pipe[1], pipe[0]),
             fmt::format("1 {} {} {} -1 /tmp/p", pipe[0], pipe[1], pipe[0]),
             fmt::format("{} {} {} {} -1", child, pipe[0], pipe[1], pipe[0]),
             fmt::format("{} 0 1 2 -1 /tmp/p", child),
             fmt::format("{} {} {} 99999999999 -1 /tmp/p", child, pipe[0], pipe[1]),
         }) {
        ScopedEnv named(HANDOVER_ENV, text);
        EXPECT_FALSE(take_over()) << text;
        EXPECT_EQ(std::getenv(HANDOVER_ENV), nullptr) << text;
        for (int fd : { 0, 1, 2, pipe[0], pipe[1] })
            EXPECT_GE(::fcntl(fd, F_GETFD), 0) << text << ": descriptor " << fd << " is open";
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    auto shared = adopt_worker(std::move(*started));
    ASSERT_TRUE(shared) << shared.error().text();
    EXPECT_TRUE((*shared)->lock()->shutdown());
}

TEST(StaleError, IsTheRevisionRefusal)
{
    struct Case {
        std::string_view text;
        bool stale;
    };
    // The prefix counts with its space and in lower case: "stale: " alone is enough, "stale:" is
    // not.
    for (auto [text, stale] : std::initializer_list<Case> {
             { "stale: document 1 is at 3, not 2", true },
             { "stale: ", true },
             { "stale:", false },
             { "Stale: document 1", false },
             { "no such document", false },
         })
        EXPECT_EQ(is_stale_error(base::Error::other(std::string(text))), stale) << text;
}

}
}
