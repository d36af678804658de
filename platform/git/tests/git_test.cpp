/*
 * Tests the version parser on plain strings, then the probe and the 2.40 minimum on programs that
 * are really run. Apart from the machine's own /usr/bin/git and a path that does not exist, those
 * are shell scripts written into a temporary folder by fake_git. Error texts name the program's
 * path, so the expected strings carry a {} that is filled in with that path at run time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/git/git.h"
#include "platform/tests/support.h"

namespace ulvo_platform::git {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string fake_git(TempDir const& dir, std::string const& body)
{
    auto path = dir / "git";
    testing::write_file(path, "#!/bin/sh\n" + body);
    // The script can only be started directly once its execute bit is set.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Whether the process is gone (or only waits to be reaped) within a few seconds.
bool ends(int pid)
{
    auto stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 100; ++i) {
        // No stat text is taken to mean that the process is gone. The state letter follows the
        // command name's closing parenthesis, so ") Z" is a zombie. A hundred rounds of 50 ms make
        // about 5 s.
        auto line = testing::read_file(stat);
        if (line.empty() || line.find(") Z") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(GitVersion, ParsesMajorAndMinor)
{
    struct Case {
        std::string_view text;
        std::optional<GitVersion> version;
    };
    // 4294967295 is the largest 32-bit number and still parses; one more must give none rather
    // than wrap to 0.
    for (auto [text, version] : std::initializer_list<Case> {
             { "git version 2.43.0", GitVersion { 2, 43 } },
             { "git version 2.39.5 (Apple Git-154)", GitVersion { 2, 39 } },
             { "git version 3.0", GitVersion { 3, 0 } },
             { "git version 2_41rc", GitVersion { 2, 41 } },
             { "git version 2", std::nullopt },
             { "git version 2.", std::nullopt },
             { "git version .40", std::nullopt },
             { "git version2.40", std::nullopt },
             { "Git version 2.40", std::nullopt },
             { "git version 4294967295.1", GitVersion { 4294967295u, 1 } },
             { "git version 4294967296.1", std::nullopt },
             { "git version 2.4294967296", std::nullopt },
         })
        EXPECT_EQ(parse_version(text), version) << text;
}

TEST(Git, RequiresVersion240OrNewer)
{
    TempDir dir;
    struct Case {
        std::string said;
        std::optional<std::string> error;
    };
    for (auto const& [said, error] : std::initializer_list<Case> {
             { "git version 2.40.0", std::nullopt },
             { "git version 3.0", std::nullopt },
             { "git version 2.39.9", "git version 2.39.9 at {} is older than 2.40" },
             { "git version 1.99.0", "git version 1.99.0 at {} is older than 2.40" },
         }) {
        // The spaces around the text show that the result is trimmed, since it is compared with
        // the bare text.
        auto git = fake_git(dir, "echo '  " + said + "  '\n");
        auto required = require(git);
        if (!error) {
            EXPECT_EQ(required, said);
            continue;
        }
        ASSERT_FALSE(required) << said;
        EXPECT_EQ(required.error().text(), fmt::format(fmt::runtime(*error), git));
        EXPECT_EQ(required.error().kind(), base::ErrorKind::Unsupported);
    }
}

TEST(Git, TheInstalledGitIsTooOld)
{
    auto required = require("/usr/bin/git");
    ASSERT_FALSE(required);
    // Holds only on a machine whose /usr/bin/git reports exactly 2.39.5.
    EXPECT_EQ(required.error().text(), "git version 2.39.5 at /usr/bin/git is older than 2.40");
}

TEST(Git, ProgramsThatAreNoGitFail)
{
    TempDir dir;
    struct Case {
        std::string body;
        std::string error;
    };
    // The second script speaks only on stderr, so its case also covers where the failure's message
    // comes from.
    for (auto const& [body, error] : std::initializer_list<Case> {
             { "echo hello\n", "{} is no Git: hello" },
             { "echo ' bad option ' >&2\nexit 1\n", "{} --version failed (1): bad option" },
         }) {
        auto git = fake_git(dir, body);
        auto probed = probe_version(git);
        ASSERT_FALSE(probed) << body;
        EXPECT_EQ(probed.error().text(), fmt::format(fmt::runtime(error), git));
        EXPECT_EQ(probed.error().kind(), base::ErrorKind::Other);
    }
    auto missing = probe_version((dir / "absent").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
}

TEST(Git, AGitThatHangsIsKilledAtTheLimit)
{
    TempDir dir;
    auto pid_file = dir / "pid";
    // The shell waits on a child of its own, which must die with it.
    auto git = fake_git(dir, "sleep 600 &\necho $! > " + pid_file.string() + "\nwait\n");
    auto probed = probe_version(git);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().kind(), base::ErrorKind::TimedOut);
    EXPECT_EQ(probed.error().text(), git + " did not end within 10 s");
    // `$!` in the script is the pid of the background sleep. If only the shell were killed, the
    // sleep would run on for 600 s and ends() would give up first.
    auto sleeper = testing::read_file(pid_file);
    ASSERT_FALSE(sleeper.empty());
    EXPECT_TRUE(ends(std::stoi(sleeper)));
}

}
}
