/*
 * Starts a real worker process on the engine for each case, talks to it in frames through its
 * standard input and output, and judges it by its replies, its exit status and its error log. Most
 * tests first wait for the answer to a Version request, so that what they do next meets a worker
 * that is already serving. The expected log lines are checked after wait(), when the process has
 * ended and can write no more. Profiles live in a scratch folder, so no test sees the leftovers of
 * another.
 */
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lok/protocol/file_url.h"
#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The exit code means something only after a normal exit, so a worker killed by a signal gives
// false whatever code is asked for.
bool exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(WorkerOnEngine, AnswersTheEngineVersion)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    auto reply = worker.request(FrameKind::Version, 42);
    ASSERT_EQ(kind_of(reply), FrameKind::ReplyOk);
    auto version = nlohmann::json::parse(reply_text(reply));
    EXPECT_EQ(version["ProductName"], "LibreOffice");
    EXPECT_EQ(version["ProductVersion"], "25.2");
    EXPECT_TRUE(version.contains("BuildId"));
}

// The installation's cache of shared extensions is one folder for every engine on the machine, and
// on a new machine the first engines to start create its folders side by side. Each worker keeps
// that cache in its own profile instead.
TEST(WorkerOnEngine, KeepsTheSharedExtensionCacheInItsOwnProfile)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
    EXPECT_TRUE(fs::is_directory(scratch.path() / "profile" / "shared-extensions" / "uno_packages"));
}

TEST(WorkerOnEngine, RefusesUnknownKindsAndKeepsServing)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    // Bytes that name no kind (39 is the first number past the requests), and the event kind, which only
    // the worker sends.
    for (auto kind : { FrameKind { 0 }, FrameKind { 9 }, FrameKind::Event, FrameKind { 39 }, FrameKind { 255 } }) {
        auto reply = worker.request(kind, 1000 + wire(kind));
        EXPECT_EQ(kind_of(reply), FrameKind::ReplyError) << fmt::to_string(kind);
        EXPECT_EQ(reply_text(reply), fmt::format("unknown request {}", kind));
    }
    // The refusals above must leave the worker in a state where a normal request is still
    // answered.
    EXPECT_EQ(kind_of(worker.request(FrameKind::Version, 7)), FrameKind::ReplyOk);
    worker.close_input();
    EXPECT_TRUE(exited_with(worker.wait(), 0));
    EXPECT_THAT(worker.error_text(), HasSubstr("WARN  ulvo_lok::worker] lok-worker: request 39 failed (Other)"));
}

TEST(WorkerOnEngine, AnswersPipelinedRequestsInArrivalOrder)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    std::vector<FrameKind> kinds { FrameKind::Version, FrameKind { 9 }, FrameKind::Revision, FrameKind::Version,
        FrameKind::CheckRevision };
    // All five requests are sent before a reply is read, and the input is closed behind them, so
    // the worker must finish what is queued before it ends. They carry the same two numbers; no
    // document is open, so Revision and CheckRevision answer with errors.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        worker.send(kinds[i], 500 + i, ulvo_ipc::put_u64(ulvo_ipc::put_u64({}, 5), 0));
    worker.close_input();
    std::vector<FrameKind> reply_kinds;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto reply = worker.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, 500 + i);
        reply_kinds.push_back(kind_of(*reply));
    }
    using enum FrameKind;
    EXPECT_EQ(reply_kinds, (std::vector { ReplyOk, ReplyError, ReplyError, ReplyOk, ReplyError }));
    EXPECT_FALSE(worker.receive());
    EXPECT_TRUE(exited_with(worker.wait(), 0));
}

TEST(WorkerOnEngine, ShutdownRepliesThenEndsWithNothingAfter)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
    worker.send(FrameKind::Shutdown, 2);
    // Sent without waiting for the reply to the shutdown, so it may already be queued when the
    // worker stops. It must get no answer: after reply 2 the output just ends.
    worker.send(FrameKind::Version, 3);
    auto reply = worker.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(kind_of(*reply), FrameKind::ReplyOk);
    EXPECT_EQ(reply->id, 2u);
    EXPECT_TRUE(reply->payload.empty());
    EXPECT_FALSE(worker.receive());
    EXPECT_TRUE(exited_with(worker.wait(), 0));
    auto log = worker.error_text();
    EXPECT_THAT(log, HasSubstr("lok-worker: threads joined="));
    EXPECT_THAT(log, HasSubstr("lok: destroyed"));
    EXPECT_THAT(log, HasSubstr("lok-worker: shutdown"));
}

TEST(WorkerOnEngine, ClosedInputCleansTheProfileAndKeepsOtherEntries)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp" / "lu8x2.tmp" / "inner");
    std::ofstream(profile / ".lock") << "host";
    std::ofstream(profile / "tmp" / "lu8x2.tmp" / "inner" / "a.bin") << "x";
    std::ofstream(profile / "tmp" / "keep.txt") << "mine";
    // Differs from the engine's "lu" entries only in the capital letter and has to stay, so the
    // cleanup must compare names with their case.
    std::ofstream(profile / "tmp" / "Lu1") << "mine";

    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
    worker.close_input();
    EXPECT_TRUE(exited_with(worker.wait(), 0));

    EXPECT_FALSE(fs::exists(profile / ".lock"));
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(profile / "tmp"))
        left.push_back(entry.path().filename());
    // A directory is listed in no fixed order. Sorting goes by byte value, which puts the capital
    // "L" before "k".
    std::ranges::sort(left);
    // The engine's own "lu" folders of this run go too.
    EXPECT_EQ(left, (std::vector<std::string> { "Lu1", "keep.txt" }));
    auto log = worker.error_text();
    EXPECT_THAT(log, HasSubstr("lok-worker: stdin closed"));
    EXPECT_THAT(log, HasSubstr("lok-worker: stale profile lock removed"));
    EXPECT_THAT(log, HasSubstr("lok-worker: torn down"));
}

TEST(WorkerOnEngine, ALockFolderFailsTheTeardown)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    // A folder where the lock file is expected makes its removal fail. The reply to the shutdown
    // carries that failure, so it can be sent only after the cleanup was tried, and the exit code
    // is 1 as well.
    fs::create_directories(profile / ".lock");
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    auto reply = worker.request(FrameKind::Shutdown, 9);
    EXPECT_EQ(kind_of(reply), FrameKind::ReplyError);
    EXPECT_THAT(reply_text(reply), ::testing::StartsWith("profile lock stays: "));
    EXPECT_TRUE(exited_with(worker.wait(), 1));
}

TEST(WorkerOnEngine, ABrokenInputFrameEndsAtOnceWithoutTeardown)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        char const* text;
    };
    // The first case ends after two bytes, inside the header. In the second the first four bytes
    // are the length, lowest byte first: 1, 0, 0, 4 gives 1 + 4 * 16777216 = 67108865, one over
    // the cap.
    for (auto const& [bytes, text] : std::initializer_list<Case> {
             { { wire(FrameKind::Version), 0 }, "a cut frame header" },
             { { wire(FrameKind::Version), 0x00, 0x00, 0x04, 1, 0, 0, 0, 0, 0, 0, 0, 0 }, "a 67108865 byte frame is over the 67108864 byte cap" },
         }) {
        TempDir scratch;
        fs::create_directories(scratch.path() / "profile");
        // Marks whether a teardown ran: it would delete this file, so finding it afterwards shows
        // that the worker ended without one.
        std::ofstream(scratch.path() / "profile" / ".lock") << "host";
        auto worker = WorkerProcess::start_on_engine(scratch.path());
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
        worker.send_bytes(bytes);
        worker.close_input();
        EXPECT_TRUE(exited_with(worker.wait(), 1)) << text;
        EXPECT_THAT(worker.error_text(), HasSubstr(fmt::format("lok-worker: frame read failed: {}", text)));
        EXPECT_TRUE(fs::exists(scratch.path() / "profile" / ".lock")) << text;
    }
}

TEST(WorkerOnEngine, AReplyThatCannotBeWrittenEndsTheWorkerWithOne)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
    // Closed only after the first reply has been read, so the next reply is the one that fails.
    // The worker must see the failed write as an error and exit with 1; death by SIGPIPE would not
    // pass exited_with.
    worker.close_output();
    worker.send(FrameKind::Version, 2);
    EXPECT_TRUE(exited_with(worker.wait(), 1));
    EXPECT_THAT(worker.error_text(), HasSubstr("lok-worker: frame write failed: Broken pipe"));
}

TEST(WorkerOnEngine, ACrashPrintsTheBannerAndStackAndDiesByTheSignal)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
    ::kill(worker.pid(), SIGSEGV);
    auto status = worker.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto log = worker.error_text();
    auto banner = log.find("[fatal ERROR ulvo_lok::worker::fatal] native stack follows\n");
    ASSERT_NE(banner, std::string::npos) << log;
    auto stack = log.substr(banner);
    // The banner is one of these lines, so at least two more must follow it. Counting from the
    // banner keeps earlier log lines out.
    EXPECT_GE(std::ranges::count(stack, '\n'), 3) << stack;
    EXPECT_THAT(stack, HasSubstr("ulvo-lok-worker"));
}

// Started by something else than the program: no engine options, no locale, nothing of the
// program's environment. The engine's loop still serves, a text export is UTF-8 whatever the
// caller's locale, and a shutdown with a document open answers and ends.
TEST(WorkerOnEngine, WithoutTheProgramsEnvironmentItServesExportsUtf8AndShutsDown)
{
    // The first round repeats a name already in the list below and so adds nothing; the other two
    // force a locale that is not UTF-8.
    for (auto locale : { "LANG", "LC_ALL=C", "LC_ALL=POSIX" }) {
        SCOPED_TRACE(locale);
        TempDir scratch;
        auto profile = scratch.path() / "profile";
        fs::create_directories(profile);
        auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile,
            { "SAL_LOK_OPTIONS", "SAL_NOLOCK_PROFILE", "SAL_DISABLESKIA", "TMPDIR", "LANG", "LC_CTYPE", locale });
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
        auto url = protocol::path_to_file_url(ULVO_SOURCE_DIR "/lok/tests/fixtures/three-pages.fods");
        auto opened = worker.request(FrameKind::Open, 2, ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), ""));
        ASSERT_EQ(kind_of(opened), FrameKind::ReplyOk) << reply_text(opened);
        auto doc = ulvo_ipc::PayloadReader(opened.payload).u64().value();
        auto csv = scratch.path() / "cells.csv";
        // The payload is the document id from the reply to Open, the target as a plain path and
        // not a URL, and the separator as a character code.
        auto saved = worker.request(FrameKind::SaveCsv, 3, ulvo_ipc::put_u64(ulvo_ipc::put_text(ulvo_ipc::put_u64({}, doc), csv.native()), ','));
        ASSERT_EQ(kind_of(saved), FrameKind::ReplyOk) << reply_text(saved);
        // The bytes C3 A9 and C3 A0 are the UTF-8 forms of two accented letters, which an export
        // in the C locale's character set could not hold. With a comma as separator, the semicolon
        // in "x;y" needs no quotes.
        EXPECT_EQ(testing::read_file(csv), "a,b c\n\"1\",x;y\nd\xC3\xA9j\xC3\xA0,\n");

        // The document is left open on purpose: no request closes it before the shutdown.
        auto down = worker.request(FrameKind::Shutdown, 4);
        EXPECT_EQ(kind_of(down), FrameKind::ReplyOk) << reply_text(down);
        EXPECT_TRUE(exited_with(worker.wait(), 0)) << worker.error_text();
        EXPECT_THAT(worker.error_text(), HasSubstr("lok-worker: engine options unipoll:sc_print_twips_msgs (the caller gave none)"));
        EXPECT_THAT(worker.error_text(), HasSubstr("lok-worker: the engine runs in the locale C.UTF-8"));
    }
}

// A frame that announces the cap and sends a few bytes: the worker holds what came, not what was
// announced, while it waits for the rest.
TEST(WorkerOnEngine, APartialFrameTakesTheMemoryOfWhatCameNotOfWhatWasAnnounced)
{
    TempDir scratch;
    auto worker = WorkerProcess::start_on_engine(scratch.path());
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk);
    // Linux gives VmRSS in kB. substr(6) drops the label, stoull skips the blanks and stops at the
    // unit, and 1024 turns the number into bytes.
    auto resident = [&] {
        std::ifstream status(fmt::format("/proc/{}/status", worker.pid()));
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                return std::stoull(line.substr(6)) * 1024;
        return 0ull;
    };
    auto before = resident();
    // The cap itself is still a valid length, so the worker accepts the header and waits for the
    // rest instead of refusing the frame.
    auto header = ulvo_ipc::FRAME_CAP;
    std::vector<std::uint8_t> bytes { static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
        static_cast<std::uint8_t>(header >> 16), static_cast<std::uint8_t>(header >> 24), wire(FrameKind::Paste) };
    // Eight bytes for the request id and 1000 of payload, so 1013 bytes are sent in all against
    // the 67108864 announced.
    bytes.resize(bytes.size() + 8 + 1000, 0);
    worker.send_bytes(bytes);
    // The worker reads between the engine's polls; by then the bytes are in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The margin of 8 MiB leaves room for the engine's own changes, yet is far below the 64 MiB
    // that filling a buffer of the announced size would add.
    EXPECT_LT(resident(), before + 8 * 1024 * 1024);
    // The input ends inside the frame, which counts as a failed read and not as a normal close, so
    // the exit code is 1.
    worker.close_input();
    EXPECT_TRUE(exited_with(worker.wait(), 1)) << worker.error_text();
    EXPECT_THAT(worker.error_text(), HasSubstr("lok-worker: frame read failed"));
}

}
}
