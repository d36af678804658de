/*
 * Checks the file work around an opening without an engine or an App: which lock files are removed
 * as stale, how an import copy is written, which work folder a failed copy loses, and what a
 * source tells about its password. The tests build small trees in a TempDir, call one function and
 * look at the disk afterwards. Symbolic links appear in several of them, because each function has
 * its own rule for a link: follow it to the document, refuse it, or remove the link alone.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "office/open/engine_step.h"
#include "office/open/stale_lock.h"

namespace ulvo_office::open {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

// Compares the end of a record, so whatever the logger puts in front of the message does not
// matter, but nothing may follow it.
bool logged(std::vector<std::string> const& records, std::string const& text)
{
    return std::ranges::any_of(records, [&](auto const& record) { return record.ends_with(text); });
}

TEST(EngineLocks, OnlyALockOfThisProgramsEnginesIsStaleAndRemoved)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    struct Case {
        char const* name;
        std::string lock;
        bool removed;
    };
    // The profiles of this program lie in <dir>/worker, the running engine's in <dir>/worker/now;
    // the engine writes its user installation's URL as the fifth field.
    std::vector<Case> cases {
        { "an earlier run's engine", ",alice,host,29.12.2026 01:02,file://{P}/worker/aB3x9Q;", true },
        { "an escaped comma in the author", "Smith\\, Ann,alice,host,29.12.2026 01:02,file://{P}/worker/q1;", true },
        { "localhost in the URL", ",alice,host,t,file://localhost{P}/worker/q2/user;", true },
        { "the user's own office", ",alice,host,t,file:///home/alice/.config/libreoffice/4;", false },
        { "a folder beside the profiles", ",alice,host,t,file://{P}/worker-other/x;", false },
        { "the profiles folder itself", ",alice,host,t,file://{P}/worker;", false },
        { "a climb out of it", ",alice,host,t,file://{P}/worker/../elsewhere;", false },
        { "too few fields", ",alice,host;", false },
        { "no file URL", ",alice,host,t,vnd.sun.star.expand:$UNO;", false },
        { "the running engine's own", ",alice,host,t,file://{P}/worker/now/profile;", false },
        { "a run beside the running one", ",alice,host,t,file://{P}/worker/nowhere/profile;", true },
    };
    // Each case gets a fresh folder, so a lock that was rightly kept can't affect the next one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto document = dir / "Book 1.ods";
        write_file(document, "x");
        // The engine's name for a lock is ".~lock." plus the document's full file name plus "#",
        // in the same folder.
        auto lock = dir / ".~lock.Book 1.ods#";
        auto text = c.lock;
        // The table can't know the temporary folder, so its path takes the place of the 3
        // characters "{P}". Cases without the mark are written as they stand.
        if (auto at = text.find("{P}"); at != std::string::npos)
            text.replace(at, 3, dir.path().native());
        write_file(lock, text);
        ivra::testing::take_logs();
        // The last argument is the running engine's folder, whose locks are in use. Folders must
        // be compared by whole path parts: "worker/now/profile" is kept, yet
        // "worker/nowhere/profile" is removed though its text begins the same way. "worker-other"
        // against "worker" tests the same for the outer folder.
        auto removed = remove_stale_engine_lock(document, dir / "worker", dir / "worker/now");
        ASSERT_TRUE(removed) << removed.error().text();
        EXPECT_EQ(*removed, c.removed);
        EXPECT_EQ(fs::exists(lock), !c.removed);
        EXPECT_EQ(logged(ivra::testing::take_logs(), "office: a stale engine lock of " + document.string() + " removed"), c.removed);
    }
}

TEST(EngineLocks, TheProfilesFolderHoldsEveryRunsFolder)
{
    // The answer is two levels above the profile once the path is tidied. Taking the parent twice
    // without that would give "worker/aB3x9Q" for the form with a trailing slash, as the first
    // step would strip just the slash.
    EXPECT_EQ(profiles_folder("/d/ulvo-table/worker/aB3x9Q/profile"), fs::path("/d/ulvo-table/worker"));
    EXPECT_EQ(profiles_folder("/d/ulvo-table/worker/aB3x9Q/profile/"), fs::path("/d/ulvo-table/worker"));
    EXPECT_EQ(profiles_folder("/d/ulvo-table/worker/./aB3x9Q/profile"), fs::path("/d/ulvo-table/worker"));
}

TEST(EngineLocks, TheLockIsReadBesideTheRealFileAndNeverThroughALink)
{
    TempDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real/a.ods", "x");
    fs::create_symlink(dir / "real/a.ods", dir / "link.ods");
    auto ours = ",u,h,t,file://" + (dir / "worker/p").native() + ";";
    write_file(dir / "real/.~lock.a.ods#", ours);
    // Through the link to the document, the engine's lock beside the file itself.
    auto removed = remove_stale_engine_lock(dir / "link.ods", dir / "worker");
    ASSERT_TRUE(removed && *removed);
    EXPECT_FALSE(fs::exists(dir / "real/.~lock.a.ods#"));

    // A link where the lock would be is no lock: neither read nor removed, and its target stays.
    write_file(dir / "target", ours);
    fs::create_symlink(dir / "target", dir / "real/.~lock.a.ods#");
    auto refused = remove_stale_engine_lock(dir / "real/a.ods", dir / "worker");
    // A link is reported as an error, not as "nothing removed", so a caller can tell the two
    // apart.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::is_symlink(dir / "real/.~lock.a.ods#"));
    EXPECT_EQ(read_file(dir / "target"), ours);

    // A document without a lock is no failure: the outer result holds a value, and the optional
    // inside it is empty.
    auto none = read_engine_lock(dir / "real/missing.ods");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(ImportCopies, AreWrittenPrivateWhateverStoodThereAndNeverThroughALink)
{
    TempDir dir;
    // With the mask at 0 nothing trims the permissions, so the 0600 below can come only from the
    // function itself. The mask belongs to the whole process and is put back afterwards.
    auto old_mask = ::umask(0);
    auto target = dir / "import.csv";
    // The old text is longer than the new one, so bytes left over from a missing truncation would
    // show; its open mode must be narrowed as well.
    write_file(target, "an older and longer text");
    ::chmod(target.c_str(), 0666);
    ASSERT_TRUE(write_import_copy(target, "a,b\n1,2\n"));
    EXPECT_EQ(read_file(target), "a,b\n1,2\n");
    struct stat info { };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(write_import_copy(dir / "fresh.csv", "x"));
    ASSERT_EQ(::stat((dir / "fresh.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(old_mask);

    write_file(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", dir / "linked.csv");
    auto refused = write_import_copy(dir / "linked.csv", "overwritten");
    ASSERT_FALSE(refused);
    EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
}

TEST(FailedCopies, LoseTheirWorkFolderOnlyRightUnderTheWorkRoot)
{
    TempDir dir;
    auto root = dir / "work";
    fs::create_directories(root / "doc-3");
    fs::create_directories(root / "doc-4");
    fs::create_directories(root / "other");
    fs::create_directories(dir / "outside");
    write_file(dir / "outside/keep.ods", "k");
    // doc-5 has the name of a work folder but leads outside the root; a removal that followed it
    // would delete keep.ods.
    fs::create_symlink(dir / "outside", root / "doc-5");
    write_file(root / "doc-3/blank.fods", "x");
    write_file(root / "doc-4/mine.ods", "x");

    remove_failed_copy(root, OpenSource { OpenSource::Copy { root / "doc-3/blank.fods" } });
    EXPECT_FALSE(fs::exists(root / "doc-3"));
    // A file the user named is never in a work folder of its own.
    remove_failed_copy(root, OpenSource { OpenSource::File { root / "doc-4/mine.ods", {}, 1 } });
    EXPECT_TRUE(fs::exists(root / "doc-4/mine.ods"));
    // "other" lies right under the root but is not named like a document's folder, so it stays.
    // The next call tries a folder outside the root altogether.
    remove_failed_copy(root, OpenSource { OpenSource::Copy { root / "other/x.ods" } });
    EXPECT_TRUE(fs::exists(root / "other"));
    remove_failed_copy(root, OpenSource { OpenSource::Copy { dir / "outside/keep.ods" } });
    EXPECT_TRUE(fs::exists(dir / "outside/keep.ods"));
    // A link in a folder's place goes as a link; what it points at stays.
    remove_failed_copy(root, OpenSource { OpenSource::LockedCopy { root / "doc-5/keep.ods", Password("pw") } });
    EXPECT_FALSE(fs::is_symlink(root / "doc-5"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.ods"));
}

TEST(Passwords, AreWipedWhenMovedFromAndTellWhetherOneWasTried)
{
    Password typed("secret");
    Password moved(std::move(typed));
    // Reading a moved-from object is intended here: Password promises to be empty after a move, so
    // the secret lives in one place.
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(moved.text(), "secret");
    struct Case {
        OpenSource source;
        bool tried;
        bool copy;
    };
    // The cases are pushed one at a time because an initializer list would have to copy each
    // source, password included.
    std::vector<Case> cases;
    cases.push_back({ OpenSource { OpenSource::File { "/a.ods", {}, 1 } }, false, false });
    cases.push_back({ OpenSource { OpenSource::File { "/a.ods", Password("x"), 1 } }, true, false });
    // An empty password in a LockedCopy still counts as tried, while the File with an empty one
    // above does not.
    cases.push_back({ OpenSource { OpenSource::LockedCopy { "/w/doc-1/a.ods", Password("") } }, true, true });
    cases.push_back({ OpenSource { OpenSource::Copy { "/w/doc-1/a.ods" } }, false, true });
    cases.push_back({ OpenSource { OpenSource::Import { "/w/doc-2/a.csv", nullptr, {} } }, false, true });
    for (auto const& c : cases) {
        EXPECT_EQ(c.source.password_tried(), c.tried) << c.source.path();
        EXPECT_EQ(c.source.is_copy(), c.copy) << c.source.path();
    }
}

}
}
