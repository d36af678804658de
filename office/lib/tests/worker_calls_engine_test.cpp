/*
 * Runs the calls of worker_calls.h against a real worker process and engine, and checks both what
 * they return and what they leave behind. The fixture starts a worker, opens a small spreadsheet
 * in it and keeps a scratch folder for all files. Tests first bring the document into a state
 * through actions, text or mouse input, then make the call under test, and then read the engine's
 * state, the folders or the captured log. Reading the log empties it, so a test that looks for
 * commands must drain older records before the call it checks.
 */
#include "office/lib/worker_calls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "base/testing/processes.h"
#include "files/recovery/store.h"
#include "framework/app/tests/log_capture.h"
#include "lok/sheet/page.h"
#include "office/files/work_folders.h"
#include "office/lok/engine.h"

namespace ulvo_office {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;

// Three sheets: a data block at A1:B3 of the first with nothing around E10, and two more.
constexpr std::string_view BOOK = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Data">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Figs</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Nuts, salted</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>
  <table:table table:name="Third"><table:table-row><table:table-cell office:value-type="string"><text:p>y</text:p></table:table-cell></table:table-row></table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

// Callers put paths between single quotes in the command, so a path that itself holds an
// apostrophe must not be passed this way.
std::string run(std::string const& command)
{
    return base::testing::command_output(command);
}

// A sheet of numbered rows long enough for `pages` printed pages, about 50 rows to an A4 page.
std::string long_sheet(int pages)
{
    std::string rows;
    // Rows count from 0: 150 pages give 7500 rows, numbered 0 to 7499.
    for (int row = 0; row < pages * 50; ++row)
        rows += fmt::format(R"(<table:table-row><table:table-cell office:value-type="float" office:value="{0}"><text:p>{0}</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>row {0} of the long sheet</text:p></table:table-cell></table:table-row>)", row);
    // The rows go in as an argument, not as part of the format string, so the one {} in the table
    // element is the only placeholder parsed here.
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Long">{}</table:table></office:spreadsheet></office:body>
</office:document>
)",
        rows);
}

// The names in a folder.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator has no set order, so the names are sorted to compare with a literal
    // list. The order is by bytes: capitals come before small letters, "Prix" before "out.csv".
    std::ranges::sort(names);
    return names;
}

// Each test gets a worker, document and folders of its own. The statement `*worker->lock()` holds
// the lock only until its full expression ends, so it is free again when a query that is handed
// `worker` needs it.
class WorkerCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capture begins before the worker starts, so that its records are there for ran() to
        // find. A fatal failure anywhere in SetUp keeps the test body from running.
        ASSERT_TRUE(ivra::testing::capture_logs());
        auto spawned = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profile");
        ASSERT_TRUE(spawned) << spawned.error().text();
        worker = *spawned;
        write_file(scratch / "book.fods", BOOK);
        auto opened = worker->lock()->open(scratch / "book.fods", "");
        ASSERT_TRUE(opened) << opened.error().text();
        doc = *opened;
        auto folder = files::doc_work_dir(scratch / "work", 1);
        ASSERT_TRUE(folder) << folder.error().text();
        work = *folder;
        // Drops the records of the start and the load, so that the first look at the log shows
        // only what the test did.
        ivra::testing::take_logs();
    }

    void go_to(std::string const& cell)
    {
        // A failed assertion here leaves only this helper; the calling test goes on with the
        // selection it had.
        ASSERT_TRUE(doc.run_action(*worker->lock(), "cell.goto", { cell }));
        // Takes the "cell.goto" out of the log, so that the next ran() lists just the commands of
        // the call under test.
        ran();
    }

    // The commands the worker ran since the last look, from its log. The log comes on a stream of
    // its own: a command of its own marks where the look ends.
    std::vector<std::string> ran()
    {
        std::vector<std::string> commands;
        // The marker goes last, so once its record shows up the records of all earlier commands
        // have come too. A test cannot look for "calc.now" itself: the look would end at the first
        // one.
        EXPECT_TRUE(doc.run_action(*worker->lock(), "calc.now", {}));
        // At most 500 waits of 10 ms, about five seconds, for the marker to arrive.
        for (int wait = 0; wait < 500; ++wait) {
            // The log is emptied on each round and a batch may hold only some of the commands, so
            // they gather in `commands` across rounds.
            for (auto const& record : ivra::testing::take_logs()) {
                auto at = record.find("lok-worker: ran ");
                if (at == std::string::npos)
                    continue;
                // 16 is the length of "lok-worker: ran ", so a record ending in "lok-worker: ran
                // select.data" gives "select.data". The two must change together.
                auto command = record.substr(at + 16);
                if (command == "calc.now")
                    return commands;
                commands.push_back(std::move(command));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A missing marker fails the test without stopping it, and the commands found so far are
        // still returned.
        ADD_FAILURE() << "the worker's log did not come";
        return commands;
    }

    // Declared first because the members below build their paths from it; it is also destroyed
    // last, after the worker handle and the environment settings.
    TempDir scratch;
    // Both variables are set while the fixture is constructed, before SetUp starts the worker.
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    SharedClient worker;
    LokDoc doc;
    fs::path work;
};

// A single cell is widened by running "select.data". From A2 that selects A1:B3; from E10 it finds
// no block, so a "cell.goto" brings the cursor back. A selection of several cells, or widen being
// false, runs no command, yet the reading still names the block A1:B3.
TEST_F(WorkerCalls, TheDataAreaWidensAOneCellSelectionOrPutsTheCursorBack)
{
    struct Case {
        char const* cursor;
        bool widen;
        std::vector<std::string> commands;
        // The data block of the reply's reading, and the selection the engine has afterwards.
        std::string data;
        std::string selected;
    };
    Case const cases[] {
        { "A2", true, { "select.data" }, "A1:B3", "A1:B3" },
        { "E10", true, { "select.data", "cell.goto" }, "", "E10" },
        { "A1:B2", true, {}, "A1:B3", "A1:B2" },
        { "A2", false, {}, "A1:B3", "A2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.cursor);
        go_to(c.cursor);
        auto area = query_data_area(worker, doc, c.widen);
        ASSERT_TRUE(area) << area.error().text();
        // Two levels: the outer result says whether the query worked, the inner optional whether
        // there is one area to speak of.
        ASSERT_TRUE(*area);
        EXPECT_EQ(ran(), c.commands);
        EXPECT_EQ((*area)->reading.data, c.data);
        // Two commands mean the cursor was put back, as for E10. The range of that reading is not
        // compared; the selection the engine ends with is checked below for every case.
        if (c.commands.size() != 2) {
            EXPECT_EQ((*area)->reading.range, c.selected);
        }
        EXPECT_EQ((*area)->part, 0u);
        EXPECT_NE((*area)->stamp.revision, 0u);
        // Asks the engine anew instead of trusting the reply, which shows whether the selection
        // was really kept, widened or restored.
        auto now = query_selected_range(worker, doc);
        ASSERT_TRUE(now && *now);
        EXPECT_EQ((*now)->range, c.selected);
    }
}

TEST_F(WorkerCalls, SeveralSelectedRangesHaveNoDataArea)
{
    // The column A1:A2 is the first of the two ranges; the click below has to add to it, not
    // replace it.
    go_to("A1:A2");
    // A second range added to the selection as a click with Ctrl adds one: on D5.
    constexpr std::int32_t CTRL = 8192;
    // The point lies inside D5 with columns 1280 wide and rows 256 high: x = 4140 is 300 into the
    // fourth column, y = 1124 is 100 into the fifth row.
    for (std::int32_t type : { 0, 1 })
        ASSERT_TRUE(doc.mouse(*worker->lock(), type, 3 * 1280 + 300, 4 * 256 + 100, 1, 1, CTRL));
    std::optional<ulvo_lok::sheet::Selection> reading;
    // The click need not show in the selection at once, so it is read again until it has two
    // ranges, for 200 rounds of 10 ms at most.
    for (int wait = 0; wait < 200 && !(reading && reading->ranges == 2); ++wait) {
        auto read = query_selected_range(worker, doc);
        ASSERT_TRUE(read) << read.error().text();
        reading = *read;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->ranges, 2u);
    // Empties the log, so that the empty list expected at the end speaks for query_data_area
    // alone.
    ran();
    auto area = query_data_area(worker, doc, true);
    ASSERT_TRUE(area) << area.error().text();
    // Several ranges are no error: the call succeeds with no value, even though widening was asked
    // for.
    EXPECT_EQ(*area, std::nullopt);
    // No command ran, so the user's selection was not disturbed to find this out.
    EXPECT_EQ(ran(), std::vector<std::string> {});
}

TEST_F(WorkerCalls, SheetReferencesRefuseASheetThatMoved)
{
    // Sheets count from 0, so 2 is the third. The name goes along with the index, which lets the
    // query notice that another sheet has taken that place.
    auto references = query_sheet_references(worker, doc, "Third", 2);
    ASSERT_TRUE(references) << references.error().text();
    EXPECT_EQ(references->name, "Third");
    EXPECT_EQ(references->references.formulas, 0u);

    // The sheet is made current first, since the move is not told by name which sheet it is to act
    // on.
    ASSERT_TRUE(doc.set_part(*worker->lock(), 2));
    ASSERT_TRUE(doc.run_action(*worker->lock(), "sheet.move", { "1", "false", "true" }));
    ivra::testing::take_logs();
    auto moved = query_sheet_references(worker, doc, "Third", 2);
    ASSERT_FALSE(moved);
    // The "stale: " prefix matters beyond this text: on_view_failure looks for it to tell the user
    // that the document changed, not that the engine failed.
    EXPECT_EQ(moved.error().text(), "stale: sheet 2 moved");
}

TEST_F(WorkerCalls, AWrongPasswordLeavesTheSheetProtected)
{
    constexpr char const* PASSWORD = "s3cret-Pw";
    auto argument = *ulvo_lok::sheet::protect_json(PASSWORD, { "selectLocked", "selectUnlocked" });
    auto locked = doc.run_secret_action(*worker->lock(), "sheet.protect", argument);
    // The log is taken only when the assertion fails, since the message is not evaluated
    // otherwise. Emptying it every time would hide these records from the password search at the
    // end.
    ASSERT_TRUE(locked) << locked.error().text() << fmt::format("{}", fmt::join(ivra::testing::take_logs(), "\n"));
    auto wrong = unprotect_sheet(worker, doc, *ulvo_lok::sheet::unprotect_json("not-it"));
    ASSERT_TRUE(wrong) << wrong.error().text();
    // A wrong password is an answer, not a failure: the call succeeds and its value is false.
    EXPECT_FALSE(*wrong);
    auto protection = query_sheet_protection(worker, doc);
    ASSERT_TRUE(protection) << protection.error().text();
    EXPECT_TRUE(protection->is_protected);
    EXPECT_TRUE(protection->password);
    auto right = unprotect_sheet(worker, doc, *ulvo_lok::sheet::unprotect_json(PASSWORD));
    ASSERT_TRUE(right) << right.error().text();
    EXPECT_TRUE(*right);
    EXPECT_FALSE(query_sheet_protection(worker, doc)->is_protected);

    // Gives up the fixture's handle before the last look at the log; nothing after this may use
    // `worker`. No ran() is called in this test, as it would remove records that the search has to
    // see.
    worker.reset();
    for (auto const& record : ivra::testing::take_logs())
        EXPECT_EQ(record.find(PASSWORD), std::string::npos) << record;
}

TEST_F(WorkerCalls, ExportsReplaceTheTargetWholeOrNotAtAll)
{
    struct Case {
        ExportFormat format;
        char const* name;
        std::string expected;
    };
    // The comma in "Nuts, salted" forces quotes in CSV but not in TSV, where the tab separates the
    // fields.
    Case const cases[] {
        // The engine quotes numbers too.
        { ExportFormat::Csv, "out.csv", "Name,Price\nFigs,\"3\"\n\"Nuts, salted\",\"5\"\n" },
        { ExportFormat::Tsv, "out.tsv", "Name\tPrice\nFigs\t\"3\"\nNuts, salted\t\"5\"\n" },
        { ExportFormat::Csv, "Prix d'été 1.csv", "Name,Price\nFigs,\"3\"\n\"Nuts, salted\",\"5\"\n" },
    };
    // Paths as users name them: a space, an accent, a quote.
    auto chosen = scratch / "Mes exports é";
    fs::create_directory(chosen);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = chosen / c.name;
        // The target exists beforehand, so the comparison shows that the old content is replaced,
        // not appended to or kept.
        write_file(target, "old");
        auto exported = export_sheet(worker, doc, target, c.format);
        ASSERT_TRUE(exported) << exported.error().text();
        EXPECT_EQ(read_file(target), c.expected);
    }

    auto pdf = chosen / "Résumé 2.pdf";
    ASSERT_TRUE(export_sheet(worker, doc, pdf, ExportFormat::Pdf));
    // The full list also shows that no export left a helper file or folder beside its target.
    EXPECT_EQ(names_in(chosen), (std::vector<std::string> { "Prix d'été 1.csv", "Résumé 2.pdf", "out.csv", "out.tsv" }));
    // Every sheet's page.
    auto info = run(fmt::format("pdfinfo '{}'", pdf.native()));
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    auto text = run(fmt::format("pdftotext '{}' -", pdf.native()));
    // One text from each sheet: "Nuts, salted" from Data, "x" from Other and "y" from Third.
    for (auto const* shown : { "Nuts, salted", "x", "y" })
        EXPECT_NE(text.find(shown), std::string::npos) << text;

    // A document the worker no longer has: the export fails and the old file stays as it was.
    auto target = scratch / "kept.csv";
    write_file(target, "old bytes");
    ASSERT_TRUE(doc.close(*worker->lock()));
    auto failed = export_sheet(worker, doc, target, ExportFormat::Csv);
    EXPECT_FALSE(failed);
    EXPECT_EQ(read_file(target), "old bytes");
    // No temporary file stays beside the targets.
    for (auto const& entry : fs::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().native().starts_with(".")) << entry.path();
}

// An export that cannot finish leaves the user's old file byte for byte and nothing beside it:
// a folder that turned read-only after it was chosen, and a worker killed while it writes.
TEST_F(WorkerCalls, AnExportThatCannotFinishLeavesTheOldFileAndNothingBesideIt)
{
    // Long enough that the engine is still writing when the kill comes in the second half.
    write_file(scratch / "long.fods", long_sheet(150));
    auto opened = worker->lock()->open(scratch / "long.fods", "");
    ASSERT_TRUE(opened) << opened.error().text();
    auto chosen = scratch / "chosen";
    fs::create_directory(chosen);
    auto target = chosen / "report.pdf";
    std::string const old = "%PDF-1.4 the user's old report";
    write_file(target, old);
    std::vector<std::string> const only_target { "report.pdf" };

    // Root writes into any folder whatever its mode: its export meets a read-only mount of the
    // folder instead, in a mount namespace of the exporting thread's own, gone with the thread.
    base::Result<void> refused = base::Error::other("not run");
    std::string no_mount;
    // A thread is needed because unshare(CLONE_NEWNS) gives a new mount namespace to the calling
    // thread only; the test's own thread keeps seeing the folder as writable.
    std::thread([&] {
        if (::geteuid() == 0) {
            // The order counts. Making all mounts private keeps the next ones from spreading to
            // the outer namespace, the bind turns the folder into a mount of its own, and only a
            // remount can then make that bind read-only, as Linux ignores the flag on the first
            // bind.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(chosen.c_str(), chosen.c_str(), nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, chosen.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                no_mount = std::strerror(errno);
                return;
            }
        } else {
            // Read and execute let the folder be listed and entered, but no file can be created,
            // renamed or removed in it.
            fs::permissions(chosen, fs::perms::owner_read | fs::perms::owner_exec);
        }
        refused = export_sheet(worker, *opened, target, ExportFormat::Pdf);
        // The mode is given back whether or not the export failed, as the second half writes into
        // the same folder.
        if (::geteuid() != 0)
            fs::permissions(chosen, fs::perms::owner_all);
    }).join();
    // Without the right to mount (root in a container that withholds it) that half cannot run.
    if (no_mount.empty()) {
        ASSERT_FALSE(refused);
        // The message tells the two refusals apart: root meets the read-only mount, any other user
        // the folder's mode.
        EXPECT_NE(refused.error().text().find(::geteuid() == 0 ? "Read-only file system" : "Permission denied"), std::string::npos)
            << refused.error().text();
        EXPECT_EQ(read_file(target), old);
        EXPECT_EQ(names_in(chosen), only_target);
    } else {
        std::fprintf(stderr, "no read-only mount (%s): the read-only folder is not tried\n", no_mount.c_str());
    }

    // The kill lands once the engine has begun to write, which takes it several hundred
    // milliseconds for these pages.
    auto engine_writes = [&] {
        std::error_code ignored;
        for (auto const& entry : fs::directory_iterator(chosen, ignored))
            if (entry.is_directory(ignored) && !fs::is_empty(entry.path(), ignored))
                return true;
        return false;
    };
    // Read before the export starts, since the exporting thread may hold the worker lock from then
    // on.
    auto pid = worker->lock()->worker_pid();
    base::Result<void> killed = base::Error::other("not run");
    // The export blocks its caller, so it runs on a thread of its own while this one watches the
    // folder and sends the kill.
    std::thread exporting([&] { killed = export_sheet(worker, *opened, target, ExportFormat::Pdf); });
    // Up to 5000 looks 2 ms apart, about ten seconds; the short step keeps the kill close to the
    // first write.
    for (int wait = 0; wait < 5000 && !engine_writes(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(engine_writes()) << "the engine wrote nothing";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // `killed` is written by the other thread and may be read only after the join.
    exporting.join();
    EXPECT_FALSE(killed);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(chosen), only_target);
}

TEST_F(WorkerCalls, PrintingWritesANewFileInTheWorkFolderEachTime)
{
    // Typed right before the print, the entry still open in its cell for the second.
    go_to("D1");
    // The first text is entered with the key below; the second is left without it, so its cell is
    // still being edited when the first print runs.
    for (auto const& [typed, entered] : { std::pair("Entered 41", true), std::pair("Still typing 42", false) }) {
        ASSERT_TRUE(doc.text_input(*worker->lock(), ulvo_lok::client::TextInputType::Text, typed));
        ASSERT_TRUE(doc.text_input(*worker->lock(), ulvo_lok::client::TextInputType::End, ""));
        if (entered) {
            ASSERT_TRUE(doc.key(*worker->lock(), 13, 1280));
        }
    }
    auto first = print_to_pdf(worker, doc, work);
    ASSERT_TRUE(first) << first.error().text();
    auto second = print_to_pdf(worker, doc, work);
    ASSERT_TRUE(second) << second.error().text();
    // The second print must not overwrite the first file, which may still be in use.
    EXPECT_NE(*first, *second);
    for (auto const& file : { *first, *second }) {
        EXPECT_EQ(file.parent_path(), work);
        EXPECT_TRUE(file.filename().native().starts_with("print-"));
        EXPECT_EQ(read_file(file).substr(0, 5), "%PDF-");
        // The error stream is joined to the output, so that the failure message shows the
        // complaints of qpdf as well.
        auto check = run(fmt::format("qpdf --check '{}' 2>&1", file.native()));
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        auto text = run(fmt::format("pdftotext '{}' -", file.native()));
        for (auto const* shown : { "Nuts, salted", "Entered 41", "Still typing 42" })
            EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    }
}

TEST_F(WorkerCalls, ASaveGivesTheFileAndTheUndoList)
{
    // Gives the undo list an entry to report; the search for "Input" below relies on it.
    ASSERT_TRUE(doc.run_action(*worker->lock(), "cell.enter", { "typed" }));
    auto saved = save_through_engine(worker, doc, work, "ods");
    ASSERT_TRUE(saved) << saved.error().text();
    // An .ods file is a ZIP archive and starts with these four bytes.
    EXPECT_EQ(saved->bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    // The bytes handed back are those of save.ods, which the call leaves in the work folder.
    EXPECT_EQ(saved->bytes, read_file(work / "save.ods"));
    EXPECT_NE(saved->undo.find("\"actions\""), std::string::npos) << saved->undo;
    EXPECT_NE(saved->undo.find("Input"), std::string::npos) << saved->undo;
}

TEST_F(WorkerCalls, ARecoveryPointIsSealedAndItsCopyRemoved)
{
    std::array<std::uint8_t, 32> key {};
    key.fill(7);
    auto store = scratch / "store";
    auto written = write_recovery_point(worker, doc, { work, "ods", store, true, ulvo_platform::AppKind::UlvoTable, key });
    ASSERT_TRUE(written) << written.error().text();
    // Unlike a plain save, a recovery point leaves nothing in the work folder: only the store
    // keeps the document.
    EXPECT_TRUE(fs::is_empty(work));

    ulvo_files::recovery::Store reader(store, key);
    auto points = reader.points();
    ASSERT_TRUE(points) << points.error().text();
    ASSERT_EQ(points->size(), 1u);
    EXPECT_TRUE(points->front().sealed);
    auto restored = scratch / "restored.ods";
    ASSERT_TRUE(reader.restore(points->front(), restored));
    // Restoring with the same key yields a readable ZIP again, so the sealing can be undone.
    EXPECT_EQ(read_file(restored).substr(0, 4), std::string("PK\x03\x04", 4));

    // The copy cannot be made: no point.
    auto failed = write_recovery_point(worker, doc, { scratch / "book.fods", "ods", store, true, ulvo_platform::AppKind::UlvoTable, key });
    // The work folder given here is book.fods, a regular file, so no copy can be created inside
    // it.
    EXPECT_FALSE(failed);
    EXPECT_EQ(reader.points()->size(), 1u);
}

TEST_F(WorkerCalls, TheReadersGetTheirQueries)
{
    // "A1" reads as a cell address, which is the reason the check reports; the book defines no
    // names, so the list is empty.
    auto names = query_name_check(worker, doc, "A1");
    ASSERT_TRUE(names) << names.error().text();
    EXPECT_EQ(names->check, ulvo_lok::sheet::NameCheck::Address);
    EXPECT_TRUE(names->names.empty());
    auto logs = ivra::testing::take_logs();
    // Compares the whole record, so a change to its level, target or wording fails here.
    EXPECT_TRUE(std::ranges::any_of(logs, [](auto const& record) { return record == "DEBUG ulvo_office::lok: office: the name check holds the worker lock"; }));
    auto layout = query_print_layout(worker, doc);
    ASSERT_TRUE(layout) << layout.error().text();
    auto states = query_command_states(worker, doc, { ".uno:Copy", ".uno:NoSuchCommand" });
    ASSERT_TRUE(states) << states.error().text();
    EXPECT_TRUE(states->is_enabled(".uno:Copy"));
    EXPECT_FALSE(states->is_enabled(".uno:NoSuchCommand"));
    // The first two filled cells of the selection, in the engine's order (column by column), and
    // no more, however large it is.
    struct Contents {
        char const* selection;
        char const* text;
    };
    // A1:B2 shows the order: A1 and A2 come before B1, giving "Name" and "Figs", not "Name" and
    // "Price". B1:B1048576 stops at two cells although "5" follows, and a selection without
    // content gives an empty text, not an error.
    for (auto const& c : { Contents { "A1:B2", "Name\tFigs" }, Contents { "B1:B1048576", "Price\t3" }, Contents { "A3:A9", "Nuts, salted" }, Contents { "D4:F9", "" } }) {
        go_to(c.selection);
        auto contents = query_cell_contents(worker, doc);
        ASSERT_TRUE(contents) << contents.error().text();
        EXPECT_EQ(*contents, c.text) << c.selection;
    }
    auto validation = query_validation(worker, doc);
    ASSERT_TRUE(validation) << validation.error().text();
    auto charts = query_charts_and_pivots(worker, doc, ChartOrPivot::Kind::MakeChart);
    ASSERT_TRUE(charts) << charts.error().text();
    // The book holds no chart, so the query succeeds with none.
    EXPECT_FALSE(charts->chart);
}

}
}

namespace ulvo_office {
namespace {

// A document the engine's own office stored under a password.
TEST_F(WorkerCalls, APasswordDocumentIsSavedUnderItsPassword)
{
    auto source = scratch / "plain.fods";
    base::testing::write_file(source, BOOK);
    auto locked = scratch / "locked.ods";
    // Both output streams of the script are discarded and "made" is printed only if it succeeds,
    // so the output is exactly that word and a line end.
    auto made = run(fmt::format("/usr/bin/python3 '{}/lok/tests/headless_office.py' encrypt '{}' '{}' '{}' secret >/dev/null 2>&1 && echo made", ULVO_SOURCE_DIR,
        (scratch / "office").native(), source.native(), locked.native()));
    ASSERT_EQ(made, "made\n");
    auto opened = worker->lock()->open(locked, "secret");
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(opened->run_action(*worker->lock(), "cell.enter", { "typed" }));

    auto saved = save_through_engine(worker, *opened, work, "ods");
    ASSERT_TRUE(saved) << saved.error().text();
    auto copy = scratch / "saved.ods";
    // The saved bytes go to a separate file, so the password is tried on what the call returned.
    write_file(copy, saved->bytes);
    auto without = worker->lock()->open(copy, "");
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().text(), "the document needs its password");
    auto with = worker->lock()->open(copy, "secret");
    ASSERT_TRUE(with) << with.error().text();

    // A recovery copy keeps it too.
    auto store = scratch / "store";
    ASSERT_TRUE(write_recovery_point(worker, *opened, { work, "ods", store, false, ulvo_platform::AppKind::UlvoTable }));
    // This point was written without a key, so the store is read without one; the document's own
    // password is what protects the copy.
    ulvo_files::recovery::Store reader(store, std::nullopt);
    auto points = reader.points();
    ASSERT_TRUE(points && points->size() == 1);
    auto restored = scratch / "restored.ods";
    ASSERT_TRUE(reader.restore(points->front(), restored));
    EXPECT_FALSE(worker->lock()->open(restored, ""));

    // An .xlsx needs keys of its own, which the data an ODF load left does not hold: refused,
    // and nothing is written in the clear.
    auto as_xlsx = save_through_engine(worker, *opened, work, "xlsx");
    ASSERT_FALSE(as_xlsx);
    EXPECT_EQ(as_xlsx.error().text(), "the document's password protection cannot be kept; nothing was written");
    // The refusal must come before any output: a file here would hold the content without its
    // password.
    EXPECT_FALSE(fs::exists(work / "save.xlsx"));

    // A flat file cannot hold it: nothing is written.
    fs::remove(work / "save.ods");
    auto flat = save_through_engine(worker, *opened, work, "fods");
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().text(), "the document's password protection cannot be kept; nothing was written");
    EXPECT_FALSE(fs::exists(work / "save.fods"));
}

}
}
