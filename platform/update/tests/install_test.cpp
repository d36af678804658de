/*
 * Checks install detection, the wait for an old process and the installer's refusals on this
 * platform. The path rules run on tables of made-up paths first and then on the running test
 * program itself. The process test forks a real child, so it depends on the order in which the
 * child is started, waited for and reaped.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/update/install.h"

namespace ulvo_platform::update {
namespace {

using namespace std::chrono_literals;

TEST(Install, KnowsWherePackageManagersInstall)
{
    struct Case {
        char const* executable;
        bool managed;
    };
    // The false rows pin down that a prefix matches whole path components from the root: "/usrx"
    // is not "/usr", "/nix/storage" is not "/nix/store", and "/srv/usr" does not start at the
    // root.
    for (auto [executable, managed] : std::initializer_list<Case> {
             { "/usr/local/bin/x", true },
             { "/usr/bin/x", true },
             { "/opt/x/bin/x", true },
             { "/app/bin/x", true },
             { "/snap/x/1/bin/x", true },
             { "/nix/store/abc-x/bin/x", true },
             { "/home/u/.local/bin/x", false },
             { "/usrx/bin/x", false },
             { "/nix/storage/x", false },
             { "/srv/usr/bin/x", false },
         })
        EXPECT_EQ(is_package_managed(executable), managed) << executable;
}

TEST(Install, FindsTheBundleAroundTheProgram)
{
    struct Case {
        char const* executable;
        std::optional<std::filesystem::path> bundle;
    };
    // The innermost ".app" folder wins, and the path itself may be the bundle. The suffix is
    // case-sensitive, must end the name and needs a name before it, so ".app" alone is no bundle.
    for (auto const& [executable, bundle] : std::initializer_list<Case> {
             { "/srv/x.app/bin/y", "/srv/x.app" },
             { "/srv/x.app", "/srv/x.app" },
             { "/a.app/b.app/bin/y", "/a.app/b.app" },
             { "/srv/x/bin/y", std::nullopt },
             { "/srv/.app/bin/y", std::nullopt },
             { "/srv/X.APP/bin/y", std::nullopt },
             { "/srv/x.apps/bin/y", std::nullopt },
         })
        EXPECT_EQ(bundle_of(executable), bundle) << executable;

    // This test program lies in the build folder: in no bundle, and not where packages go.
    auto mine = update::bundle();
    ASSERT_TRUE(mine) << mine.error().text();
    EXPECT_EQ(*mine, std::nullopt);
    auto managed = package_managed();
    ASSERT_TRUE(managed) << managed.error().text();
    // Comparing with the rule applied to the real path of the program, instead of a fixed value,
    // lets the test hold wherever the build folder lies.
    EXPECT_EQ(*managed, is_package_managed(std::filesystem::read_symlink("/proc/self/exe")));
}

TEST(Install, WaitsForTheOldProcessToEnd)
{
    pid_t child = ::fork();
    // The sleep keeps the child alive while the wait begins. _exit skips the exit handlers and
    // stdio buffers copied from the test process.
    if (child == 0) {
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    // This must precede the reaper: after a failed fork, waitpid(-1) would wait for whichever
    // child ends first.
    ASSERT_GT(child, 0);
    // The old copy is no child of the installer; reaping here stands in for its own parent.
    std::thread reaper([child] { ::waitpid(child, nullptr, 0); });
    // EXPECT, not ASSERT, because leaving the test before join() would destroy a joinable thread
    // and terminate the program.
    EXPECT_TRUE(wait_for_exit(child));
    reaper.join();
    // An ended but unreaped process still answers signal 0, so this check must follow the join.
    EXPECT_NE(::kill(child, 0), 0) << "the process is gone once the wait returns";
    EXPECT_TRUE(wait_for_exit(child)) << "an ended process returns at once";

    // To kill(), 0 and -1 stand for groups of processes, not for one.
    for (pid_t refused : { 0, -1 }) {
        auto result = wait_for_exit(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error().kind(), base::ErrorKind::InvalidInput);
    }
}

TEST(Install, InstallAndReopenAreNotBuiltHere)
{
    // The empty pair gets the same Unsupported error, so the result does not depend on the
    // arguments being usable.
    for (auto [staged, folder] : { std::pair { "/tmp/x.tar.gz", "/srv/x.app" }, { "", "" } }) {
        auto installed = install(staged, folder);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().kind(), base::ErrorKind::Unsupported);
        EXPECT_EQ(installed.error().message(), "installing updates is not built for this platform");
        auto reopened = reopen(folder);
        ASSERT_FALSE(reopened);
        EXPECT_EQ(reopened.error().kind(), base::ErrorKind::Unsupported);
        EXPECT_EQ(reopened.error().message(), "reopening after an update is not built for this platform");
    }
}

}
}
