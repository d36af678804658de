/*
 * Seals a password document's recovery point with a key from a real key store, then checks that a
 * later process can restore it with that key and cannot without it. The outer test runs its own
 * binary again for each step and passes the step's name and a folder in two environment variables.
 * The steps share nothing but that folder: "capture" fills the store and saves the restored bytes,
 * "reopen" compares against them, and "no-key" expects a refusal. Capture must therefore come
 * first, and a step reports back through its exit status and output.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "files/key/recovery_key.h"
#include "lok/client/view_ops.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"
#include "office/open/engine_step.h"
#include "office/open/open.h"
#include "office/recovery/index.h"
#include "office/recovery/points.h"

// A password document's recovery points against a real Secret Service: each step runs as a process
// of its own (the recovery key is read once per process), on a private session bus whose
// gnome-keyring keeps its files in the test's folder, or on no bus at all.
namespace ulvo_office::recover {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

constexpr std::int32_t KEY_RETURN = 1280;
constexpr char const* STEP = "ULVO_SEALED_STEP";
constexpr char const* FOLDER = "ULVO_SEALED_FOLDER";

// `status` stays -1 when the command could not be started or did not exit by itself, so it cannot
// be mistaken for success.
struct Ran {
    int status { -1 };
    std::string out;
};

Ran run(std::string const& command)
{
    Ran ran;
    // The command's error output is joined to its normal output, so a failing step's messages
    // reach the outer test's assertion text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe)
        return ran;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        ran.out.append(buffer, n);
    // Released first so that the deleter does not close the pipe a second time. Closing by hand is
    // what gives the exit status.
    int status = ::pclose(pipe.release());
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

fs::path fixture(std::string_view name) { return fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures" / name; }

// Sealed, not held, with no file of its own. The "no-key" step finds it written as held, so that
// flag must come from the index code and not from here.
Kept entry() { return { "7-1-ab", "locked.ods", "ods", true, false, std::nullopt }; }

// One step in this process: the folder holds the password document, the store and the work root.
void run_step(std::string_view step, fs::path const& folder)
{
    auto store = folder / "data/recovery" / entry().slot;
    auto work = folder / "work";
    auto key = [] { return ulvo_files::key::recovery_key(); };
    ReopenJob job { 1, store, entry(), "locked.ods" };
    if (step == "capture") {
        // A failed ASSERT leaves just this function, but the step's process then ends with a
        // failing status, which is what the outer test reads.
        ASSERT_TRUE(key().stored) << "the keyring on the test's bus keeps the key";
        auto worker = lok::start_worker(ulvo_platform::AppKind::UlvoTable, folder / "worker/run/profile");
        ASSERT_TRUE(worker) << worker.error().text();
        OpenSource source { OpenSource::File { folder / "locked.ods", Password("kumquat"), 0 } };
        auto opened = open::engine_open(*worker, open::table_profile(), source);
        ASSERT_TRUE(opened) << opened.error().text();
        {
            // The lock covers the typing alone and is released at the end of the block, before the
            // worker is handed to write_recovery_point.
            auto held = (*worker)->lock();
            ASSERT_TRUE(opened->doc.text_input(*held, ulvo_lok::client::TextInputType::Text, "4242"));
            ASSERT_TRUE(opened->doc.text_input(*held, ulvo_lok::client::TextInputType::End, ""));
            // 13 is the carriage return character. Return ends the cell edit, so the typed 4242
            // belongs to the document when the point is taken.
            ASSERT_TRUE(opened->doc.key(*held, 13, KEY_RETURN));
        }
        auto scratch = work / "doc-0";
        fs::create_directories(scratch);
        auto written = write_recovery_point(*worker, opened->doc, { scratch, "ods", store, true, ulvo_platform::AppKind::UlvoTable });
        ASSERT_TRUE(written) << written.error().text();
        EXPECT_TRUE(fs::is_empty(scratch)) << "a plain copy of the capture stays in the work folder";
        // Counted so that an empty store, for which the loop below checks nothing, still fails the
        // test.
        std::size_t files = 0;
        for (auto const& found : fs::recursive_directory_iterator(store)) {
            if (!found.is_regular_file())
                continue;
            ++files;
            auto bytes = read_file(found.path());
            // These four bytes open a zip file, and an .ods is a zip. Finding them would mean that
            // the document was stored without sealing.
            EXPECT_EQ(bytes.find("PK\x03\x04"), std::string::npos) << found.path() << " holds the document's zip as it is";
        }
        EXPECT_GT(files, 0u);
        auto restored = restore_job(job, work, false, key);
        auto const* back = std::get_if<Restored>(&restored.result);
        ASSERT_TRUE(back) << (std::holds_alternative<base::Error>(restored.result) ? std::get<base::Error>(restored.result).text() : "no point");
        // Saved beside the work folder and not in it, because the "reopen" step deletes the work
        // folder before comparing.
        write_file(folder / "first.bytes", read_file(back->path));
        // Unsealed, the point is the document as the engine keeps it: still under its password,
        // and with it, holding the edit.
        auto bare = (*worker)->lock()->open(back->path, "", ulvo_lok::protocol::Wanted::Spreadsheet);
        ASSERT_FALSE(bare) << "the point's content opens without the document's password";
        EXPECT_EQ(bare.error().kind(), base::ErrorKind::PermissionDenied) << bare.error().text();
        auto copy = (*worker)->lock()->open(back->path, "kumquat", ulvo_lok::protocol::Wanted::Spreadsheet);
        ASSERT_TRUE(copy) << copy.error().text();
        auto csv = folder / "copy.csv";
        // Exported as text because the cell's value cannot be searched for in the compressed
        // document.
        ASSERT_TRUE(copy->save_csv(*(*worker)->lock(), csv, ','));
        EXPECT_NE(read_file(csv).find("4242"), std::string::npos) << read_file(csv);
        (void)(*worker)->lock()->shutdown();
    } else if (step == "reopen") {
        ASSERT_TRUE(key().stored);
        // Removes the copy made by the capture step, so the bytes compared below must come out of
        // the store.
        fs::remove_all(work);
        auto restored = restore_job(job, work, false, key);
        auto const* back = std::get_if<Restored>(&restored.result);
        ASSERT_TRUE(back) << (std::holds_alternative<base::Error>(restored.result) ? std::get<base::Error>(restored.result).text() : "no point");
        EXPECT_EQ(read_file(back->path), read_file(folder / "first.bytes")) << "the same keyring brings back the same document";
    } else if (step == "no-key") {
        ASSERT_FALSE(key().stored);
        Recovery recovery;
        recovery.data_dir = folder / "data";
        std::uint64_t next = 1;
        // Goes through begin_reopen, unlike the other steps, so that the entry is in `holding` and
        // finish_reopen can show that a failure leaves it there.
        auto jobs = begin_reopen(recovery, { { entry(), "locked.ods" } }, next);
        std::vector<ReopenOutcome> outcomes;
        for (auto const& each : jobs)
            outcomes.push_back(restore_job(each, work, false, key));
        auto const* error = std::get_if<base::Error>(&outcomes.at(0).result);
        ASSERT_TRUE(error) << "a sealed point opened without its key";
        EXPECT_EQ(error->text(), "the recovery key is not in the key store");
        auto result = finish_reopen(recovery, outcomes);
        EXPECT_EQ(result.failed.size(), 1u);
        EXPECT_NE(index_text(index_entries(recovery)).find(R"("slot":"7-1-ab","name":"locked.ods","format":"ods","sealed":true,"held":true)"), std::string::npos)
            << "the entry stays for a start that finds the key";
        EXPECT_TRUE(fs::exists(store)) << "the points stay";
    }
}

// Only run as a step of the test below, in a process of its own.
TEST(RecoverySealed, DISABLED_Step)
{
    auto const* step = std::getenv(STEP);
    auto const* folder = std::getenv(FOLDER);
    // Without both variables the step fails instead of passing with nothing checked.
    ASSERT_TRUE(step && folder);
    run_step(step, folder);
}

// Builds the locked document, then runs the three steps in order. Two separate keyring sessions
// share one home folder, so the second has to find the key that the first one stored.
TEST(RecoverySealed, APasswordDocumentsPointsAreSealedWithTheStoredKeyAndOpenOnlyWithIt)
{
    TempDir folder;
    auto made = run(fmt::format("/usr/bin/python3 '{}' encrypt '{}' '{}' '{}' 'kumquat'", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").native(),
        (folder / "encrypting").native(), fixture("two-sheets.fods").native(), (folder / "locked.ods").native()));
    ASSERT_TRUE(fs::exists(folder / "locked.ods")) << made.out;
    // readlink writes no terminator. The zeroed buffer and the size less one leave room for it.
    char self[4096] = {};
    auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    auto step = [&](char const* name) {
        // The filter picks the one disabled test, and the extra flag lets it run. Variables set
        // before the command reach that process alone.
        return fmt::format("{}={} {}='{}' ULVO_LOK_WORKER='{}' '{}' --gtest_also_run_disabled_tests --gtest_filter=RecoverySealed.DISABLED_Step", STEP, name, FOLDER,
            folder.path().native(), ULVO_BINARY_DIR "/bin/ulvo-lok-worker", self);
    };
    // The keyring's files live in the test's folder; the daemon may still be taking its name when
    // it returns, and a step that came first would start a second one.
    auto on_keyring = [&](char const* name) {
        // Uses single quotes inside because the whole script is put in double quotes below. The
        // step comes last, after &&, so the script's exit status is the step's, or a failure if
        // the service did not appear in time.
        auto script = fmt::format("export HOME='{0}/home' XDG_DATA_HOME='{0}/home/data' XDG_RUNTIME_DIR='{0}/home';"
                                  "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null;"
                                  "gdbus wait --session --timeout 20 org.freedesktop.secrets && {1}",
            folder.path().native(), step(name));
        // Serves as the home and as the runtime directory, which has to be private to its user,
        // hence mode 0700 below.
        fs::create_directories(folder / "home");
        ::chmod((folder / "home").c_str(), 0700);
        // Each call gets a fresh bus and daemon. A hang is cut off after 120 seconds, which gives
        // a failing status.
        return run("timeout 120 dbus-run-session -- sh -c \"" + script + "\"");
    };
    auto captured = on_keyring("capture");
    // Fatal here, since the next steps need the captured store. The checks after it are not, so
    // "no-key" still runs when "reopen" fails.
    ASSERT_EQ(captured.status, 0) << captured.out;
    auto again = on_keyring("reopen");
    EXPECT_EQ(again.status, 0) << again.out;
    // Overrides the session's own bus with an address where nothing listens, so a keyring of the
    // user running the test cannot supply a key.
    auto without = run("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " + step("no-key"));
    EXPECT_EQ(without.status, 0) << without.out;
}

}
}
