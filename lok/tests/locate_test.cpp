/*
 * Checks where the client looks for the worker program and the engine folder, and how it makes
 * folders private to the current user. The environment variable comes first; without it the lookup
 * falls back to a fixed place or gives an error. Tests change the variables through ScopedEnv and
 * keep their files in a TempDir.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_identity.h"
#include "lok/client/locate.h"
#include "lok/tests/support.h"

namespace ulvo_lok::client {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(WorkerPath, TakesTheVariableWhenSet)
{
    TempDir dir;
    auto worker = dir.path() / "worker";
    // An empty file without execute permission is enough, since the lookup does not try to run it.
    std::ofstream(worker) << "";
    ScopedEnv set("ULVO_LOK_WORKER", worker.string());
    EXPECT_EQ(worker_path(), worker);
}

TEST(WorkerPath, FallsBackToTheBuildTreeInDebugBuildsOnly)
{
    ScopedEnv unset("ULVO_LOK_WORKER", std::nullopt);
    auto found = worker_path();
#ifdef NDEBUG
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "no ulvo-lok-worker binary (set ULVO_LOK_WORKER)");
#else
    EXPECT_EQ(found, fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-lok-worker");
#endif
}

TEST(EngineDir, FallsBackToTheInstalledEngineInEveryBuild)
{
    ScopedEnv unset("ULVO_LOK_DIR", std::nullopt);
    auto found = engine_dir();
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, fs::path(ulvo_engine_identity::INSTALL_DIR));
    // This holds only on a machine where the engine is installed in that folder.
    EXPECT_TRUE(fs::exists(*found / "libmergedlo.so"));
}

TEST(EngineDir, TakesAnyExistingFolderFromTheVariable)
{
    TempDir dir;
    struct Case {
        std::string value;
        std::optional<std::string> error;
    };
    // A variable that is set but empty counts as set: the empty path is reported as missing
    // instead of falling back to the installed engine.
    for (auto const& c : std::initializer_list<Case> {
             // No engine library in it: the worker is the one to fail.
             { dir.path().string(), std::nullopt },
             { (dir.path() / "missing").string(), "ULVO_LOK_DIR " + (dir.path() / "missing").string() + " does not exist" },
             { "", "ULVO_LOK_DIR  does not exist" },
         }) {
        ScopedEnv set("ULVO_LOK_DIR", c.value);
        auto found = engine_dir();
        if (!c.error) {
            EXPECT_EQ(found, fs::path(c.value));
            continue;
        }
        ASSERT_FALSE(found) << c.value;
        EXPECT_EQ(found.error().kind(), base::ErrorKind::NotFound);
        EXPECT_EQ(found.error().text(), *c.error);
    }
}

TEST(PrivateDir, IsCreatedOrTightenedForThisUserAlone)
{
    TempDir dir;
    auto fresh = dir.path() / "a" / "b" / "profile";
    ASSERT_TRUE(make_private_dir(fresh));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);

    auto open = dir.path() / "open";
    fs::create_directory(open);
    // The mode is set in a separate step because create_directory applies the umask and might
    // leave the folder less open than the test needs.
    fs::permissions(open, fs::perms::all);
    ASSERT_TRUE(make_private_dir(open));
    EXPECT_EQ(fs::status(open).permissions(), fs::perms::owner_all);
    // A second pass over a private folder changes nothing.
    ASSERT_TRUE(make_private_dir(open));
    EXPECT_EQ(fs::status(open).permissions(), fs::perms::owner_all);
}

TEST(PrivateDir, RefusesAFolderOfAnotherUser)
{
    TempDir dir;
    // "/" belongs to root, which makes it foreign to an ordinary user. Root needs a folder given
    // away instead, and the chown below takes root's rights.
    fs::path foreign = "/";
    if (::geteuid() == 0) {
        foreign = dir.path() / "foreign";
        fs::create_directory(foreign);
        fs::permissions(foreign, fs::perms::all);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    auto made = make_private_dir(foreign);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), base::ErrorKind::PermissionDenied);
    EXPECT_EQ(made.error().text(), foreign.string() + " belongs to another user");
    if (::geteuid() == 0) {
        EXPECT_EQ(fs::status(foreign).permissions(), fs::perms::all) << "left as it was";
    }
}

}
}
