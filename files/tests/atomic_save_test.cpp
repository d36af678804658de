/*
 * Runs real saves in temporary folders and judges them by what is on disk afterwards: content,
 * mode, links, stamps and leftover temporary files. The crash and full-disk tests fork a child
 * that does the saving while the parent kills it or waits for it, and the outcome travels back
 * through the folder and the exit status. Children leave through _exit, because a normal exit
 * would run the test program's own cleanup and flush its inherited output buffers a second time.
 * The closing tests check backup names, file identity and error texts.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/save/atomic.h"
#include "files/tests/support.h"

namespace ulvo_files::save {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The mask drops the file type bits and keeps the permission, set-id and sticky bits, so 0100644
// becomes 0644. The struct starts as zeros, so a failed stat yields 0, which matches neither mode
// expected below.
mode_t mode_of(fs::path const& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicSave, AKillAtAnyMomentLeavesTheOldOrTheNewContent)
{
    TempDir folder;
    auto target = folder / "book.ods";
    std::string old_content(200000, 'o');
    // The contents differ in both letter and length, so an empty file, a cut copy or a mix of the
    // two equals neither.
    std::string new_content(300000, 'n');
    // The fixed seed repeats the delays from run to run, but scheduling still decides where each
    // kill lands, so the counts after the loop ask for a share of both outcomes and not for exact
    // numbers.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    int saw_new = 0;
    for (int run = 0; run < 1000; ++run) {
        write_file(target, old_content);
        pid_t child = ::fork();
        if (child == 0) {
            auto written = write_atomic(target, new_content, 1);
            ::_exit(written ? 0 : 1);
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        // Reaping comes after the kill: until then the process id cannot be reused, so a late kill
        // meets at worst a finished child. The wait also ensures the writer is gone before the
        // file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        auto now = read_file(target);
        // Compared as a bool so that a failure prints the run and the size, not hundreds of
        // thousands of letters.
        ASSERT_TRUE(now == old_content || now == new_content) << "run " << run << " left " << now.size() << " bytes";
        saw_new += now == new_content;
        // A killed writer may leave its temporary sibling; clear them so the folder stays small.
        for (auto const& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with(".tmp"))
                fs::remove(entry.path());
    }
    EXPECT_GT(saw_new, 0) << "some writes must have finished";
    EXPECT_LT(saw_new, 1000) << "some writes must have been cut";
}

TEST(AtomicSave, ReplacesTheFileBehindALinkAndKeepsTheLink)
{
    TempDir folder;
    fs::create_directory(folder / "real");
    auto real = folder / "real" / "data.ods";
    write_file(real, "old");
    auto link = folder / "link.ods";
    fs::create_symlink(real, link);
    // Renaming onto the link itself would put a regular file in its place, so the save has to
    // resolve the link first and do its replacing inside "real".
    auto stamp = write_atomic(link, "new", 3);
    ASSERT_TRUE(stamp.has_value()) << stamp.error().text();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(*stamp, DiskStamp::read(real).value()) << "the stamp taken before the rename describes the file on disk";
}

TEST(AtomicSave, KeepsAnExistingModeAndGivesANewFile0600)
{
    TempDir folder;
    auto existing = folder / "shared.ods";
    write_file(existing, "x");
    ::chmod(existing.c_str(), 0644);
    // The replacement is a new file, so the old mode must be carried over to it; otherwise this
    // one would end at 0600 like the fresh file below.
    ASSERT_TRUE(write_atomic(existing, "y", 1).has_value());
    EXPECT_EQ(mode_of(existing), 0644u);
    auto fresh = folder / "fresh.ods";
    ASSERT_TRUE(write_atomic(fresh, "z", 1).has_value());
    EXPECT_EQ(mode_of(fresh), 0600u);
}

TEST(AtomicSave, RelativeNamesAndMissingFolders)
{
    TempDir folder;
    auto previous = fs::current_path();
    fs::current_path(folder.path());
    auto relative = write_atomic("plain.csv", "a;b", 1);
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // which returns from the test on failure and would leave later tests running in this folder.
    fs::current_path(previous);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(read_file(folder / "plain.csv"), "a;b");

    // A missing parent folder is reported to the caller, not created on the way.
    auto missing = write_atomic(folder / "no-such" / "x.ods", "a", 1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(folder / "no-such"));

    auto no_name = resolve_target(folder / "..");
    ASSERT_TRUE(no_name.has_value()) << "an existing folder resolves as a whole";
}

TEST(AtomicSave, AFailedRenameLeavesTheTargetAndNoTemporaryFile)
{
    // A folder in the target's place makes the rename fail even for root, who may write anywhere.
    TempDir folder;
    auto target = folder / "book.ods";
    fs::create_directory(target);
    write_file(target / "inside", "kept");
    auto written = write_atomic(target, "new", 1);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().text().starts_with(target.string() + ": ")) << written.error().text();
    EXPECT_EQ(read_file(target / "inside"), "kept");
    // The new content has to be in a temporary file before a rename can be tried, so the failure
    // path must delete that file itself.
    for (auto const& entry : fs::directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

// Writers killed mid-save (in an earlier run of the program) leave their temporary files beside
// the document; the next save into the folder takes them away, and nothing else.
TEST(AtomicSave, ASaveRemovesWhatKilledSavesOfAnEarlierRunLeft)
{
    TempDir folder;
    auto target = folder / "book.ods";
    std::string const content(2'000'000, 'n');
    write_file(target, "old");
    // A leftover's name is ".tmp" plus six characters, ten in all. The decoys further down test
    // that length: ".tmpnotours" has eleven characters and ".tmp12345" nine.
    auto temporaries = [&] {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with(".tmp") && entry.path().filename().string().size() == 10)
                found.push_back(entry.path());
        return found;
    };
    // Stops at three leftovers or after 200 tries. The delay sweeps from 500 to 3499 microseconds,
    // since run * 37 is reduced modulo 3000 first: run 81 waits 3497, run 82 wraps round to 534.
    // Leftovers can add up because a freshly written one is not yet taken away by the next save.
    for (int run = 0; run < 200 && temporaries().size() < 3; ++run) {
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(write_atomic(target, content, 1) ? 0 : 1);
        ::usleep(static_cast<useconds_t>(500 + run * 37 % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    auto left = temporaries();
    ASSERT_GE(left.size(), 1u) << "no kill cut a write";
    // An earlier run's: last written an hour ago.
    timespec const hour_ago[2] = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
    for (auto const& path : left)
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hour_ago, 0), 0);
    // What stays: a save of this run, names that are not ours, what is not a regular file.
    write_file(folder / ".tmpNOWabc", "this run's");
    write_file(folder / ".tmpnotours", "user's");
    write_file(folder / ".tmp12345", "user's");
    // This folder and the link after it have names of the right length, so their file type is what
    // must protect them.
    fs::create_directory(folder / ".tmpFOLDER");
    fs::create_symlink("book.ods", folder / ".tmpLINK00");
    // ".tmpNOWabc" is absent from this list on purpose: its recent write time is all that sets it
    // apart from a leftover. Not following links ages the link itself and leaves book.ods alone.
    for (auto name : { ".tmpnotours", ".tmp12345", ".tmpFOLDER", ".tmpLINK00" })
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0) << name;

    ASSERT_TRUE(write_atomic(target, "new", 2).has_value());
    for (auto const& path : left)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (auto name : { ".tmpNOWabc", ".tmpnotours", ".tmp12345", ".tmpFOLDER" })
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_symlink(folder / ".tmpLINK00"));
    EXPECT_EQ(read_file(target), "new");
}

// A disk that fills during the copy of the previous file: the cut copy would pass for a good
// backup of a shorter file, so it goes, and the document stays as it was.
TEST(AtomicSave, ABackupCutByAFullDiskIsRemoved)
{
    TempDir folder;
    auto disk = folder / "disk";
    fs::create_directory(disk);
    // Two copies need 1,200,000 bytes and the small disk holds 1,048,576, so the document fits but
    // its backup does not. The size limit used otherwise cuts the copy at 300,000 bytes.
    std::string const previous(600'000, 'p');
    // A small disk of its own where this runs as root; elsewhere a file size limit stands in.
    bool mounted = ::geteuid() == 0 && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") == 0;
    auto target = disk / "book.ods";
    write_file(target, previous);
    pid_t child = ::fork();
    if (child == 0) {
        if (!mounted) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit is set in the child, after the parent has written the full document, so it
            // binds just this save. With SIGXFSZ ignored, an oversized write returns an error
            // instead of killing the child.
            rlimit limit { 300'000, 300'000 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Exit code 3 means the save failed with an error naming the backup, 4 that it failed with
        // another text, and 0 that it wrongly succeeded.
        auto kept = write_keeping_previous(target, "new content", 2);
        ::_exit(kept ? 0 : kept.error().text().starts_with((disk / "book.ods.bak").string() + ": ") ? 3
                                                                                                    : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT from here on, so that a failed check still reaches the unmount.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_FALSE(fs::exists(disk / "book.ods.bak"));
    EXPECT_EQ(read_file(target), previous);
    if (mounted)
        ::umount2(disk.c_str(), MNT_DETACH);
}

TEST(BackupNames, CountUpAndKeepTheNameWithin255Bytes)
{
    EXPECT_EQ(backup_name("report.ods", 0), "report.ods.bak");
    EXPECT_EQ(backup_name("report.ods", 1), "report.ods-1.bak");
    EXPECT_EQ(backup_name("report.ods", 12), "report.ods-12.bak");
    // With ".bak" the name would take 259 bytes, so the original part is cut to 251.
    std::string long_name(255, 'a');
    auto first = backup_name(long_name, 0);
    EXPECT_EQ(first.size(), 255u);
    EXPECT_EQ(first, std::string(251, 'a') + ".bak");
    // A two-byte letter that would be split at the cut is dropped whole.
    std::string with_letter = std::string(250, 'a') + "\xC3\xA9" + "zzz";
    EXPECT_EQ(backup_name(with_letter, 0), std::string(250, 'a') + ".bak");
    EXPECT_EQ(backup_name("bad\xFF.ods", 0), "bad\xEF\xBF\xBD.ods.bak");
}

TEST(SameFile, HardLinksAndUnwrittenPaths)
{
    TempDir folder;
    auto a = folder / "a.ods";
    write_file(a, "1");
    fs::create_hard_link(a, folder / "b.ods");
    EXPECT_TRUE(same_file(a, folder / "b.ods").value());
    EXPECT_TRUE(same_file(a, folder / "." / "a.ods").value());
    EXPECT_FALSE(same_file(a, folder / "new.ods").value());
    // Neither path exists, so there is no inode to compare and the match has to come from the
    // paths, with the "./" making no difference.
    EXPECT_TRUE(same_file(folder / "new.ods", folder / "./new.ods").value());
}

TEST(PathError, KeepsTheKindAndNamesThePath)
{
    // A byte that is not valid UTF-8 becomes U+FFFD, so the error text stays printable whatever
    // the file is called.
    auto error = path_error("/tmp/x\xFF.ods", base::Error::permission_denied("no"));
    EXPECT_EQ(error.kind(), base::ErrorKind::PermissionDenied);
    EXPECT_EQ(error.text(), "/tmp/x\xEF\xBF\xBD.ods: no");
}

}
}
