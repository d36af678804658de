/*
 * Runs the opening step against real engine workers and checks what it reports, what it does with
 * passwords and macros, and how it treats locks left beside a document. The suite converts one
 * book into several formats once; each test then copies what it needs into a folder of its own and
 * starts its own worker there. Cell contents are checked by saving the document as CSV and reading
 * that file back.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "lok/client/view_ops.h"
#include "office/lok/engine.h"
#include "office/open/engine_step.h"
#include "office/open/stale_lock.h"

namespace ulvo_office::open {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;
using ulvo_lok::client::LokDoc;
using ulvo_lok::client::SharedClient;

constexpr std::int32_t KEY_RETURN = 1280;
constexpr std::string_view MACRO_EXTENSIONS[] = { "xlsm", "xltm" };
files::DocumentProfile const PROFILE { {}, {}, std::span<std::string_view const>(MACRO_EXTENSIONS) };

// Gives the command's output with its error stream mixed in. The exit status is not looked at, so
// callers check that the expected file exists and use the output as the failure's message.
std::string run(std::string const& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

fs::path fixture(std::string_view name) { return fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures" / name; }

// Matches the end of a record, so whatever stands before the message in it does not matter.
bool logged(std::string const& text)
{
    for (auto const& record : ivra::testing::take_logs())
        if (record.ends_with(text))
            return true;
    return false;
}

// Files made once for the suite by the engine's own office: the two-sheet book in each format
// the window opens, and a password-protected one.
class EngineOpen : public ::testing::Test {
protected:
    // The office gets a profile inside the suite's folder, apart from the user's own. A file that
    // was not made is recorded as a failure without stopping the setup, so one run names every
    // missing format. The password given here has to match the one the password test opens the
    // file with.
    static void SetUpTestSuite()
    {
        s_files = new TempDir;
        auto profile = *s_files / "office";
        fs::copy_file(fixture("two-sheets.fods"), *s_files / "two-sheets.fods");
        for (auto format : { "xlsx", "ods", "xls" }) {
            auto out = run(fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --convert-to {} --outdir '{}' '{}'",
                profile.native(), format, s_files->path().native(), (*s_files / "two-sheets.fods").native()));
            if (!fs::exists(*s_files / fmt::format("two-sheets.{}", format)))
                ADD_FAILURE() << "no ." << format << ": " << out;
        }
        auto out = run(fmt::format("/usr/bin/python3 '{}' encrypt '{}' '{}' '{}' 'kumquat'",
            (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").native(), (*s_files / "encrypting").native(),
            (*s_files / "two-sheets.fods").native(), (*s_files / "locked.ods").native()));
        if (!fs::exists(*s_files / "locked.ods"))
            ADD_FAILURE() << "no password file: " << out;
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ivra::testing::capture_logs());
        worker = start("a");
    }

    // The layout worker/<name>/profile matters: profiles_folder gives the same scratch/worker for
    // "a" and "b", so the two count as runs of one program. A failed start is recorded and gives
    // null.
    SharedClient start(std::string const& name)
    {
        auto spawned = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "worker" / name / "profile");
        EXPECT_TRUE(spawned) << spawned.error().text();
        return spawned ? *spawned : nullptr;
    }

    // A copy of a suite file in this test's folder, so that locks of one test meet no other.
    fs::path copy(std::string_view name)
    {
        auto to = scratch / std::string(name);
        fs::copy_file(*s_files / std::string(name), to);
        return to;
    }

    // Each call writes a new numbered file, so a second call in the same test cannot read the
    // first one's result. The worker lock is held just for the save and is free again when the
    // file is read.
    std::string cells(LokDoc const& doc)
    {
        auto out = scratch / fmt::format("cells-{}.csv", ++csv);
        auto saved = doc.save_csv(*worker->lock(), out, ',');
        EXPECT_TRUE(saved) << saved.error().text();
        return read_file(out);
    }

    // One hold of the worker lock covers the text, its end and the Return key, so no other
    // holder's call comes between them.
    void enter(LokDoc const& doc, std::string_view text)
    {
        auto held = worker->lock();
        ASSERT_TRUE(doc.text_input(*held, ulvo_lok::client::TextInputType::Text, text));
        ASSERT_TRUE(doc.text_input(*held, ulvo_lok::client::TextInputType::End, ""));
        ASSERT_TRUE(doc.key(*held, 13, KEY_RETURN));
    }

    static inline TempDir* s_files = nullptr;
    // The order of the members matters: the data folder is built from scratch, and both variables
    // are set before SetUp starts a worker. Destruction runs backwards, so the worker handle goes
    // first and the folder last.
    TempDir scratch;
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    SharedClient worker;
    int csv { 0 };
};

TEST_F(EngineOpen, EachFormatOpensWithItsSizePagesAndUndoState)
{
    for (auto name : { "two-sheets.xlsx", "two-sheets.ods", "two-sheets.xls", "two-sheets.fods" }) {
        SCOPED_TRACE(name);
        OpenSource source { OpenSource::File { copy(name), {}, 1 } };
        auto opened = engine_open(worker, PROFILE, source);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(opened->doc.kind, ulvo_lok::client::DocumentKind::Spreadsheet);
        EXPECT_GT(opened->info.size.height, 0u);
        EXPECT_GT(opened->info.size.width, 0u);
        EXPECT_NE(opened->undo.find("actions"), std::string::npos) << opened->undo;
        EXPECT_FALSE(opened->macros);
        EXPECT_FALSE(opened->read_only);
        EXPECT_TRUE(opened->doc.close(*worker->lock()));
    }
}

// The three rounds open the same file. No password and a wrong one must end in the same error,
// kind and text alike. The source is built anew each round because the step wipes its password,
// which is checked before the outcome, so it holds for refusals too.
TEST_F(EngineOpen, APasswordFileIsRefusedWithoutItsPasswordAndOpensWithIt)
{
    auto locked = copy("locked.ods");
    struct Case {
        char const* password;
        bool opens;
    };
    for (auto [password, opens] : { Case { "", false }, Case { "plum", false }, Case { "kumquat", true } }) {
        SCOPED_TRACE(password);
        OpenSource source { OpenSource::File { locked, Password(password), 1 } };
        auto opened = engine_open(worker, PROFILE, source);
        EXPECT_TRUE(std::get<OpenSource::File>(source.kind).password.empty()) << "the password is wiped once sent";
        if (!opens) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind(), base::ErrorKind::PermissionDenied);
            EXPECT_EQ(opened.error().text(), "the document needs its password");
            continue;
        }
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_GT(opened->info.size.height, 0u);
    }
}

TEST_F(EngineOpen, AFileWithALoadMacroHasMacrosAndTheMacroNeverRan)
{
    fs::copy_file(fixture("on-load-macro.fods"), scratch / "macro.fods");
    OpenSource source { OpenSource::File { scratch / "macro.fods", {}, 1 } };
    auto opened = engine_open(worker, PROFILE, source);
    ASSERT_TRUE(opened) << opened.error().text();
    // The flag alone would not show that the macro stayed idle. A value in B1 would add a second
    // field to the first line, so the exact text proves that the cell is empty.
    EXPECT_TRUE(opened->macros);
    // The macro would write "ran" into B1.
    EXPECT_EQ(cells(opened->doc), "hi\n");
}

// Two workers follow each other on one book. The first is killed, so it cannot clean up, and its
// lock has to be there, naming its profile, before the second opens the file. Without that check
// the test could pass with no lock to remove.
TEST_F(EngineOpen, AKilledWorkersLockIsRemovedBeforeTheNextOpenAndTypingLands)
{
    auto book = copy("two-sheets.ods");
    {
        OpenSource first { OpenSource::File { book, {}, 1 } };
        ASSERT_TRUE(engine_open(worker, PROFILE, first));
    }
    auto lock = engine_lock_path(book);
    ASSERT_TRUE(fs::exists(lock));
    auto pid = worker->lock()->worker_pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Waits up to 500 times 10 ms, about five seconds, for the worker's end to be noticed, and
    // takes the lock anew for each look.
    for (int wait = 0; wait < 500 && !worker->lock()->exit_text(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    worker.reset();
    auto left = read_engine_lock(book);
    ASSERT_TRUE(left && *left) << "a killed engine leaves its lock";
    ASSERT_TRUE((*left)->user_installation);
    // Finding the prefix at position 0 means the path starts with the first worker's folder.
    EXPECT_EQ((*left)->user_installation->lexically_normal().native().rfind((scratch / "worker/a").native(), 0), 0u)
        << (*left)->user_installation->native();

    worker = start("b");
    ivra::testing::take_logs();
    OpenSource again { OpenSource::File { book, {}, 1 } };
    auto opened = engine_open(worker, PROFILE, again);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(logged(fmt::format("office: a stale engine lock of {} removed", book.string())));
    EXPECT_FALSE(opened->read_only);
    enter(opened->doc, "7");
    auto typed = cells(opened->doc);
    EXPECT_TRUE(typed.starts_with("\"7\"")) << typed;
    auto now = read_engine_lock(book);
    // The lock beside the book has to be a new one: the old lock gone and none in its place would
    // fail here.
    ASSERT_TRUE(now && *now);
    EXPECT_EQ((*now)->user_installation->lexically_normal().native().rfind((scratch / "worker/b").native(), 0), 0u)
        << "the lock is the new engine's";
}

TEST_F(EngineOpen, AnotherProgramsLockStaysAndItsDocumentIsReadOnly)
{
    auto book = copy("two-sheets.ods");
    auto lock = engine_lock_path(book);
    // Five fields, the first of them empty. The fifth names a profile outside scratch/worker, so
    // the lock does not count as one of this program's, and its bytes must be the same after the
    // opening.
    std::string theirs = ",alice,desk,29.12.2026 01:00,file:///home/alice/.config/libreoffice/4;";
    write_file(lock, theirs);
    OpenSource source { OpenSource::File { book, {}, 1 } };
    auto opened = engine_open(worker, PROFILE, source);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(opened->read_only);
    EXPECT_EQ(read_file(lock), theirs);
    // Taken before the typing, so the comparison shows that the edit had no effect, whatever the
    // book holds.
    auto before = cells(opened->doc);
    enter(opened->doc, "7");
    EXPECT_EQ(cells(opened->doc), before) << "the engine takes no edit of a locked file";
}

}
}
