/*
 * Makes one small spreadsheet, has a worker process save it as ods, xlsx and xls, and then edits
 * and saves each of the four files, the fods source included. An edit goes through the worker's
 * document, the save yields bytes, and the file's session writes those bytes over the path. At the
 * end a single soffice run turns all four files into CSV, so the result is judged by a separate
 * program run and not by the worker that wrote it. The order matters: the source is closed before
 * it is renamed, and the worker is shut down before soffice starts.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "files/save/flow.h"
#include "framework/app/tests/log_capture.h"
#include "office/files/work_folders.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"

// A save as the window's chain makes it, against the real engine and real files: the engine's
// bytes of the edited document, written over the file by its session, read back by the engine's
// own office as CSV.
namespace ulvo_office {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;

// Three rows fill A1 to B3, so A4 is the first free row and typing there overwrites nothing. The
// comma in "Nuts, salted" makes the CSV quote that cell, which shows that it stayed one cell.
constexpr std::string_view BOOK = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Data">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Figs</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Nuts, salted</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

// Gives back what the command printed on standard output. The exit status is dropped with pclose,
// so a caller that needs it has the shell print it. When popen fails the result is empty, which
// matches no expected output.
std::string run(std::string const& command)
{
    std::string out;
    // pclose as the deleter closes the pipe on the way out and waits for the command to end; a
    // null pipe is never passed to it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    // fread gives 0 at the end of the output and on a read error, and either ends the loop. A
    // short last block is appended with its true length n.
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

// Each format the window saves in place: open, type into A4, save; the file holds the edit and
// every other cell as before, was renamed into place with its mode, and left no temporary file.
TEST(SaveThroughTheEngine, EachOwnFormatKeepsTheEditAndEveryOtherCell)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    TempDir scratch;
    // Both variables are set before the worker is started, so they are in place whichever process
    // reads them.
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    auto spawned = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profile");
    ASSERT_TRUE(spawned) << spawned.error().text();
    auto worker = *spawned;
    auto folder = scratch / "files";
    fs::create_directories(folder);
    write_file(folder / "source.fods", BOOK);
    {
        auto source = worker->lock()->open(folder / "source.fods", "");
        ASSERT_TRUE(source) << source.error().text();
        // Three formats only: the fods file needs no conversion, as the source already is one.
        for (auto format : { "ods", "xlsx", "xls" })
            ASSERT_TRUE(source->save_to(*worker->lock(), folder / fmt::format("book_{}.{}", format, format), format)) << format;
        ASSERT_TRUE(source->close(*worker->lock()));
    }
    // The source itself becomes the fourth file, so the fods pass starts from the text above and
    // not from bytes the engine wrote.
    fs::rename(folder / "source.fods", folder / "book_fods.fods");
    std::vector<std::string> files;
    for (auto format : { "ods", "xlsx", "xls", "fods" }) {
        auto path = folder / fmt::format("book_{}.{}", format, format);
        ::chmod(path.c_str(), 0640);
        // The mode was changed first, so the session opens a file that already has 0640. Under the
        // common umask 022 a newly made file would get 0644, so a save that lost the mode would
        // show.
        auto session = ulvo_files::session::Session::open(path);
        ASSERT_TRUE(session) << session.error().text();
        auto doc = worker->lock()->open(path, "");
        ASSERT_TRUE(doc) << format << ": " << doc.error().text();
        ASSERT_TRUE(doc->run_action(*worker->lock(), "cell.goto", { "A4" })) << format;
        ASSERT_TRUE(doc->run_action(*worker->lock(), "cell.enter", { "edited" })) << format;
        // files grows by one at the end of a pass, so the number handed in is 0 for ods and 3 for
        // fods, and no two passes share one.
        auto work = files::doc_work_dir(scratch / "work", files.size());
        ASSERT_TRUE(work) << work.error().text();
        // The outcome carries the document as bytes; putting them in the file is left to the three
        // save calls that follow.
        auto saved = save_through_engine(worker, *doc, *work, format);
        ASSERT_TRUE(saved) << format << ": " << saved.error().text();
        auto begun = ulvo_files::save::begin_write(*session, ulvo_files::save::SaveKind::OwnFile);
        // Stops the test before std::get, which would throw on any other alternative.
        ASSERT_TRUE(std::holds_alternative<ulvo_files::save::Begun>(begun)) << format;
        auto const& started = std::get<ulvo_files::save::Begun>(begun);
        // write_begun is an argument here, so the bytes are written before finish_write runs and
        // judges the result.
        auto outcome = ulvo_files::save::finish_write(*session, started, ulvo_files::save::write_begun(started, saved->bytes));
        ASSERT_TRUE(std::holds_alternative<ulvo_files::save::Saved>(outcome)) << format;
        EXPECT_EQ(read_file(path), saved->bytes) << format;
        // perms::all keeps the nine read, write and execute bits; set-id and sticky bits are left
        // out of the comparison.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640)) << format;
        ASSERT_TRUE(doc->close(*worker->lock())) << format;
        files.push_back(path.native());
    }
    // Searches for "tmp" inside the extension, so one with a suffix such as ".tmp12" is caught as
    // well.
    for (auto const& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension().native().find("tmp"), std::string::npos) << entry.path();
    (void)worker->lock()->shutdown();

    // One run of the engine's own office for all four.
    auto out = scratch / "csv";
    // The separate UserInstallation keeps this run away from the user's own LibreOffice profile.
    // Office output is thrown away, so the exit status from echo is all that run returns; a failed
    // cd shows up there too. Joining with "' '" inside an outer pair of quotes gives each path its
    // own quotes.
    auto converted = run(fmt::format("cd '{}' && /usr/lib/libreoffice/program/soffice --headless --norestore -env:UserInstallation=file://{} --convert-to csv --outdir '{}' {} "
                                     ">/dev/null 2>&1; echo $?",
        folder.native(), (scratch / "office").native(), out.native(), fmt::format("'{}'", fmt::join(files, "' '"))));
    EXPECT_EQ(converted, "0\n");
    // The sheet is two columns wide and B4 is empty, hence the bare comma after "edited".
    for (auto format : { "ods", "xlsx", "xls", "fods" })
        EXPECT_EQ(read_file(out / fmt::format("book_{}.csv", format)), "Name,Price\nFigs,3\n\"Nuts, salted\",5\nedited,\n") << format;
}

}
}
