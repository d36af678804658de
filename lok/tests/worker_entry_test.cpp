#include <regex>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    for (auto const& [args, line] : std::vector<Case> {
             { { empty_install.native(), profile.native() }, fmt::format("lok-worker: dlopen {}/libmergedlo.so: ", empty_install.native()) },
             { { empty_install.native(), (scratch.path() / "missing").native() }, "lok-worker: No such file or directory" },
             { { (scratch.path() / "missing").native(), profile.native(), "extra" }, "lok-worker: No such file or directory" },
         }) {
        auto worker = WorkerProcess::start(worker_program(), args, scratch.path(), profile);
        auto status = worker.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << line;
        EXPECT_THAT(worker.error_text(), HasSubstr("ERROR ulvo_lok_worker] " + line));
        EXPECT_FALSE(worker.receive()) << line;
    }
}

}
}
