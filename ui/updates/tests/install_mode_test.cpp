/*
 * These tests drive the install mode of the program, in which a second copy waits for the quitting
 * copy, installs a downloaded release and reopens the app. A made-up home folder, data folder and
 * message stream stand in for the real ones, and each run passes a whole command line to
 * install_mode. The answer is no value for a normal start, 2 for a refused command line, 1 for a
 * failure and 0 for success. Messages go to a temporary file that is emptied on reading, so each
 * look covers only what was said since the one before.
 */
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "base/testing/processes.h"
#include "platform/process.h"
#include "platform/update/install.h"
#include "ui/run/launch_arguments.h"
#include "ui/updates/install_mode.h"

namespace ulvo_ui::updates {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

// An id no process has: the system gives only ids below its largest.
std::string unused_pid()
{
    auto largest = read_file("/proc/sys/kernel/pid_max");
    // The number parser stops at the newline that ends the file, so going through a number and
    // back leaves bare digits that fit on a command line.
    return std::to_string(std::stoll(largest));
}

// An installed app in a home folder: its bundle with the program, its data folder with a
// downloaded release, and what the install copy says.
struct Installed {
    Installed()
    {
        fs::create_directories(bundle / "bin");
        fs::create_directories(staged.parent_path());
        write_file(staged, "a release");
        places = platform_install_places(ulvo_platform::AppKind::UlvoTable);
        // The lambdas keep a pointer to this object, so an Installed must not be copied or moved
        // while its places are in use. Only the program's path, the data folder and the message
        // stream are replaced here; the install and reopen steps stay as platform_install_places
        // gave them until a test sets its own.
        places.executable = [this]() -> base::Result<fs::path> { return bundle / "bin" / "ulvo-table-window"; };
        places.data_folder = [this]() -> base::Result<fs::path> { return data; };
        places.err = said;
    }
    ~Installed() { std::fclose(said); }

    std::optional<int> run(std::vector<std::string> words)
    {
        // The first word of a command line is the program's name, so tests pass only what follows
        // it. The pointers collected below borrow from this by-value list, which lives until
        // install_mode has returned.
        words.insert(words.begin(), "ulvo-table-window");
        std::vector<char const*> argv;
        for (auto const& word : words)
            argv.push_back(word.c_str());
        return install_mode(argv, places);
    }
    std::vector<std::string> lines()
    {
        // The same stream is written by install_mode and read here. The flush and the rewind are
        // needed when changing from writing to reading, and the rewind also brings back the
        // messages from the start.
        std::fflush(said);
        std::rewind(said);
        std::vector<std::string> found;
        // A message longer than 4095 bytes would come in pieces, and the first piece would fail
        // the newline expectation below.
        char line[4096];
        while (std::fgets(line, sizeof line, said)) {
            std::string text = line;
            EXPECT_TRUE(text.ends_with("\n")) << "every message is one line";
            text.pop_back();
            found.push_back(text);
        }
        // The position goes back to the start before the file is cut to zero length. Without that,
        // the next message would be written at the old offset, after a gap of zero bytes.
        std::rewind(said);
        (void)::ftruncate(::fileno(said), 0);
        return found;
    }

    // The order of the fields matters: the bundle and data paths are built from root, and staged
    // from data. As the first field, root is also destroyed last, after the paths and the stream.
    TempDir root;
    fs::path bundle { root / "Apps" / "UlvoTable.app" };
    fs::path data { root / "data" / "UlvoOffice" / "ulvo-table" };
    fs::path staged { data / "updates" / "ulvo-table-0.1.7.tar.gz" };
    std::FILE* said { std::tmpfile() };
    InstallPlaces places;
};

TEST(InstallMode, OnlyTheExactInstallCommandLineIsOneAndOtherWordsStartTheAppNormally)
{
    Installed app;
    std::string bad_text = "\xff\xfe";
    // The install form is the exact flag and three words: file, folder and process number. The
    // rows try no words, one word too few, one too many, another flag, and a file name with bytes
    // that cannot occur in UTF-8. None of them is an error here: the answer is no value and
    // nothing is said.
    for (auto const& words : std::initializer_list<std::vector<std::string>> {
             {},
             { "--ulvo-install-update", app.staged.native(), app.bundle.native() },
             { "--ulvo-install-update", app.staged.native(), app.bundle.native(), "1", "2" },
             { "--install-update", app.staged.native(), app.bundle.native(), "1" },
             { "--ulvo-install-update", bad_text, app.bundle.native(), "1" },
         }) {
        EXPECT_EQ(app.run(words), std::nullopt) << words.size();
    }
    EXPECT_TRUE(app.lines().empty());

    // Four words are launch arguments like any others.
    char const* argv[] = { "ulvo-table-window", "/a/one.ods", "/a/two.ods", "/a/three.ods", "/a/four.ods" };
    EXPECT_EQ(install_mode(argv, app.places), std::nullopt);
    auto arguments = run::launch_arguments(argv);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, (std::vector<std::string> { "/a/one.ods", "/a/two.ods", "/a/three.ods", "/a/four.ods" }));
}

TEST(InstallMode, RefusesWhatNamesNoProcessNoStagedUpdateOrAnotherAppWithStatusTwo)
{
    Installed app;
    fs::create_directories(app.data / "updates" / "folder");
    write_file(app.root / "elsewhere.tar.gz", "not staged");
    // The link lies in the updates folder and leads to a regular file outside it, so a check that
    // followed links and asked only for a regular file would wrongly accept it.
    fs::create_symlink(app.root / "elsewhere.tar.gz", app.data / "updates" / "link.tar.gz");
    fs::create_directories(app.root / "Other.app");
    auto staged = app.staged.native();
    auto bundle = app.bundle.native();
    struct Case {
        std::string file;
        std::string folder;
        std::string pid;
        std::string said;
    };
    // The first rows vary only the process number. 4294967296 is 2 to the power 32, which would
    // become 0 if it were cut to 32 bits. The "+1" row is refused for its file and not for its
    // number, which shows that a leading plus sign is accepted. The last two rows give a folder
    // next to the bundle and one inside it, as the folder must be the bundle itself.
    for (auto const& c : std::initializer_list<Case> {
             { staged, bundle, "12ab", "update: 12ab is not a process number" },
             { staged, bundle, "", "update:  is not a process number" },
             { staged, bundle, "-5", "update: -5 is not a process number" },
             { staged, bundle, "0", "update: 0 is not a process number" },
             { staged, bundle, "4294967296", "update: 4294967296 is not a process number" },
             { (app.root / "elsewhere.tar.gz").native(), bundle, "+1", fmt::format("update: {}/elsewhere.tar.gz is not a staged update", app.root.path().native()) },
             { (app.data / "updates" / "link.tar.gz").native(), bundle, "1", fmt::format("update: {}/updates/link.tar.gz is not a staged update", app.data.native()) },
             { (app.data / "updates" / "folder").native(), bundle, "1", fmt::format("update: {}/updates/folder is not a staged update", app.data.native()) },
             { (app.data / "updates" / "missing").native(), bundle, "1", fmt::format("update: {}/updates/missing is not a staged update", app.data.native()) },
             { staged, (app.root / "Other.app").native(), "1", fmt::format("update: {}/Other.app is not this app's folder", app.root.path().native()) },
             { staged, bundle + "/bin", "1", fmt::format("update: {}/bin is not this app's folder", bundle) },
         }) {
        EXPECT_EQ(app.run({ "--ulvo-install-update", c.file, c.folder, c.pid }), std::optional<int>(2)) << c.said;
        EXPECT_EQ(app.lines(), std::vector<std::string> { c.said });
    }
    EXPECT_FALSE(fs::exists(app.data / "updates" / "failed.txt")) << "a refused command line leaves no note";
}

TEST(InstallMode, WaitsForTheQuittingCopyThenLeavesTheInstallFailureAsTheNoteAndExitsOne)
{
    Installed app;
    // A real process that lives for one second plays the quitting copy, so the run below has
    // something to wait for.
    auto quitting = ulvo_platform::process::start_detached({ "sleep", "1" });
    ASSERT_TRUE(quitting);
    EXPECT_EQ(app.run({ "--ulvo-install-update", app.staged.native(), app.bundle.native(), std::to_string(*quitting) }), std::optional<int>(1));
    EXPECT_TRUE(base::testing::has_ended(*quitting)) << "it waited for the quitting copy";
    // The reopen is tried even after the install failed, so the user gets the app back. Both steps
    // report here because neither is built for this platform.
    EXPECT_EQ(app.lines(), (std::vector<std::string> { "update: the install failed: installing updates is not built for this platform", "update: the app did not reopen: reopening after an update is not built for this platform" }));
    EXPECT_EQ(read_file(app.data / "updates" / "failed.txt"), "installing updates is not built for this platform");

    // A note that cannot be written says so.
    fs::remove_all(app.data / "updates" / "failed.txt");
    // A folder in the note's place makes writing the file fail, whatever rights the test runs
    // with.
    fs::create_directory(app.data / "updates" / "failed.txt");
    EXPECT_EQ(app.run({ "--ulvo-install-update", app.staged.native(), app.bundle.native(), "+" + unused_pid() }), std::optional<int>(1));
    auto lines = app.lines();
    // The three lines are the failed install, the unwritten note and the failed reopen, in that
    // order. Only the start of the middle one is compared, because what follows the path is left
    // open.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with(fmt::format("update: the failure note was not written: cannot write {}/updates/failed.txt", app.data.native()))) << lines[1];

    // An installer that works and a reopen that works end with 0.
    app.places.install = [](fs::path const&, fs::path const&) -> base::Result<void> { return {}; };
    app.places.reopen = [](fs::path const&) -> base::Result<void> { return {}; };
    // The id belongs to no process, so there is nothing to wait for and the two replaced steps run
    // straight away.
    EXPECT_EQ(app.run({ "--ulvo-install-update", app.staged.native(), app.bundle.native(), unused_pid() }), std::optional<int>(0));
    EXPECT_TRUE(app.lines().empty());
}

TEST(InstallMode, AQuittingCopyIsHeldFromTheFirstLookAndAWaitEndsWhenItDiesOrAtTheLimit)
{
    Installed app;
    auto stuck = ulvo_platform::process::start_detached({ "sleep", "30" });
    ASSERT_TRUE(stuck);
    // The limit is far below the thirty seconds the process sleeps, so the wait must run out while
    // the process is still alive.
    app.places.wait_limit = std::chrono::milliseconds(100);
    EXPECT_EQ(app.run({ "--ulvo-install-update", app.staged.native(), app.bundle.native(), std::to_string(*stuck) }), std::optional<int>(1));
    // The single line also shows that neither the install nor the reopen was tried, as both would
    // have reported a failure here.
    EXPECT_EQ(app.lines(), std::vector<std::string> { "update: the quitting copy did not end" });
    EXPECT_EQ(read_file(app.data / "updates" / "failed.txt"), "the quitting copy did not end");

    // Held, then killed: the wait sees the end, not the limit it has.
    QuittingProcess held(*stuck);
    // A wait of zero only looks, and says false while the process is alive.
    EXPECT_FALSE(held.wait(std::chrono::milliseconds(0)));
    ASSERT_EQ(::kill(*stuck, SIGKILL), 0);
    // The limit of ten minutes is there to be missed: the test ends quickly only if the wait wakes
    // when the process dies.
    EXPECT_TRUE(held.wait(std::chrono::minutes(10)));
    // A process that had ended already needs no wait at all.
    EXPECT_TRUE(QuittingProcess(std::stoi(unused_pid())).wait(std::chrono::milliseconds(0)));
}

}
}
