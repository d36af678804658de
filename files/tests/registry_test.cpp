/*
 * Tests the registry that decides whether a file being opened is new, already open or wanted as a
 * read-only view. An entry is found by its path or by the identity of the file on disk, and each
 * test breaks one of the two and expects the other to still find it. Ids are handed out in rising
 * order from 0.
 */
#include <gtest/gtest.h>

#include "files/save/atomic.h"
#include "files/session/registry.h"
#include "files/tests/support.h"

namespace ulvo_files::session::registry {
namespace {

namespace fs = std::filesystem;
using Kind = Registration::Kind;
using testing::TempDir;
using testing::write_file;

TEST(Registry, FindsAnOpenFileUnderEveryNameOfIt)
{
    TempDir folder;
    auto file = folder / "book.ods";
    write_file(file, "x");
    fs::create_symlink(file, folder / "soft.ods");
    fs::create_hard_link(file, folder / "hard.ods");
    Registry registry;
    EXPECT_EQ(registry.open(file, false).value(), (Registration { Kind::New, 0 }));
    for (auto name : { "book.ods", "soft.ods", "hard.ods", "./book.ods" })
        EXPECT_EQ(registry.open(folder / name, false).value(), (Registration { Kind::AlreadyOpen, 0 })) << name;
    // A read-only view gets an entry and an id of its own even though the file is already open,
    // hence the size of two.
    EXPECT_EQ(registry.open(file, true).value(), (Registration { Kind::ReadOnlyView, 1 }));
    EXPECT_EQ(registry.size(), 2u);
}

TEST(Registry, FindsAFileMovedWhileOpen)
{
    TempDir folder;
    write_file(folder / "old.ods", "x");
    Registry registry;
    auto id = registry.open(folder / "old.ods", false).value().id;
    fs::rename(folder / "old.ods", folder / "new.ods");
    // The recorded path is gone, so the match can come only from the file's identity, which a
    // rename keeps.
    EXPECT_EQ(registry.open(folder / "new.ods", false).value(), (Registration { Kind::AlreadyOpen, id }));
}

TEST(Registry, AnAtomicSaveKeepsTheEntryFoundAndUpdatePathRefreshesIt)
{
    TempDir folder;
    auto file = folder / "book.ods";
    write_file(file, "x");
    Registry registry;
    auto id = registry.open(file, false).value().id;
    ASSERT_TRUE(save::write_atomic(file, "y", 1).has_value()); // a new inode
    EXPECT_EQ(registry.open(file, false).value().kind, Kind::AlreadyOpen);
    // After the save the entry still holds the old inode and is found by path alone. Without this
    // refresh, the rename below would leave neither path nor identity to match.
    ASSERT_TRUE(registry.update_path(id, file).has_value());
    fs::rename(file, folder / "moved.ods");
    EXPECT_EQ(registry.open(folder / "moved.ods", false).value(), (Registration { Kind::AlreadyOpen, id }))
        << "the refreshed identity follows the move";
}

TEST(Registry, FailuresAndRemovalsChangeNothingElse)
{
    TempDir folder;
    write_file(folder / "a.ods", "a");
    write_file(folder / "b.ods", "b");
    Registry registry;
    auto missing = registry.open(folder / "none.ods", false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
    EXPECT_EQ(registry.size(), 0u);
    auto a = registry.open(folder / "a.ods", false).value().id;
    auto b = registry.open(folder / "b.ods", false).value().id;
    EXPECT_EQ(b, a + 1) << "a failed open takes no id";
    // Removing an unknown id does nothing.
    registry.remove(99);
    EXPECT_EQ(registry.size(), 2u);
    registry.remove(a);
    // The id of a removed entry is not given out again, so a stale id cannot point to another
    // document.
    EXPECT_EQ(registry.open(folder / "a.ods", false).value(), (Registration { Kind::New, b + 1 }));
    // A failed update must keep the entry as it was, which the next open shows by still finding
    // it.
    EXPECT_FALSE(registry.update_path(b, folder / "none.ods").has_value());
    EXPECT_EQ(registry.open(folder / "b.ods", false).value().kind, Kind::AlreadyOpen);
}

}
}
