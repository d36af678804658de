/*
 * Tests that work folders come out empty and private whatever stood in their place, and that links
 * are removed without touching what they name. fresh_work_root moves an old folder aside and
 * deletes it on a detached thread, so the test polls the app folder for names with the aside
 * prefix. doc_work_dir deletes before it returns, so its result is checked directly.
 */
#include "office/files/work_folders.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;
using ulvo_office::files::doc_work_dir;
using ulvo_office::files::fresh_work_root;
using ulvo_office::files::WORK_ASIDE_PREFIX;

// Looks at the direct entries of the app folder, where fresh_work_root puts what it moves aside.
bool has_aside(fs::path const& app)
{
    for (auto const& entry : fs::directory_iterator(app))
        if (entry.path().filename().native().starts_with(WORK_ASIDE_PREFIX))
            return true;
    return false;
}

// The background delete ends; a wait without a bound would hang a broken one.
bool asides_gone(fs::path const& app)
{
    // A thousand waits of 10 ms give the delete about ten seconds before this reports failure.
    for (int i = 0; i < 1000; ++i) {
        if (!has_aside(app))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void expect_private_empty_dir(fs::path const& folder)
{
    struct stat info { };
    // lstat does not follow links, so a link to a suitable folder fails the check instead of
    // passing for one.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask takes in the setuid, setgid and sticky bits, so the mode must be 0700 exactly.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(WorkFolders, TheWorkRootIsMadeEmptyAndPrivateWhateverStoodThere)
{
    // `leave` sets up what an earlier run or another program left at "work"; `outside` is a folder
    // beyond the app's own.
    struct Case {
        char const* name;
        std::function<void(fs::path const& app, fs::path const& outside)> leave;
    };
    Case const cases[] {
        { "absent", [](fs::path const&, fs::path const&) {} },
        { "a full folder",
            [](fs::path const& app, fs::path const&) {
                fs::create_directories(app / "work" / "doc-3" / "deep");
                write_file(app / "work" / "doc-3" / "deep" / "save.ods", "old");
                // A link within the old tree, which the delete has to remove as a link for the
                // tree to go.
                fs::create_symlink("/etc", app / "work" / "link");
                ::chmod((app / "work").c_str(), 0777);
            } },
        { "a link to a folder with a file",
            [](fs::path const& app, fs::path const& outside) {
                fs::create_directories(outside);
                write_file(outside / "keep.txt", "mine");
                // The old place is now a link: it must be unlinked, and keep.txt behind it must
                // survive.
                fs::create_directory_symlink(outside, app / "work");
            } },
        { "a plain file", [](fs::path const& app, fs::path const&) { write_file(app / "work", "x"); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scratch folder for each case, so no leftover of one reaches the next.
        TempDir scratch;
        auto app = scratch / "UlvoOffice/ulvo-table";
        fs::create_directories(app);
        c.leave(app, scratch / "outside");
        // Left by a run that ended while deleting its leftover.
        fs::create_directories(app / (std::string(WORK_ASIDE_PREFIX) + "1-0") / "x");

        auto root = fresh_work_root(app);
        ASSERT_TRUE(root) << root.error().text();
        EXPECT_EQ(*root, app / "work");
        expect_private_empty_dir(*root);
        // Holds for the "absent" case as well, where nothing is moved aside and the leftover
        // planted above is the one to delete.
        EXPECT_TRUE(asides_gone(app));
        // Just the link case creates this folder.
        if (fs::exists(scratch / "outside")) {
            EXPECT_EQ(read_file(scratch / "outside" / "keep.txt"), "mine");
        }
    }
}

TEST(WorkFolders, AnAppFolderThatIsNoFolderFailsTheStart)
{
    TempDir scratch;
    // A plain file where the app folder belongs: the root cannot be made beneath it, and the call
    // must return an error.
    write_file(scratch / "app", "");
    auto root = fresh_work_root(scratch / "app");
    ASSERT_FALSE(root);
}

TEST(WorkFolders, ADocumentFolderIsEmptyEachTimeItIsAskedFor)
{
    TempDir scratch;
    auto work = scratch / "work";
    // The work folder does not exist yet, so this also shows that doc_work_dir creates it.
    auto first = doc_work_dir(work, 7);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, work / "doc-7");
    // Fills the folder so that the second call with the same id has something to clear.
    write_file(*first / "save.ods", "bytes");
    fs::create_directories(*first / "sub");
    auto second = doc_work_dir(work, 7);
    ASSERT_TRUE(second) << second.error().text();
    expect_private_empty_dir(*second);

    // A link in its place is unlinked; what it named stays.
    fs::remove(*second);
    fs::create_directories(scratch / "elsewhere");
    write_file(scratch / "elsewhere" / "keep", "k");
    fs::create_directory_symlink(scratch / "elsewhere", work / "doc-8");
    auto linked = doc_work_dir(work, 8);
    ASSERT_TRUE(linked) << linked.error().text();
    expect_private_empty_dir(*linked);
    EXPECT_EQ(read_file(scratch / "elsewhere" / "keep"), "k");
}

}
