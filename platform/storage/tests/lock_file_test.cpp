/*
 * Checks that the file lock excludes a second holder, both inside one process and between
 * processes, and that a missing folder is reported and not created. try_lock_file answers at once
 * with a lock or Busy, while lock_file waits for the holder to let go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/storage/lock_file.h"
#include "platform/tests/support.h"

namespace ulvo_platform::storage {
namespace {

using testing::Child;
using testing::TempDir;
namespace fs = std::filesystem;

// False means either that the probe got the lock or that it failed, so only true says something
// definite.
bool busy(fs::path const& path)
{
    auto attempt = try_lock_file(path);
    return attempt && std::holds_alternative<Busy>(*attempt);
}

TEST(LockFile, FailsInAMissingFolderAndCreatesNone)
{
    TempDir dir;
    auto taken = lock_file(dir / "missing/.settings.lock");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind(), base::ErrorKind::NotFound);
    auto tried = try_lock_file(dir / "missing/.settings.lock");
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error().kind(), base::ErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(LockFile, ExcludesASecondHolderInTheSameProcess)
{
    TempDir dir;
    auto path = dir / ".settings.lock";
    auto first = try_lock_file(path);
    ASSERT_TRUE(first && std::holds_alternative<LockedFile>(*first));
    EXPECT_TRUE(busy(path));
    unlock_file(std::get<LockedFile>(std::move(*first)));
    auto again = try_lock_file(path);
    ASSERT_TRUE(again && std::holds_alternative<LockedFile>(*again));
}

TEST(LockFile, WaitsForAHolderInAnotherProcess)
{
    TempDir dir;
    auto path = dir / ".settings.lock";
    // A lock file left behind by an ended process means nothing.
    testing::write_file(path, "");
    Child holder({ "flock", "-x", path.string(), "sleep", "60" }, {}, dir.path());
    // The child needs time to take the lock. The one-millisecond wait paces the loop and also
    // notices a child that ended early, whose error output is then shown.
    while (!busy(path)) {
        ASSERT_FALSE(holder.wait(std::chrono::milliseconds(1))) << holder.err();
    }

    std::atomic<bool> released { false };
    std::atomic<bool> taken_after_release { false };
    std::thread waiter([&] {
        auto locked = lock_file(path);
        taken_after_release = locked.has_value() && released.load();
    });
    // The flag has to be set before the kill: the lock is still held at this point, so a waiter
    // that gets it afterwards must see true.
    released = true;
    holder.kill(SIGKILL);
    holder.wait();
    waiter.join();
    EXPECT_TRUE(taken_after_release);
}

}
}
