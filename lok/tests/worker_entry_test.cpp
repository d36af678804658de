/*
 * Runs the worker program as a child process and checks how it ends when its arguments are wrong,
 * when an engine fails to load and when an engine will not stop. Each test makes a scratch folder,
 * starts the worker through WorkerProcess, waits for its end and then compares the raw wait status
 * and the text left on standard error. The misbehaving engines are libraries in the build tree's
 * fake-engines folder, picked by passing that folder as the install path.
 */
#include <fstream>
#include <regex>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lok/worker/teardown.h"
#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// These runs never get as far as loading the engine.
TEST(WorkerEntry, RefusesTooFewArgumentsWithTheUsageLine)
{
    for (auto const& args : std::vector<std::vector<std::string>> { {}, { "/nowhere" } }) {
        TempDir scratch;
        auto worker = WorkerProcess::start(worker_program(), args, scratch.path(), scratch.path());
        auto status = worker.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        // regex_match must cover the whole text, so the usage line has to be the one thing the
        // worker prints, from the timestamp to the newline.
        std::regex line(R"(\[[0-9-]+T[0-9:]+Z ERROR ulvo_lok_worker\] usage: ulvo-lok-worker <install-path> <profile-dir>\n)");
        EXPECT_TRUE(std::regex_match(worker.error_text(), line)) << worker.error_text();
    }
}

TEST(WorkerEntry, FailsWithExitOneWhenItCannotStart)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    auto empty_install = scratch.path() / "install";
    fs::create_directories(profile);
    fs::create_directories(empty_install);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The cases are an install folder without the library, a missing profile and a missing
    // install. The first line stops before the loader's own reason, which is left open. The third
    // case passes a surplus argument and still expects exit 1, not the usage exit 2.
    for (auto const& [args, line] : std::vector<Case> {
             { { empty_install.native(), profile.native() }, fmt::format("lok-worker: dlopen {}/libmergedlo.so: ", empty_install.native()) },
             { { empty_install.native(), (scratch.path() / "missing").native() }, "lok-worker: No such file or directory" },
             { { (scratch.path() / "missing").native(), profile.native(), "extra" }, "lok-worker: No such file or directory" },
         }) {
        auto worker = WorkerProcess::start(worker_program(), args, scratch.path(), profile);
        auto status = worker.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << line;
        EXPECT_THAT(worker.error_text(), HasSubstr("ERROR ulvo_lok_worker] " + line));
        // No frame means the output ended empty: the failure is told on standard error alone.
        EXPECT_FALSE(worker.receive()) << line;
    }
}

}
}

namespace ulvo_lok::test {
namespace {

TEST(WorkerEntry, TriesTheOlderEntryPointAndReportsEachLoadFailure)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile);
    auto fakes = fs::path(ULVO_BINARY_DIR) / "fake-engines";
    auto record = scratch.path() / "hook-arguments.txt";

    auto refused = WorkerProcess::start(worker_program(), { (fakes / "old-hook").native(), profile.native() }, scratch.path(), profile,
        { "FAKE_LOK_RECORD=" + record.native() });
    // The macros call wait() twice; that works because the first call stores the status and the
    // second returns it.
    EXPECT_TRUE(WIFEXITED(refused.wait()) && WEXITSTATUS(refused.wait()) == 1);
    EXPECT_THAT(refused.error_text(), HasSubstr(fmt::format("ERROR ulvo_lok_worker] lok-worker: lok hook failed for {}", (fakes / "old-hook").native())));
    std::ifstream arguments(record);
    std::string install, url;
    std::getline(arguments, install);
    std::getline(arguments, url);
    EXPECT_EQ(install, (fakes / "old-hook").native());
    // The install path is expected just as it was given, but the profile as a file URL of its
    // canonical path, with symbolic links resolved.
    EXPECT_EQ(url, "file://" + fs::canonical(profile).native());

    auto missing = WorkerProcess::start(worker_program(), { (fakes / "no-hook").native(), profile.native() }, scratch.path(), profile);
    EXPECT_TRUE(WIFEXITED(missing.wait()) && WEXITSTATUS(missing.wait()) == 1);
    // The symbol named is the older entry point, so the lookup must have got as far as the
    // fallback before giving up.
    EXPECT_THAT(missing.error_text(), HasSubstr("lok-worker: " + (fakes / "no-hook" / "libmergedlo.so").native() + ": undefined symbol: libreofficekit_hook\n"));
}

// An engine whose teardown never returns: the worker's ends are bounded all the same, and the
// profile is cleaned as far as it can be.
TEST(WorkerEntry, EveryEndIsBoundedWhenTheEngineNeverStops)
{
    enum class End { Shutdown,
        InputClosed };
    for (auto end : { End::Shutdown, End::InputClosed }) {
        SCOPED_TRACE(end == End::Shutdown ? "shutdown" : "input closed");
        TempDir scratch;
        auto profile = scratch.path() / "profile";
        // The two entries tell the cleaning apart from a plain wipe: the lu1x.tmp folder must go,
        // keep.txt must stay.
        fs::create_directories(profile / "tmp" / "lu1x.tmp");
        std::ofstream(profile / "tmp" / "keep.txt") << "kept";
        auto stuck = (fs::path(ULVO_BINARY_DIR) / "fake-engines" / "stuck").native();
        auto worker = WorkerProcess::start(worker_program(), { stuck, profile.native() }, scratch.path(), profile);
        // An answered request shows that the worker is up and serving, so the time taken below
        // holds no start-up.
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();

        auto started = std::chrono::steady_clock::now();
        if (end == End::Shutdown) {
            auto reply = worker.request(FrameKind::Shutdown, 2);
            EXPECT_EQ(kind_of(reply), FrameKind::ReplyError);
            EXPECT_EQ(reply_text(reply), "the engine did not stop within 5 s");
        } else {
            worker.close_input();
        }
        auto status = worker.wait();
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << worker.error_text();
        // The lower limit shows that the worker gave the engine its full time, the upper one that
        // it then ended by itself. With the 5 s of the message as the bound, the end must fall
        // from 5 s to just under 10 s.
        EXPECT_GE(took, worker::TEARDOWN_BOUND);
        EXPECT_LT(took, worker::TEARDOWN_BOUND + std::chrono::seconds(5));
        EXPECT_THAT(worker.error_text(), HasSubstr("lok-worker: the engine did not stop within 5 s; the worker ends without it"));
        EXPECT_FALSE(fs::exists(profile / "tmp" / "lu1x.tmp"));
        EXPECT_TRUE(fs::exists(profile / "tmp" / "keep.txt"));
    }
}

}
}
