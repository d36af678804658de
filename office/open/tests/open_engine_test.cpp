/*
 * Takes files through open_path, start_open and open_launch_files and checks what they leave
 * behind: tabs, password prompts, notices, log lines, registry entries and work folders. The suite
 * converts one two-sheet source into the other formats and an encrypted copy once; a test then
 * copies what it needs into its own scratch folder. An opening finishes in the background, so a
 * test starts it inside an update through in_book and calls settle before it looks at the outcome.
 * settle also gathers the captured log lines into records, which logged searches. Closing a prompt
 * needs the window as well, which in_window supplies.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/feedback/toast.h"
#include "components/forms/text/text_input.h"
#include "components/i18n/builtin.h"
#include "components/theme/theme.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "office/files/work_folders.h"
#include "office/lok/engine.h"
#include "office/open/open.h"
#include "office/open/stale_lock.h"
#include "office/save/save.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

// Opening into tabs on a headless App with the real engine: a window of the test's own in place
// of the spreadsheet window, a real root whose notices the tests read, and one worker per test.
namespace ulvo_office::open {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;
using ulvo_ivra_component::feedback::toast::Toaster;
using ulvo_ui::shell::root::Root;

// Tests compare against these texts after filling, so a change here must be made there too:
// "Untitled {n}" is expected as "Untitled 1", and "{name} is open read-only" as "two-sheets.ods is
// open read-only".
ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "office.untitled", "Untitled {n}" },
    { "office.error.open", "{name} did not open: {error}" },
    { "office.error.panel", "The file panel failed: {error}" },
    { "office.read_only", "{name} is open read-only" },
    { "office.locked.empty", "Type the password." },
    { "office.error.engine", "The engine refused: {error}" },
    { "office.error.engine.none", "The engine gave no reason." },
    { "office.error.changed", "The document changed meanwhile; try again" },
};

fs::path fixture(std::string_view name) { return fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures" / name; }

// Runs a shell command and returns its output, with stderr merged in so a failure message can be
// shown. The exit status is not passed on; callers look for the file the command should have made.
// If the pipe can't be opened the result is empty.
std::string run(std::string const& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    // fread gives 0 at the end of the output, which ends the loop. The buffer has no terminator,
    // so exactly n bytes are appended.
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

// The window as the shell sees it; a new document is a copy of the two-sheet book in a work folder
// of its own, as the spreadsheet window makes one from its template.
struct Book {
    Office office;
    std::vector<fs::path> opened_files;

    void on_engine_state(std::uint64_t, ivra::Entity<LokView> const&, ivra::Context<Book>&) { }
    std::optional<fs::path> default_save_folder(Tab const&) const { return std::nullopt; }
    void open_file(fs::path path, ivra::Context<Book>& cx)
    {
        // The path is copied into the list here, before the next line moves it away.
        opened_files.push_back(path);
        open_path(*this, std::move(path), {}, cx);
    }
    void new_document(ivra::Context<Book>& cx)
    {
        // The id comes first because the work folder is made for it, and start_open must get the
        // same id: a test expects the folder of tab 3 to be doc-3.
        auto id = office.take_tab_id();
        auto folder = files::doc_work_dir(office.work_root, id);
        if (!folder)
            base::fatal("a work folder");
        fs::copy_file(fixture("two-sheets.fods"), *folder / "blank.fods");
        start_open(*this, id, OpenSource { OpenSource::Copy { *folder / "blank.fods" } }, cx);
    }
};
// Fails the build here, rather than deep inside a template, when Book no longer has what the
// opening code asks of a window.
static_assert(OpensFiles<Book>);

struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// Files that are slow to make are shared by the suite through s_files; the worker, App, office,
// work root and log records are new for each test. Tests must therefore copy a shared file before
// opening it, or a lock or change would show up in the next test.
class Opening : public ::testing::Test {
protected:
    // Runs once before the first test. A conversion that gives no file is reported with the
    // command's output but does not stop the loop, so one run shows every format that failed.
    static void SetUpTestSuite()
    {
        s_files = new TempDir;
        auto source = *s_files / "two-sheets.fods";
        fs::copy_file(fixture("two-sheets.fods"), source);
        for (auto format : { "xlsx", "ods", "xls" }) {
            // A user installation inside the temporary folder keeps this office apart from one
            // already running under the user's own profile, which would otherwise be handed the
            // request.
            auto out = run(fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --convert-to {} --outdir '{}' '{}'",
                (*s_files / "office").native(), format, s_files->path().native(), source.native()));
            if (!fs::exists(*s_files / fmt::format("two-sheets.{}", format)))
                ADD_FAILURE() << "no ." << format << ": " << out;
        }
        // The prompt test types this same password and then searches the log for it, so the word
        // must stay the same in both places.
        auto out = run(fmt::format("/usr/bin/python3 '{}' encrypt '{}' '{}' '{}' 'kumquat'",
            (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").native(), (*s_files / "encrypting").native(), source.native(),
            (*s_files / "locked.ods").native()));
        if (!fs::exists(*s_files / "locked.ods"))
            ADD_FAILURE() << "no password file: " << out;
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }

    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        // Each layer returns decltype(auto) so that a reference from work stays a reference. With
        // plain auto the office accessor below would try to hand back a copy instead of the live
        // object.
        return app.update([&](ivra::App& a) -> decltype(auto) { return a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) -> decltype(auto) { return work(b, cx); }); });
    }
    // Inside the window's update with the window itself, as a delivery has it.
    template<typename F>
    void in_window(F&& work)
    {
        // Whatever work returns is dropped, unlike in in_book, so a result has to leave through a
        // capture.
        app.update([&](ivra::App& a) {
            (void)a.update_window(window, [&](ivra::Window& shown, ivra::App& in) { in.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) { work(b, shown, cx); }); });
        });
    }
    Office& office()
    {
        // The reference outlives the update and shows the live office, so a later call sees what
        // background steps changed. Pointers into its tabs or dialog hold only until those are
        // replaced.
        return in_book([](Book& b, auto&) -> Office& { return b.office; });
    }
    // Until no opening is pending and every background step has come back.
    void settle(std::size_t tabs)
    {
        // The limit ends the wait when an opening hangs, and the expectation at the end then
        // reports it. Too few tabs also run into the limit but are not reported here, which is why
        // tests check the count themselves. With tabs at 0 only the pending openings matter, as
        // for a file expected to fail or to ask for a password.
        auto limit = std::chrono::steady_clock::now() + 60s;
        app.dispatcher->run_until([&] {
            records_keep();
            return (office().pending_opens.empty() && office().tabs.size() >= tabs) || std::chrono::steady_clock::now() > limit;
        });
        // The condition can hold while other steps are still queued, so these run to their end
        // before the last log lines are gathered.
        app.dispatcher->run_until_parked();
        records_keep();
        EXPECT_TRUE(office().pending_opens.empty()) << "an opening never finished";
    }
    void records_keep()
    {
        // Taking the lines empties the capture, so they are kept in records. Counts made from them
        // cover the whole test up to now, not just the last opening.
        for (auto& record : ivra::testing::take_logs())
            records.push_back(std::move(record));
    }
    std::size_t logged(std::string_view part)
    {
        // Lines are gathered first so that the newest count too. A line holding the text twice
        // still counts once.
        records_keep();
        return std::size_t(std::ranges::count_if(records, [&](auto const& line) { return line.find(part) != std::string::npos; }));
    }
    std::vector<std::string> notices()
    {
        auto const& state = app.update([&](ivra::App& a) -> Toaster const& { return a.read(*toaster); });
        std::vector<std::string> shown;
        for (auto const& entry : state.entries)
            shown.push_back(entry.toast.message.to_string());
        return shown;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (auto const& tab : office().tabs)
            out.push_back(tab.name.to_string());
        return out;
    }
    // Puts a shared file into the test's scratch folder, under its own name unless another is
    // given. copy_file throws when the target exists, so a second copy of the same file in one
    // test needs a new name, as "other.ods" does.
    fs::path copy(std::string_view name, std::string_view as = {})
    {
        auto to = scratch / std::string(as.empty() ? name : as);
        fs::copy_file(*s_files / std::string(name), to);
        return to;
    }
    // The default empty password stands for none given: a prompt that follows has tried set to
    // false.
    void open(fs::path path, Password password = {})
    {
        in_book([&](Book& b, auto& cx) { open_path(b, std::move(path), std::move(password), cx); });
    }
    std::vector<std::string> doc_folders()
    {
        std::vector<std::string> out;
        for (auto const& entry : fs::directory_iterator(work_root))
            out.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no set order, so they are sorted to keep results
        // and messages stable.
        std::ranges::sort(out);
        return out;
    }

    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so tests may rely on the worker,
        // the work root and the entities below being there.
        ASSERT_TRUE(ivra::testing::capture_logs());
        auto spawned = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profiles" / "now" / "profile");
        ASSERT_TRUE(spawned) << spawned.error().text();
        auto root_folder = files::fresh_work_root(scratch / "app");
        ASSERT_TRUE(root_folder) << root_folder.error().text();
        work_root = *root_folder;
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
            // More notices than the stack shows push the oldest out, which reads the theme.
            ulvo_ivra_component::theme::Theme::init(a);
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            if (!opened)
                base::fatal("a headless window opens");
            window = opened->id();
            // The toaster is made before the root because the root is built with it; the fixture
            // keeps its own handle, through which notices reads the same entries.
            toaster = a.new_entity<Toaster>([](auto&) { return Toaster {}; });
            root = a.new_entity<Root>([&](auto&) { return Root { .recent = {}, .focus = a.new_focus_handle(), .last_command = {}, .toaster = *toaster, .commands = {}, .page = {} }; });
            book = a.new_entity<Book>([&](auto&) { return Book { Office::create(*spawned, work_root, a), {} }; });
        });
        in_book([&](Book& b, auto&) {
            // The office gets a downgraded handle to the root, while the fixture's member holds
            // the full one for the length of the test.
            b.office.root = root->downgrade();
            b.office.window = window;
        });
        // Lines logged during the setup are thrown away, so that a test's counts start from
        // nothing.
        ivra::testing::take_logs();
    }

    static inline TempDir* s_files = nullptr;
    // Members are destroyed in reverse order, so this order matters: the entity handles go before
    // the App, the App before the environment is restored, and the scratch folder last. scratch
    // must also stand before data, whose value is built from it.
    TempDir scratch;
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    ivra::testing::AppFixture app { 4 };
    fs::path work_root;
    std::optional<ivra::Entity<Toaster>> toaster;
    std::optional<ivra::Entity<Root>> root;
    std::optional<ivra::Entity<Book>> book;
    ivra::WindowId window;
    std::vector<std::string> records;
};

TEST_F(Opening, EachFormatOpensAsATabInTheOrderTheFilesCame)
{
    std::vector<fs::path> files;
    for (auto name : { "two-sheets.xlsx", "two-sheets.ods", "two-sheets.xls" })
        files.push_back(copy(name));
    files.push_back(scratch / "two-sheets.fods");
    fs::copy_file(fixture("two-sheets.fods"), files.back());
    // All four files go in within one update, so no opening can finish before the count of 4 is
    // checked.
    in_book([&](Book& b, auto& cx) { open_launch_files(b, files, cx); });
    EXPECT_EQ(office().pending_opens.size(), 4u);
    settle(4);
    ASSERT_EQ(office().tabs.size(), 4u) << fmt::format("{}", fmt::join(notices(), " | "));
    // The strip's order is the order of the "opened" lines, the openings' finishing order, which
    // is the order the files came in, whatever order the worker lock serves its waiters in.
    std::vector<std::string> finished;
    // "ulvo-table: opened " is 19 characters long, so the name starts at at + 19 and ends before "
    // as tab". A line ending in "opened two-sheets.ods as tab 2" gives "two-sheets.ods".
    for (auto const& record : records)
        if (auto at = record.find("ulvo-table: opened "); at != std::string::npos)
            finished.push_back(record.substr(at + 19, record.find(" as tab") - at - 19));
    EXPECT_EQ(finished, names());
    EXPECT_EQ(names(), (std::vector<std::string> { "two-sheets.xlsx", "two-sheets.ods", "two-sheets.xls", "two-sheets.fods" }));
    EXPECT_EQ(office().active, office().tabs.back().id);
    for (auto const& tab : office().tabs) {
        SCOPED_TRACE(tab.name.to_string());
        EXPECT_TRUE(tab.registry_id);
        EXPECT_FALSE(tab.risk);
        EXPECT_TRUE(tab.saved_undo);
        EXPECT_EQ(tab.work_dir, work_root / fmt::format("doc-{}", tab.id));
        struct stat info { };
        ASSERT_EQ(::stat(tab.work_dir.c_str(), &info), 0);
        // st_mode holds the file type too, so the mask keeps just the permission bits. 0700 leaves
        // the folder to its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(tab.session.state, ulvo_files::session::SaveState::Saved);
        EXPECT_FALSE(tab.sealed);
    }
    EXPECT_EQ(office().registry.size(), 4u);
}

TEST_F(Opening, APasswordPromptSaysWhetherOneWasTriedAndASecondLockedFileWaits)
{
    auto locked = copy("locked.ods");
    auto other = copy("locked.ods", "other.ods");
    open(locked);
    settle(0);
    // The pointer leads into the office's dialog, so it is fetched again after each dismissal; the
    // old one would point at a prompt that is gone.
    auto const* prompt = office().dialog ? std::get_if<dialog::Locked>(&*office().dialog) : nullptr;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->path, locked);
    EXPECT_FALSE(prompt->tried);
    EXPECT_FALSE(prompt->copy);
    EXPECT_EQ(logged(fmt::format("office: {} is locked, a password failed: false", locked.string())), 1u);
    EXPECT_TRUE(office().tabs.empty());
    EXPECT_EQ(office().registry.size(), 0u);
    EXPECT_TRUE(notices().empty());

    // A wrong one while the prompt is still up: the next prompt waits, and says one was tried.
    open(locked, Password("plum"));
    // Each opening is settled before the next starts, which fixes the order of the queue: the
    // wrong password for locked.ods first, other.ods second.
    settle(0);
    open(other);
    settle(0);
    ASSERT_EQ(office().password_queue.size(), 2u);
    EXPECT_EQ(office().password_queue[0].path, locked);
    EXPECT_TRUE(office().password_queue[0].tried);
    EXPECT_FALSE(office().password_queue[1].tried);
    // Dismissing the prompt brings up the front of the queue, so the queue shrinks from 2 to 1.
    in_window([](Book& b, ivra::Window& shown, auto& cx) { dialogs::dismiss_dialog(b, shown, cx); });
    prompt = std::get_if<dialog::Locked>(&*office().dialog);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->path, locked);
    EXPECT_TRUE(prompt->tried);
    EXPECT_EQ(office().password_queue.size(), 1u);

    // The password typed into the prompt opens it, and the field holds it no longer.
    app.update([&](ivra::App& a) { a.update_entity(prompt->input, [](auto& field, auto& cx) { field.set_value("kumquat", cx); }); });
    // take_password hands over the text and empties the field in one step; the next line checks
    // the field while the prompt is still there.
    auto typed = in_book([&](Book& b, ivra::Context<Book>& cx) { return dialogs::take_password(b.office, cx.app()); });
    EXPECT_EQ(app.update([&](ivra::App& a) { return a.read(prompt->input).text(); }), "");
    open(locked, std::move(typed));
    settle(1);
    ASSERT_EQ(office().tabs.size(), 1u);
    EXPECT_EQ(names(), std::vector<std::string> { "locked.ods" });
    EXPECT_TRUE(office().tabs.front().sealed) << "its recovery points are sealed";
    EXPECT_EQ(logged("kumquat"), 0u) << "no password reaches the log";

    // other.ods has waited since before the successful opening and must still get its prompt,
    // which leaves the queue empty.
    in_window([](Book& b, ivra::Window& shown, auto& cx) { dialogs::dismiss_dialog(b, shown, cx); });
    prompt = std::get_if<dialog::Locked>(&*office().dialog);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->path, other);
    EXPECT_TRUE(office().password_queue.empty());
}

TEST_F(Opening, ALockedCopyAlwaysCountsAsTriedAndKeepsItsFolderForTheNextTry)
{
    struct Case {
        char const* name;
        std::optional<char const*> password;
        bool tried;
    };
    // The kind of source decides, not the text: a LockedCopy with "" counts as tried, although an
    // empty password for a file named by the user does not. The plain Copy has had no password and
    // must report false.
    for (auto [name, password, tried] : { Case { "copy", std::nullopt, false }, Case { "locked copy, empty", "", true }, Case { "locked copy, wrong", "plum", true } }) {
        SCOPED_TRACE(name);
        auto id = office().take_tab_id();
        auto folder = files::doc_work_dir(work_root, id);
        ASSERT_TRUE(folder);
        fs::copy_file(*s_files / "locked.ods", *folder / "kept.ods");
        OpenSource source = password ? OpenSource { OpenSource::LockedCopy { *folder / "kept.ods", Password(*password) } }
                                     : OpenSource { OpenSource::Copy { *folder / "kept.ods" } };
        in_book([&](Book& b, auto& cx) { start_open(b, id, std::move(source), cx); });
        settle(0);
        auto const* prompt = office().dialog ? std::get_if<dialog::Locked>(&*office().dialog) : nullptr;
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->tried, tried);
        EXPECT_TRUE(prompt->copy);
        EXPECT_TRUE(fs::exists(*folder / "kept.ods")) << "the copy waits for its password";
        // The prompt must go before the next case, whose own prompt would otherwise wait in the
        // queue and leave this one to be checked again.
        in_window([](Book& b, ivra::Window& shown, auto& cx) { dialogs::dismiss_dialog(b, shown, cx); });
    }
}

TEST_F(Opening, TheSameFileTwiceQuicklyOrThroughALinkGivesOneTab)
{
    auto book_file = copy("two-sheets.ods");
    // Both calls run in one update, so the second meets the first still pending and must join it:
    // one pending opening, not two.
    in_book([&](Book& b, auto& cx) {
        open_path(b, book_file, {}, cx);
        open_path(b, book_file, {}, cx);
    });
    EXPECT_FALSE(office().active) << "no tab is shown while the file's own opening runs";
    EXPECT_EQ(office().pending_opens.size(), 1u);
    settle(1);
    ASSERT_EQ(office().tabs.size(), 1u);
    auto first = office().tabs[0].id;
    EXPECT_EQ(office().active, first);

    // A new document becomes the active tab, so that opening the link has something to switch away
    // from. Otherwise the first tab would be active whether or not the link was recognised.
    in_book([&](Book& b, auto& cx) { b.new_document(cx); });
    settle(2);
    ASSERT_NE(office().active, first);
    fs::create_symlink(book_file, scratch / "link.ods");
    // There is no settle here on purpose: the tab is found and shown within the call itself, with
    // no opening started.
    open(scratch / "link.ods");
    EXPECT_EQ(office().active, first);
    EXPECT_TRUE(office().pending_opens.empty());
    EXPECT_EQ(office().tabs.size(), 2u);
}

TEST_F(Opening, UntitledNumbersKeepRisingAfterAClose)
{
    for (int i = 0; i < 2; ++i)
        in_book([&](Book& b, auto& cx) { b.new_document(cx); });
    settle(2);
    EXPECT_EQ(names(), (std::vector<std::string> { "Untitled 1", "Untitled 2" }));
    // With "Untitled 1" closed one tab is left, so a number taken from the tab count would give
    // "Untitled 2" a second time. The expected "Untitled 3" shows that numbers are not reused.
    auto closed = office().remove_tab(office().tabs[0].id);
    ASSERT_TRUE(closed);
    in_book([&](Book& b, auto& cx) { b.new_document(cx); });
    settle(2);
    EXPECT_EQ(names(), (std::vector<std::string> { "Untitled 2", "Untitled 3" }));
    for (auto const& tab : office().tabs) {
        EXPECT_FALSE(tab.registry_id);
        EXPECT_FALSE(tab.session.path) << "a copy asks for a path when saved";
        EXPECT_EQ(tab.work_dir.parent_path(), work_root);
    }
}

TEST_F(Opening, AMacroFileIsOpenedWithItsRiskAndItsMacroNeverRuns)
{
    fs::copy_file(fixture("on-load-macro.fods"), scratch / "macro.fods");
    open(scratch / "macro.fods");
    settle(1);
    ASSERT_EQ(office().tabs.size(), 1u);
    EXPECT_EQ(office().tabs[0].risk, Risk::Macros);
    EXPECT_EQ(logged(fmt::format("ulvo-table: opened macro.fods as tab {}, risk Some(Macros)", office().tabs[0].id)), 1u);
    auto csv = scratch / "macro.csv";
    ASSERT_TRUE(office().tabs[0].doc.save_csv(*office().engine->lock(), csv, ','));
    // The exported sheet is the single cell "hi". Anything in B1 would add a comma and a second
    // field to that line.
    EXPECT_EQ(read_file(csv), "hi\n") << "the macro writes B1";
}

TEST_F(Opening, BadInputIsOneNoticeWithThePathAndReasonAndLeavesNothingBehind)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(65536, '\0');
    for (auto& byte : noise)
        byte = char(random());
    auto good = copy("two-sheets.ods");
    // An .ods is a zip archive with its directory at the end, so half of it starts like a real
    // document but can't be read as one.
    auto cut = read_file(good);
    write_file(scratch / "cut.ods", cut.substr(0, cut.size() / 2));
    write_file(scratch / "random.ods", noise);
    fs::create_directories(scratch / "folder.ods");
    // Opening a fifo for reading blocks until a writer comes, and none does here. The opening must
    // refuse it by its type, or settle would run into its limit.
    ASSERT_EQ(::mkfifo((scratch / "fifo.ods").c_str(), 0600), 0);
    write_file(scratch / "unreadable.ods", cut);
    ::chmod((scratch / "unreadable.ods").c_str(), 0);
    struct Case {
        char const* name;
        bool runs;
    };
    // Root reads any file, so the unreadable one can only be shown by another user.
    for (auto [name, runs] : { Case { "missing.ods", true }, Case { "folder.ods", true }, Case { "fifo.ods", true },
             Case { "unreadable.ods", ::geteuid() != 0 }, Case { "random.ods", true }, Case { "cut.ods", true } }) {
        if (!runs)
            continue;
        SCOPED_TRACE(name);
        auto path = scratch / name;
        open(path);
        settle(0);
        // The stack shows the newest few; the log has one line for each.
        EXPECT_EQ(logged(fmt::format("ulvo-table: {} did not open: ", path.string())), 1u);
        auto shown = notices();
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.back().starts_with(path.string() + " did not open: ")) << shown.back();
        // " did not open: " has 15 characters, so more than 16 past the path means at least two
        // characters of reason.
        EXPECT_GT(shown.back().size(), path.string().size() + 16) << "a reason follows";
        EXPECT_TRUE(office().tabs.empty());
        EXPECT_EQ(office().registry.size(), 0u);
        EXPECT_TRUE(doc_folders().empty()) << fmt::format("{}", fmt::join(doc_folders(), " "));
        EXPECT_FALSE(office().dialog);
    }
    // After all the failures a sound file must still open, which shows that the engine and the
    // queue of openings survived them.
    open(good);
    settle(1);
    EXPECT_EQ(names(), std::vector<std::string> { "two-sheets.ods" });

    // A first launch file the window refused while the engine was opening it: the engine lets it
    // go, so no lock of ours stays beside it.
    auto refused = copy("two-sheets.ods", "refused.ods");
    OpenSource first { OpenSource::File { refused, {}, 0 } };
    // Calls the engine step directly, without a tab or a pending opening. The lock file beside the
    // document then shows that the engine really holds it, which gives the later disappearance its
    // meaning.
    auto early = engine_open(office().engine, table_profile(), first);
    ASSERT_TRUE(early) << early.error().text();
    ASSERT_TRUE(fs::exists(engine_lock_path(refused)));
    in_book([&](Book& b, auto& cx) { drop_refused_early_open(b.office, early, cx.app()); });
    // The engine lets go in the background, so the test waits for the lock file to vanish instead
    // of looking once.
    app.dispatcher->run_until([&] { return !fs::exists(engine_lock_path(refused)); });
    EXPECT_FALSE(fs::exists(engine_lock_path(refused))) << "the engine still holds the refused file";
}

TEST_F(Opening, AFailedCopyLosesItsWorkFolder)
{
    auto id = office().take_tab_id();
    auto folder = files::doc_work_dir(work_root, id);
    ASSERT_TRUE(folder);
    write_file(*folder / "blank.fods", "<not a sheet");
    in_book([&](Book& b, auto& cx) { start_open(b, id, OpenSource { OpenSource::Copy { *folder / "blank.fods" } }, cx); });
    settle(0);
    EXPECT_EQ(notices().size(), 1u);
    // Removing the folder may come after the notice, so it is waited for separately.
    app.dispatcher->run_until([&] { return !fs::exists(*folder); });
    EXPECT_FALSE(fs::exists(*folder));
}

TEST_F(Opening, AFileAnotherProgramLocksOpensReadOnlyWithANotice)
{
    auto book_file = copy("two-sheets.ods");
    // The fifth field names a profile outside this program's own folders, so the lock is not taken
    // for a stale one and stays in force.
    write_file(engine_lock_path(book_file), ",alice,desk,t,file:///home/alice/.config/libreoffice/4;");
    open(book_file);
    settle(1);
    ASSERT_EQ(office().tabs.size(), 1u);
    EXPECT_EQ(office().tabs[0].session.state, ulvo_files::session::SaveState::ReadOnly);
    // begin_save answers with a SaveState when it starts no save, so holding that alternative is
    // what proves the refusal.
    EXPECT_EQ(notices(), std::vector<std::string> { "two-sheets.ods is open read-only" });
    EXPECT_TRUE(std::holds_alternative<ulvo_files::session::SaveState>(office().tabs[0].session.begin_save(false)))
        << "no save starts for it";
    // Untouched, it holds nothing to save: its close asks nothing.
    EXPECT_TRUE(in_book([&](Book& b, auto& cx) { return save::detail::quiet(b.office.tabs[0], cx.app()); }));
}

}
}
