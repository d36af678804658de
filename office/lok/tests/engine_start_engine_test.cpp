/*
 * Starts the document engine with the worker binary of this build and checks the work folder, the
 * author name and the replacement of a dead or failing worker. Most tests go through start(),
 * which sets the setting, calls start_engine inside an app update and then settles, so the
 * background job has ended before the first check. What the jobs did is judged largely by counting
 * log records, which settle() gathers into one list per test. The last test needs the program to
 * end, so it runs the start in a child process.
 */
#include "office/lok/engine.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "platform/startup/startup.h"
#include "platform/user/user.h"
#include "ui/settings/current.h"

namespace {

namespace fs = std::filesystem;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;
using ulvo_office::lok::EngineStart;
using ulvo_office::lok::StartOptions;
using ulvo_office::lok::UserName;
using ulvo_platform::AppKind;

constexpr AppKind KIND = AppKind::UlvoTable;
// Compared whole, level and target included; its count tells how often a worker was given an
// author.
constexpr char const* AUTHOR_SET = "INFO ulvo_lok::client: lok: the author is set";

// Replaces the whole settings global, so the other shared settings fall back to their defaults.
// Tests that change one setting later edit the global in place instead.
void set_author_setting(ivra::App& app, std::string author)
{
    ulvo_platform::settings::Shared shared;
    shared.author = std::move(author);
    app.set_global(ulvo_ui::settings::Current { shared, std::nullopt, {}, {} });
}

// A window's side of the start: its App, a private data folder, and the worker of this build.
class EngineStartTest : public ::testing::Test {
protected:
    // Capture must be on before the first start logs anything; a failure here keeps the test body
    // from running.
    void SetUp() override { ASSERT_TRUE(ivra::testing::capture_logs()); }

    EngineStart start(std::string author, UserName user_name = {})
    {
        fixture.update([&](ivra::App& app) { set_author_setting(app, author); });
        auto started = fixture.update([&](ivra::App& app) { return ulvo_office::lok::start_engine(KIND, app, StartOptions { profile, std::nullopt, user_name }); });
        EXPECT_TRUE(started) << started.error().text();
        settle();
        return std::move(*started);
    }

    // Every job has ended and every record it logged is read.
    void settle()
    {
        // Jobs first, records second: the other way round, what the jobs log would be missing from
        // the counts that follow.
        fixture.dispatcher->run_until_parked();
        auto taken = ivra::testing::take_logs();
        logs.insert(logs.end(), taken.begin(), taken.end());
    }

    // Counts over the whole test, not since the last settle(): after a start and one change of
    // author the expected number is 2.
    std::size_t count(std::string_view record) const { return std::ranges::count(logs, record); }

    // Declared first because the members below build their paths from it. Members are destroyed in
    // reverse order, so the fixture goes before the overrides and the folder do.
    TempDir scratch;
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv no_dialog { "ULVO_NO_DIALOG", "1" };
    ScopedEnv worker { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    fs::path app_folder { scratch / "data/UlvoOffice/ulvo-table" };
    fs::path profile { scratch / "profile" };
    ivra::testing::AppFixture fixture;
    std::vector<std::string> logs;
};

TEST_F(EngineStartTest, TheStartEmptiesTheWorkFolderAndChecksTheEngineInTheBackground)
{
    fs::create_directories(app_folder / "work" / "doc-1");
    write_file(app_folder / "work" / "doc-1" / "save.ods", "old");
    auto started = start("Ann");
    EXPECT_EQ(started.work_root, app_folder / "work");
    EXPECT_TRUE(fs::is_empty(started.work_root));
    struct stat info { };
    ASSERT_EQ(::stat(started.work_root.c_str(), &info), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode must
    // be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    EXPECT_EQ(count(AUTHOR_SET), 1u);
    auto held = started.worker->lock();
    EXPECT_TRUE(std::holds_alternative<ulvo_lok::client::HandshakeVerified>(held->handshake()));
    EXPECT_EQ(held->author(), "Ann");
    EXPECT_TRUE(std::ranges::any_of(logs, [](auto const& record) { return record.starts_with("DEBUG ulvo_office::lok: office: the engine start holds the worker lock"); }));
}

TEST_F(EngineStartTest, TheAuthorFollowsTheSettingAsWrittenAndOnlyWhenItChanges)
{
    auto started = start("Ann");
    // Locks for this one call, so no guard is held while settle() runs the jobs that change the
    // author.
    auto author = [&] { return started.worker->lock()->author(); };

    // A change of another setting asks nothing of the engine.
    fixture.update([&](ivra::App& app) { app.global_mut<ulvo_ui::settings::Current>().shared.check_updates = true; });
    settle();
    EXPECT_EQ(count(AUTHOR_SET), 1u);

    // Differs from "Ann" in spaces alone, yet counts as a change and arrives untrimmed.
    fixture.update([&](ivra::App& app) { app.global_mut<ulvo_ui::settings::Current>().shared.author = " Ann  "; });
    settle();
    EXPECT_EQ(count(AUTHOR_SET), 2u);
    EXPECT_EQ(author(), " Ann  ");
    // The shared cell has to follow the setting too, since a restart can take the name from it.
    EXPECT_EQ(*started.author->lock(), " Ann  ");

    // Empty: the account's name signs.
    fixture.update([&](ivra::App& app) { app.global_mut<ulvo_ui::settings::Current>().shared.author = ""; });
    settle();
    EXPECT_EQ(count(AUTHOR_SET), 3u);
    auto account = ulvo_platform::user::full_name();
    ASSERT_TRUE(account) << account.error().text();
    EXPECT_EQ(author(), *account);
}

TEST_F(EngineStartTest, WithNoNameAnywhereTheEngineStartsWithoutOne)
{
    // Stands in for the account lookup; its error text reappears at the end of the warning counted
    // below.
    auto nameless = [] { return base::Result<std::string>(base::Error::not_found("no USER: not set")); };
    auto started = start("", nameless);
    EXPECT_EQ(count("WARN ulvo_office::lok: lok: no author name: no USER: not set"), 1u);
    EXPECT_EQ(count(AUTHOR_SET), 0u);
    auto held = started.worker->lock();
    EXPECT_TRUE(std::holds_alternative<ulvo_lok::client::HandshakeVerified>(held->handshake()));
    EXPECT_TRUE(held->version());
}

TEST_F(EngineStartTest, ADeadWorkerIsReplacedInTheSameSlot)
{
    auto started = start("Ann");
    // A second handle to the same slot, taken before the kill: it sees the new worker only if the
    // client is replaced inside the slot.
    auto other_holder = started.worker;
    pid_t first = started.worker->lock()->worker_pid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    {
        // The scope ends this guard before the slot is locked again below. restart_worker works on
        // the client already held and takes no lock of its own here.
        auto held = started.worker->lock();
        EXPECT_FALSE(held->version());
        auto restarted = ulvo_office::lok::restart_worker(KIND, *held, started.author);
        ASSERT_TRUE(restarted) << restarted.error().text();
    }
    settle();
    auto held = other_holder->lock();
    EXPECT_NE(held->worker_pid(), first);
    EXPECT_TRUE(held->version());
    EXPECT_EQ(held->author(), "Ann");
    // One from the start and one from the restart: a new process has to be told the name again.
    EXPECT_EQ(count(AUTHOR_SET), 2u);
}

TEST_F(EngineStartTest, ARestartWithoutARememberedAuthorTakesTheCells)
{
    auto nameless = [] { return base::Result<std::string>(base::Error::not_found("none")); };
    auto started = start("", nameless);
    *started.author->lock() = "Bo";
    auto held = started.worker->lock();
    ASSERT_EQ(held->author(), "");
    // The setting is empty and the lookup fails here as well, so "Bo" can come only from the cell.
    auto restarted = ulvo_office::lok::restart_worker(KIND, *held, started.author, nameless);
    ASSERT_TRUE(restarted) << restarted.error().text();
    EXPECT_EQ(held->author(), "Bo");
}

TEST_F(EngineStartTest, ANewWorkerThatFailsItsCheckLeavesTheOldInPlace)
{
    auto started = start("Ann");
    auto held = started.worker->lock();
    pid_t first = held->worker_pid();
    auto identity = held->identity();
    {
        // The folder exists but holds no engine. The running worker is past its own start, so the
        // override reaches only the new one.
        ScopedEnv no_engine("ULVO_LOK_DIR", scratch.path().native());
        auto restarted = ulvo_office::lok::restart_worker(KIND, *held, started.author);
        ASSERT_FALSE(restarted);
    }
    EXPECT_EQ(held->worker_pid(), first);
    EXPECT_EQ(held->identity(), identity);
    EXPECT_TRUE(held->version());
}

// What the window does with a start: a failure before the job ends the program with the error's
// text, a failure of the job with the start's own message.
[[noreturn]] void start_as_the_window_does()
{
    ivra::testing::AppFixture fixture;
    fixture.update([&](ivra::App& app) { set_author_setting(app, "Ann"); });
    // A free function has no access to the test's members, so the profile folder comes through the
    // environment.
    auto started = fixture.update([&](ivra::App& app) { return ulvo_office::lok::start_engine(KIND, app, StartOptions { ::getenv("PROFILE") }); });
    if (!started)
        ulvo_platform::startup::fail(KIND, started.error().text());
    // A failing job ends the program inside this call; the exit with 0 after it is reached only by
    // a good start, which the death test then reports.
    fixture.dispatcher->run_until_parked();
    std::exit(0);
}

TEST_F(EngineStartTest, AStartThatFailsEndsTheProgramWithWhy)
{
    // The child runs the test binary anew up to the tested statement, instead of forking a process
    // that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnv profile_env("PROFILE", profile.native());
    {
        ScopedEnv missing("ULVO_LOK_DIR", (scratch / "nowhere").native());
        EXPECT_EXIT(start_as_the_window_does(), ::testing::ExitedWithCode(1), "ULVO_LOK_DIR .*/nowhere does not exist");
    }
    {
        fs::create_directories(scratch / "empty");
        ScopedEnv no_engine("ULVO_LOK_DIR", (scratch / "empty").native());
        // An existing but empty folder gets past the check for a missing one, so the failure comes
        // from the job and carries the start's own message.
        EXPECT_EXIT(start_as_the_window_does(), ::testing::ExitedWithCode(1), "the document engine did not start: ");
    }
}

}
