/*
 * Exercises saving a document session against real files in a temporary folder. A test opens or
 * builds a session, disturbs the file, the session or the volume, saves, and then checks the
 * outcome text, the session state and the bytes on disk together, because a save can report the
 * right outcome and still leave the wrong file. Saves go either through one call or through a
 * begin, write and finish sequence, whose middle step may run on another thread. The session's
 * revision, ticket counter and conflict flag are set or read directly to reach states that would
 * otherwise need an editor. One test forks a child that mounts its own small disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files/save/flow.h"
#include "files/tests/support.h"

namespace ulvo_files::save {
namespace {

namespace fs = std::filesystem;
using session::SaveState;
using session::Session;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Another program rewrites the file: new size, so the change shows whatever the clock's grain.
void external_rewrite(fs::path const& path, std::string const& content)
{
    write_file(path, content);
}

// Flattens an outcome into one string, so a mismatch prints the reason and not just a variant
// index. A refusal carries the state that caused it, as in "refused saving", and a failure carries
// the error text.
std::string kind_of(SaveOutcome const& outcome)
{
    if (std::holds_alternative<Saved>(outcome))
        return "saved";
    if (std::holds_alternative<Conflict>(outcome))
        return "conflict";
    if (auto const* refused = std::get_if<Refused>(&outcome))
        return fmt::format("refused {}", session::state_name(refused->state));
    // Failed is the alternative left after the three checks; std::get throws if another one is
    // ever added and not handled above.
    return "failed " + std::get<Failed>(outcome).error.text();
}

// The members depend on their order: folder must exist before file is built from it, and it is
// destroyed last. The session is opened only after "v1" is written, so it starts out matching the
// disk.
struct Fixture {
    TempDir folder;
    fs::path file = folder / "book.ods";
    Session session;
    Fixture()
    {
        write_file(file, "v1");
        session = Session::open(file).value();
    }
};

TEST(SaveSession, PlainSavesEndSaved)
{
    Fixture f;
    EXPECT_EQ(kind_of(save_to_path(f.session, "v2")), "saved");
    EXPECT_EQ(kind_of(save_to_path(f.session, "v3")), "saved");
    EXPECT_EQ(f.session.state, SaveState::Saved);
    EXPECT_EQ(read_file(f.file), "v3");
    // Two saves leave the counter at 2, so a save uses up one ticket and not one per internal
    // step.
    EXPECT_EQ(f.session.next_ticket, 2u);
    EXPECT_FALSE(f.session.check_external().value()) << "a saved file is not an external change";
}

TEST(SaveSession, AnExternalChangeIsAConflictUntilTheUserDecides)
{
    Fixture f;
    // A raised revision with the Dirty state stands for an unsaved local edit, so both sides have
    // changed when the save is tried.
    f.session.revision = 1;
    f.session.state = SaveState::Dirty;
    external_rewrite(f.file, "theirs, longer");
    struct Step {
        char const* what;
        std::function<SaveOutcome()> run;
        char const* outcome;
        SaveState state;
    };
    // The steps share one session and run in order. The second plain save shows that asking again
    // does not wear the conflict down, and the last one shows that keeping the local text also
    // accepts the new disk version as the base for later saves.
    std::vector<Step> steps {
        { "plain save", [&] { return save_to_path(f.session, "mine"); }, "conflict", SaveState::ExternalModified },
        { "plain save again", [&] { return save_to_path(f.session, "mine"); }, "conflict", SaveState::ExternalModified },
        { "keep local", [&] { return save_keeping_local(f.session, "mine"); }, "saved", SaveState::Saved },
        { "plain save after", [&] { return save_to_path(f.session, "mine 2"); }, "saved", SaveState::Saved },
    };
    for (auto const& step : steps) {
        // The save runs here, so the state check has to stay after it.
        EXPECT_EQ(kind_of(step.run()), step.outcome) << step.what;
        EXPECT_EQ(f.session.state, step.state) << step.what;
    }
    EXPECT_EQ(read_file(f.file), "mine 2");
}

// Whatever another program did to the file, a plain save leaves its doing on disk until the user
// decides; keeping the local edits then writes them at the tab's path again.
TEST(SaveSession, EveryKindOfExternalChangeIsAConflict)
{
    // left is what the refused save must leave at the path; nullopt means that no file may be
    // there.
    struct Case {
        char const* what;
        std::function<void(fs::path const&)> change;
        std::optional<std::string> left;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "rewritten in place", [](fs::path const& file) { external_rewrite(file, "theirs, longer"); }, "theirs, longer" },
             { "replaced by a rename", [](fs::path const& file) {
                  // "v9" is as long as the original "v1", so the size cannot give this change
                  // away; the rename puts a different file under the same name.
                  write_file(file.parent_path() / "other", "v9");
                  fs::rename(file.parent_path() / "other", file); }, "v9" },
             { "deleted", [](fs::path const& file) { fs::remove(file); }, std::nullopt },
             { "moved away", [](fs::path const& file) { fs::rename(file, file.parent_path() / "elsewhere.ods"); }, std::nullopt },
         }) {
        // A fresh fixture for each case, since the change and the final save both alter the folder
        // and the session.
        Fixture f;
        c.change(f.file);
        EXPECT_EQ(kind_of(save_to_path(f.session, "mine")), "conflict") << c.what;
        if (c.left)
            EXPECT_EQ(read_file(f.file), *c.left) << c.what;
        else
            EXPECT_FALSE(fs::exists(f.file)) << c.what << ": nothing brings a removed file back unasked";
        EXPECT_EQ(kind_of(save_keeping_local(f.session, "mine")), "saved") << c.what;
        EXPECT_EQ(read_file(f.file), "mine") << c.what;
        EXPECT_EQ(f.session.state, SaveState::Saved) << c.what;
    }
}

// The write runs away from the session's thread; edits that reach the session meanwhile leave it
// dirty, a failed write leaves it save-failed with the file as it was, and a second save is
// refused while the first is out.
TEST(SaveSession, TheWriteOfABegunSaveRunsOnAnotherThread)
{
    Fixture f;
    auto begun = begin_write(f.session, SaveKind::OwnFile);
    ASSERT_TRUE(std::holds_alternative<Begun>(begun));
    // A reference into begun, which therefore has to outlive the writer thread and the finishing
    // call.
    auto const& started = std::get<Begun>(begun);
    EXPECT_EQ(f.session.state, SaveState::Saving);
    // The refused second save must not disturb the first, which still finishes as saved below.
    EXPECT_EQ(kind_of(save_to_path(f.session, "second")), "refused saving");
    // The result needs a value before the thread assigns one; if the write never ran, this error
    // would surface in the outcome.
    base::Result<KeptWrite> written = base::Error::other("not run");
    // The thread uses only started and written. The session stays with this thread, which is why
    // its revision can be raised without a lock while the write runs.
    std::thread writer([&] { written = write_begun(started, "v2"); });
    ++f.session.revision;
    // The join must come before written is read: it makes the thread's assignment visible here and
    // ends its use of started.
    writer.join();
    EXPECT_EQ(kind_of(finish_write(f.session, started, std::move(written))), "saved");
    EXPECT_EQ(read_file(f.file), "v2");
    EXPECT_EQ(f.session.state, SaveState::Dirty) << "the edit made during the write is not in the file";

    // No write is made for this save; finishing it with a ready-made error tests the failure path
    // without needing a full disk.
    auto failing = std::get<Begun>(begin_write(f.session, SaveKind::OwnFile));
    auto outcome = finish_write(f.session, failing, base::Error::from_errno(ENOSPC, "write"));
    EXPECT_EQ(kind_of(outcome), "failed write: No space left on device (os error 28)");
    EXPECT_EQ(f.session.state, SaveState::SaveFailed);
    EXPECT_EQ(read_file(f.file), "v2");
    // A failed save must not stay registered as running, or this call would be refused.
    EXPECT_TRUE(std::holds_alternative<Begun>(begin_write(f.session, SaveKind::OwnFile)));
}

// A folder on a full disk, then on a read-only one: each save fails with the system's words and
// leaves the file byte for byte and no temporary sibling; once there is room again it saves. The
// disk is a 1 MiB tmpfs in a mount namespace of a child's own, so nothing of it shows outside.
TEST(SaveSession, AFullOrReadOnlyDiskLeavesTheFileAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a disk of its own needs root";
    // Doubles as a message and a marker: the parent compares the child's report with it to tell a
    // machine that cannot mount from a failed check.
    constexpr char const* NO_DISK = "no private tmpfs";
    TempDir folder;
    auto disk = folder / "disk";
    fs::create_directory(disk);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A test expectation that failed in the child would be recorded only in the child's copy of
    // the test state. So the child gathers its findings as text and sends them through the pipe,
    // and an empty report means that every step held.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string report;
        auto step = [&](bool ok, std::string const& what) {
            if (!ok)
                report += what + "\n";
        };
        // Counts the entries other than the document and the filler; one leftover temporary file
        // makes it false.
        auto only_file = [&] {
            std::size_t entries = 0;
            for (auto const& entry : fs::directory_iterator(disk))
                entries += entry.path().filename() != "book.ods" && entry.path().filename() != "filler";
            return entries == 0;
        };
        // The order matters. unshare gives the child its own mount table, the recursive MS_PRIVATE
        // stops mounts from spreading back to the parent, and only then is the tmpfs mounted. The
        // first failure skips the rest.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
            report = NO_DISK;
        } else {
            // The sizes are chosen for the 1 MiB disk of 1,048,576 bytes: the old 300,000 and the
            // new 400,000 fit side by side once the filler is gone, so the later save has room for
            // a temporary copy.
            std::string const previous(300'000, 'p');
            write_file(disk / "book.ods", previous);
            auto session = Session::open(disk / "book.ods").value();
            session.revision = 1;
            session.state = SaveState::Dirty;
            {
                std::FILE* filler = std::fopen((disk / "filler").c_str(), "w");
                std::string block(4096, 'f');
                // Writes 4 KiB blocks until the disk takes no more. The flush after each block
                // pushes the data out of the stdio buffer, so the lack of space is noticed here.
                while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
                }
                if (filler)
                    std::fclose(filler);
            }
            std::string const mine(400'000, 'm');
            auto full = save_to_path(session, mine);
            step(kind_of(full).find("No space left on device") != std::string::npos, "full: " + kind_of(full));
            step(read_file(disk / "book.ods") == previous, "full: the file changed");
            step(only_file(), "full: a temporary sibling stayed");
            step(session.state == SaveState::SaveFailed, "full: not save-failed");
            // Only the space changes here. The save that follows starts from SaveFailed with the
            // same text, so it also shows that the failure can be retried.
            fs::remove(disk / "filler");
            auto freed = save_to_path(session, mine);
            step(kind_of(freed) == "saved", "freed: " + kind_of(freed));
            step(read_file(disk / "book.ods") == mine, "freed: the file is not ours");
            if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                step(false, "no read-only remount");
            } else {
                // Stands for another edit after the successful save.
                ++session.revision;
                // Just 1,000 bytes, so a lack of space cannot be the cause of this failure.
                auto read_only = save_to_path(session, std::string(1000, 'r'));
                step(kind_of(read_only).find("Read-only file system") != std::string::npos, "read-only: " + kind_of(read_only));
                step(read_file(disk / "book.ods") == mine, "read-only: the file changed");
                step(only_file(), "read-only: a temporary sibling stayed");
            }
        }
        // The child leaves through _exit, which runs no destructors or exit handlers, so the
        // folder's clean-up is left to the parent. A short write of the report turns into exit
        // status 1.
        auto written = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end by now; otherwise the loop below would never see the
    // end of the pipe.
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
    // exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (report == NO_DISK)
        GTEST_SKIP() << "no mount namespace or tmpfs here: " << report;
    EXPECT_EQ(report, "");
    EXPECT_TRUE(fs::is_empty(disk)) << "the child's disk showed outside its namespace";
}

// While the disk still differs, a repeated plain save answers "conflict", as in the step table
// above. Here the file was never touched, so the refusal comes from the session's own flag: a disk
// that matches again does not decide for the user.
TEST(SaveSession, AConflictRefusesAPlainSaveEvenWhenTheDiskMatchesAgain)
{
    Fixture f;
    f.session.conflict = true;
    f.session.state = SaveState::ExternalModified;
    EXPECT_EQ(kind_of(save_to_path(f.session, "x")), "refused external-modified");
    EXPECT_EQ(read_file(f.file), "v1");
}

TEST(SaveSession, SaveAsFromAConflictKeepsLocalAndMovesThePath)
{
    Fixture f;
    f.session.conflict = true;
    f.session.state = SaveState::ExternalModified;
    auto outcome = save_to_new_path(f.session, f.folder / "copy.ods", "mine");
    ASSERT_EQ(kind_of(outcome), "saved");
    // The session stores the canonical path, so the expected one is resolved as well; the
    // temporary folder may be reached through a symbolic link.
    EXPECT_EQ(*f.session.path, fs::canonical(f.folder / "copy.ods"));
    EXPECT_EQ(f.session.state, SaveState::Saved);
    EXPECT_FALSE(f.session.conflict);
}

// Two names for one file: comparing paths would take the target for a new file and overwrite the
// other program's text. The conflict shows that the target is recognised as the session's own
// file.
TEST(SaveSession, SaveAsOntoAHardLinkOfItsOwnFileChecksForChanges)
{
    Fixture f;
    fs::create_hard_link(f.file, f.folder / "alias.ods");
    external_rewrite(f.file, "changed by someone");
    EXPECT_EQ(kind_of(save_to_new_path(f.session, f.folder / "alias.ods", "mine")), "conflict");
}

TEST(SaveSession, ANeverSavedDocumentHasNoPath)
{
    // A default session has no path, so the save fails before any disk access.
    Session session;
    EXPECT_EQ(kind_of(save_to_path(session, "x")), "failed no path to save");
    session.failed_before_writing();
    EXPECT_EQ(session.state, SaveState::SaveFailed);
}

TEST(SaveSession, RefusalsByState)
{
    struct Case {
        char const* what;
        std::function<void(Session&)> arrange;
        char const* outcome;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "loading", [](Session& s) { s.load_running = true; }, "refused loading" },
             { "saving", [](Session& s) { (void)s.begin_save(false); }, "refused saving" },
             { "not loaded", [](Session& s) { s.loaded = false; }, "refused load-failed" },
             { "read-only", [](Session& s) { s.state = SaveState::ReadOnly; }, "refused read-only" },
         }) {
        Fixture f;
        c.arrange(f.session);
        // Read after arrange, because the "saving" case takes a ticket of its own. A refusal must
        // then leave the counter alone.
        auto before_ticket = f.session.next_ticket;
        EXPECT_EQ(kind_of(save_to_path(f.session, "x")), c.outcome) << c.what;
        EXPECT_EQ(f.session.next_ticket, before_ticket) << c.what;
        EXPECT_EQ(read_file(f.file), "v1") << c.what;
    }
}

TEST(SaveSession, TicketsFinishOnceAndStaleOnesAreDropped)
{
    Fixture f;
    auto ticket = std::get<session::SaveTicket>(f.session.begin_save(false));
    auto stamp = DiskStamp::read(f.file).value();
    // A ticket with an id that is not running stands in for a late answer from another save.
    auto other = ticket;
    other.id += 1;
    EXPECT_EQ(f.session.finish_save(other, f.file, stamp), session::Finish::Stale);
    EXPECT_EQ(f.session.state, SaveState::Saving) << "the running save stays";
    // The ticket was taken at an earlier revision, so finishing it must end in Dirty and not in
    // Saved.
    f.session.revision = 5; // edits arrived while the save ran
    EXPECT_EQ(f.session.finish_save(ticket, f.file, stamp), session::Finish::Done);
    EXPECT_EQ(f.session.state, SaveState::Dirty);
    EXPECT_EQ(f.session.finish_save(ticket, f.file, stamp), session::Finish::Stale);
    // save_failed returns true for a ticket that is no longer running and false for the one it
    // ends, as the next call shows. Its result means stale, not success.
    EXPECT_TRUE(f.session.save_failed(ticket));

    auto failing = std::get<session::SaveTicket>(f.session.begin_save(false));
    EXPECT_FALSE(f.session.save_failed(failing));
    EXPECT_EQ(f.session.state, SaveState::SaveFailed);
    EXPECT_TRUE(std::holds_alternative<session::SaveTicket>(f.session.begin_save(false))) << "a new save may begin at once";
}

TEST(SaveSession, DiskVersionSeenAndBackToSaved)
{
    Fixture f;
    f.session.conflict = true;
    f.session.state = SaveState::ExternalModified;
    external_rewrite(f.file, "theirs");
    // Accepting the disk's version clears the conflict but ends in Dirty, since the local text
    // still differs from that version.
    f.session.disk_version_seen(DiskStamp::read(f.file).value());
    EXPECT_EQ(f.session.state, SaveState::Dirty);
    EXPECT_FALSE(f.session.conflict);
    f.session.back_to_saved();
    EXPECT_EQ(f.session.state, SaveState::Saved);
    // The second call checks that going back to saved from Saved changes nothing.
    f.session.back_to_saved();
    EXPECT_EQ(f.session.state, SaveState::Saved);
}

TEST(SaveSession, NetworkVolumesKeepThePreviousFile)
{
    Fixture f;
    constexpr std::uint64_t NFS = 0x6969;
    // The probe is shared by the whole process and reports every path as a network volume, so a
    // local folder goes through the backup path.
    set_volume_type_probe([](fs::path const&) -> base::Result<std::uint64_t> { return NFS; });
    auto first = save_to_path(f.session, "v2");
    auto second = save_to_path(f.session, "v3");
    Session fresh;
    auto created = save_to_new_path(fresh, f.folder / "new.ods", "n");
    // Reset before the first ASSERT, which returns from the test on failure and would leave the
    // fake probe to the tests that follow.
    set_volume_type_probe(nullptr);
    ASSERT_EQ(kind_of(first), "saved");
    EXPECT_EQ(std::get<Saved>(first).backup, f.folder / "book.ods.bak");
    // The first backup keeps its name and the second gets a number, so "v1" and "v2" both survive
    // after "v3" is written.
    EXPECT_EQ(std::get<Saved>(second).backup, f.folder / "book.ods-1.bak");
    EXPECT_EQ(read_file(f.folder / "book.ods.bak"), "v1");
    EXPECT_EQ(read_file(f.folder / "book.ods-1.bak"), "v2");
    EXPECT_EQ(read_file(f.file), "v3");
    ASSERT_EQ(kind_of(created), "saved");
    // There was no earlier file at the new path, hence nothing to back up.
    EXPECT_FALSE(std::get<Saved>(created).backup.has_value());
    EXPECT_TRUE(volume_is_atomic(f.file).value()) << "the real volume of the test folder";
}

TEST(SaveSession, AFailedWriteEndsSaveFailedAndTheNextSaveMayBegin)
{
    TempDir folder;
    // A directory in the document's place can be opened as a session but not replaced by a file,
    // so the write fails even for root.
    fs::create_directory(folder / "book.ods");
    auto session = Session::open(folder / "book.ods").value();
    auto outcome = save_to_path(session, "x");
    EXPECT_TRUE(kind_of(outcome).starts_with("failed ")) << kind_of(outcome);
    EXPECT_EQ(session.state, SaveState::SaveFailed);
    // The running ticket has to be cleared on failure, or the session would refuse saves for good.
    EXPECT_FALSE(session.running.has_value());
    EXPECT_TRUE(std::holds_alternative<session::SaveTicket>(session.begin_save(false)));
}

TEST(SaveStateNames, AsShown)
{
    std::vector<std::string_view> names;
    // The states are listed in the same order as the expected names, since the two vectors are
    // compared position by position.
    for (auto state : { SaveState::Loading, SaveState::LoadFailed, SaveState::Saved, SaveState::Dirty, SaveState::Saving,
             SaveState::ReadOnly, SaveState::ExternalModified, SaveState::SaveFailed })
        names.push_back(session::state_name(state));
    EXPECT_EQ(names, (std::vector<std::string_view> { "loading", "load-failed", "saved", "dirty", "saving", "read-only", "external-modified", "save-failed" }));
}

}
}
