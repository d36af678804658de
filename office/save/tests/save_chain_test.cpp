/*
 * Drives saving, Save As, closing and quitting through their entry points and checks what is left:
 * tabs, the dialog slot, toasts, log lines and bytes on disk. A test builds a Chain, adds tabs
 * over files in a scratch folder, edits or alters them, calls a save or close function inside the
 * window, and then runs the main-thread queue until it parks. The engine call runs on a worker and
 * ends in Step::run, which Chain and Book share. Shutting Step's gate before a save and waiting
 * until the call is running places an edit or a close exactly inside that save. The gate has to
 * open again before the queue is drained, or the save has no reply to work on.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/i18n/builtin.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/lok_view.h"
#include "lok/view/tests/view_fixture.h"
#include "office/lib/view_events.h"
#include "office/save/save.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

// The save, Save As and close chains on a headless App with real document views, real files and
// a scripted engine step in place of the engine.
namespace ulvo_office {
namespace {

namespace fs = std::filesystem;
using ulvo_files::session::SaveState;
using ulvo_ivra_component::feedback::toast::Toaster;
using ulvo_lok::client::DocumentKind;
using ulvo_lok::view::testing::FakeEngine;
using ulvo_lok::view::testing::stand_in_spreadsheet;
using ulvo_ui::shell::root::Root;

// Short texts in place of the real messages, so a test can compare a whole toast. For example
// "save {name}: {error}" filled for a refused a.ods reads "save a.ods: read-only".
ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "command.blocked.no_document", "No open document" },
    { "office.error.engine", "engine: {error}" },
    { "office.error.engine.none", "no reason" },
    { "office.error.save", "save {name}: {error}" },
    { "office.error.format", "format {formats}" },
    { "office.error.taken", "taken {name}" },
    { "office.error.convert", "convert" },
    { "office.error.panel", "panel {error}" },
    { "office.locked.empty", "password" },
};

// The engine's half of a save as a script: what it answers, and a gate that keeps it running.
struct Step {
    // Guards formats, running and held, which the worker and the test thread both touch. The tests
    // set error and content without it, but do so before the save starts.
    std::mutex mutex;
    // Serves two waits: run waits here for the gate to open, and Chain::wait_running waits here
    // for a call to arrive. That is why each change is announced with notify_all.
    std::condition_variable changed;
    // One entry per call, in call order. Its size is also the call count and the number in the
    // default bytes.
    std::vector<std::string> formats;
    // When set, each call fails with this text, but it is still recorded in formats first.
    std::optional<std::string> error;
    // The undo list returned with the bytes. It equals the saved_undo of add_tab and the default
    // of Book::undo_now, so a tab that was just saved compares equal when it closes.
    std::string undo { "undo-after-save" };
    // Replaces the numbered default bytes, for a test whose save looks inside what was written.
    std::optional<std::string> content;
    bool held { false };
    // Calls that have entered run and not yet passed the gate. It falls back to zero as soon as
    // the gate lets them through.
    std::size_t running { 0 };

    // Runs on the worker: it records the format, reports itself as running, stops at the gate
    // while held is set, and then answers with the scripted error or with bytes and an undo list.
    base::Result<Saved> run(std::string const& format)
    {
        std::unique_lock lock(mutex);
        formats.push_back(format);
        ++running;
        // This comes before the gate, so that wait_running wakes while the call is still held.
        changed.notify_all();
        // The wait gives up the mutex, so the test can call calls() or set_held() meanwhile. With
        // the gate open it passes at once without letting go of the mutex.
        changed.wait(lock, [&] { return !held; });
        --running;
        if (error)
            return base::Error::other(*error);
        // The number comes from the calls so far: the first save writes "bytes 1" and a second one
        // "bytes 2", so file content tells which call produced it.
        return Saved { content ? *content : fmt::format("bytes {}", formats.size()), undo };
    }
    std::size_t calls()
    {
        std::lock_guard lock(mutex);
        return formats.size();
    }
    // Shuts or opens the gate. Shutting it affects calls that have yet to reach the wait; opening
    // it releases those already there.
    void set_held(bool hold)
    {
        std::lock_guard lock(mutex);
        held = hold;
        changed.notify_all();
    }
};

// The smallest owner of an Office that the save and close templates accept. Its hooks return
// scripted answers or record that they were called.
struct Book {
    Office office;
    std::shared_ptr<Step> step;
    // The start folder for the path question. Empty stands for a user without a documents folder.
    std::optional<fs::path> folder;
    // Paths handed to open_file, in order.
    std::vector<fs::path> reopened {};
    // What the undo list reads as when a close checks it. A value other than the tab's saved_undo
    // means there are unsaved changes.
    std::string undo_now { "undo-after-save" };
    // When set, reading the undo list fails with this text and undo_now plays no part.
    std::optional<std::string> undo_error {};

    // Nothing to do here: the tests change view and tab state themselves, through served_edit,
    // report and edit.
    void on_engine_state(std::uint64_t, ivra::Entity<LokView> const&, ivra::Context<Book>&) { }
    std::optional<fs::path> default_save_folder(Tab const&) const { return folder; }
    save::EngineStep save_step()
    {
        // The closure holds its own share of the Step, so a call on the worker does not depend on
        // the Book staying alive. Of the arguments only the format matters to the script.
        return [step = step](SharedClient const&, LokDoc const&, fs::path const&, std::string const& format) { return step->run(format); };
    }
    std::function<base::Result<std::string>(SharedClient const&, LokDoc const&)> undo_step()
    {
        // Both values are copied when the step is made. A test therefore sets undo_now and
        // undo_error before it asks for the close; a later change would not reach a check already
        // begun.
        return [undo = undo_now, error = undo_error](SharedClient const&, LokDoc const&) -> base::Result<std::string> {
            if (error)
                return base::Error::other(*error);
            return undo;
        };
    }
    // Records the path and adds no tab, so after a reload the tests see one entry in reopened and
    // no new id in the tab list.
    void open_file(fs::path path, ivra::Context<Book>&) { reopened.push_back(std::move(path)); }
};
// If the concept and Book drift apart, the build stops here rather than deep inside a template of
// the save code.
static_assert(save::SavesTabs<Book>);

// An empty view, there because opening a window takes a root view.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// Counts the lines that contain part anywhere. Tests compare the count with an exact number, so a
// message logged twice fails just as a missing one does.
std::size_t count_lines(std::vector<std::string> const& lines, std::string_view part)
{
    return std::size_t(std::ranges::count_if(lines, [&](auto const& line) { return line.find(part) != std::string::npos; }));
}

// The fixture: one app, one window, one Book and the scratch folder. Members are destroyed in
// reverse order, so the entity handles go before the app they belong to, and scratch goes last.
struct Chain {
    base::testing::TempDir scratch;
    ivra::testing::AppFixture app { 3 };
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    // Filled by stand_in_spreadsheet, and released one by one in the destructor.
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::shared_ptr<Step> step { std::make_shared<Step>() };
    // This and the next two are optional because an entity can be made only inside an app update,
    // which first happens in the constructor's body.
    std::optional<ivra::Entity<Toaster>> toaster;
    std::optional<ivra::Entity<Root>> root;
    std::optional<ivra::Entity<Book>> book;
    ivra::WindowId window;

    Chain()
    {
        ivra::testing::capture_logs();
        // The work root is on disk before Office::create is given its path below. The tabs' own
        // folders go under it.
        fs::create_directories(scratch / "work");
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            if (!opened)
                base::fatal("a headless window opens");
            window = opened->id();
            toaster = a.new_entity<Toaster>([](auto&) { return Toaster {}; });
            root = a.new_entity<Root>([&](auto&) { return Root { .recent = {}, .focus = a.new_focus_handle(), .last_command = {}, .toaster = *toaster, .commands = {}, .page = {} }; });
            // The Book shares this fixture's Step, and its start folder is the scratch folder,
            // which the path question is later checked against.
            book = a.new_entity<Book>([&](auto&) { return Book { Office::create({}, scratch / "work", a), step, scratch.path() }; });
            a.update_entity(*book, [&](Book& b, auto&) {
                // The Office gets a downgraded handle, so it is the fixture's own root member that
                // keeps the Root alive.
                b.office.root = root->downgrade();
                b.office.window = window;
            });
        });
        // Drops the lines logged during setup, so that a test counts its own.
        ivra::testing::take_logs();
    }
    ~Chain()
    {
        // Opens the gate before any member is destroyed. A test that ended with it shut would
        // otherwise leave a worker waiting inside run while the app is torn down.
        step->set_held(false);
        for (auto const& engine : engines)
            engine->release();
    }

    template<typename F>
    decltype(auto) in_window(F&& work)
    {
        // Nests the app, window and entity updates, because the save and close functions take all
        // three: the Book, its window and its context.
        return app.update([&](ivra::App& a) {
            (void)a.update_window(window, [&](ivra::Window& shown, ivra::App& in) {
                in.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) { work(b, shown, cx); });
            });
        });
    }
    // Hands the Book out of the update by reference, so tests can read and change it between
    // steps. The reference is good as long as the entity lives.
    Book& state()
    {
        return app.update([&](ivra::App& a) -> Book& { return a.update_entity(*book, [](Book& b, auto&) -> Book& { return b; }); });
    }
    // Dereferences the result of find unchecked, so the id must belong to an open tab. Where the
    // tab may have closed, a test calls find itself and checks for null.
    Tab& tab(std::uint64_t id) { return *state().office.find(id); }
    LokView& view(std::uint64_t id)
    {
        // Fetched ahead of the update below, since tab() runs an app update of its own.
        auto handle = tab(id).view;
        return app.update([&](ivra::App& a) -> LokView& { return a.update_entity(handle, [](LokView& v, auto&) -> LokView& { return v; }); });
    }

    // A tab on a real file, registered, with a work folder of its own, clean.
    std::uint64_t add_tab(std::string const& file, std::string const& content = "v1")
    {
        // A file that already exists keeps its content. Otherwise it starts as "v1", which later
        // checks read as "not written to".
        auto path = scratch / file;
        if (!fs::exists(path))
            base::testing::write_file(path, content);
        return app.update([&](ivra::App& a) {
            return a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) {
                // Ids count up from 0 in each new Chain, which is why the expected tab lists, log
                // lines and dialogs name tab 0, 1 or 2.
                auto id = b.office.take_tab_id();
                auto [doc, view] = stand_in_spreadsheet(100 + id, engines, feed, cx.app());
                // Named after the id below the work root, so tab 2 owns work/doc-2. The folder
                // test relies on that name.
                auto work = scratch / "work" / fmt::format("doc-{}", id);
                fs::create_directories(work);
                // saved_undo is the text Book::undo_now starts with, so an untouched tab closes
                // without a question.
                Tab tab { .id = id, .session = ulvo_files::session::Session::open(path).value(), .saved_undo = "undo-after-save", .work_dir = work, .name = ivra_shared_string::SharedString(file), .view = view, .doc = doc };
                // Registered before the tab is moved into the Office, so that the tab carries the
                // id its close gives back.
                tab.registry_id = b.office.registry.open(path, false).value().id;
                b.office.add_tab(std::move(tab));
                return id;
            });
        });
    }
    // The engine's answer to an edit it took, before it reports the document's modified state.
    void served_edit(std::uint64_t id)
    {
        auto& shown = view(id);
        // The input is counted, marked as an edit and marked as answered in one go. With
        // input_count at 4, all three input fields end at 5 and edits_served rises by one. The tab
        // is not told, so its session state stays as it was.
        ++shown.input_count;
        shown.last_edit_input = shown.input_count;
        shown.served_input = shown.input_count;
        ++shown.edits_served;
    }
    // The view's state event with the engine's modified state; `seen` is the tab's edit count.
    void report(std::uint64_t id, std::uint64_t& seen, bool modified)
    {
        auto& shown = view(id);
        // The value is the text "true" or "false", stored under the command's name as the view
        // keeps its command states.
        shown.commands[".uno:ModifiedStatus"] = modified ? "true" : "false";
        // seen is passed on by reference, so a test keeps one variable for all its reports. That
        // is how an edit already accounted for differs from a new one.
        open::follow_modified_status(state().office, id, seen, shown);
    }
    // What the view's events do for an edit the engine took.
    void edit(std::uint64_t id)
    {
        served_edit(id);
        auto& t = tab(id);
        t.modified = true;
        // The revision rises with each edit, even when the tab is already dirty, so a second edit
        // still shows as a change. The state moves only from Saved; ReadOnly, for one, stays.
        ++t.session.revision;
        if (t.session.state == SaveState::Saved)
            t.session.state = SaveState::Dirty;
    }
    // Runs the queued work until nothing is left to do. Tests that shut the gate open it first.
    void settle() { app.dispatcher->run_until_parked(); }
    // The step starts once the main thread has handed it to a worker.
    void wait_running()
    {
        // Drains the main-thread queue, because the save may need several tasks there before its
        // step reaches a worker.
        while (app.dispatcher->run_one()) {
        }
        std::unique_lock lock(step->mutex);
        // Call this only with the gate shut. With it open, run raises and lowers running under one
        // hold of the mutex, so this wait would not see it above zero and would not end.
        step->changed.wait(lock, [&] { return step->running > 0; });
    }
    // The toast texts in order. Reading removes nothing, so a later call returns the earlier ones
    // too.
    std::vector<std::string> notices()
    {
        auto const& shown = app.update([&](ivra::App& a) -> Toaster const& { return a.read(*toaster); });
        std::vector<std::string> texts;
        for (auto const& entry : shown.entries)
            texts.push_back(entry.toast.message.to_string());
        return texts;
    }
    // Spells the dialog slot as one line, for example "unsaved 1 Quit" for a question about tab 1
    // with a quit waiting behind it, or "none" when the slot is empty.
    std::string dialog()
    {
        auto const& slot = state().office.dialog;
        if (!slot)
            return "none";
        if (auto const* unsaved = std::get_if<dialog::Unsaved>(&*slot))
            return fmt::format("unsaved {} {}", unsaved->tab, save::then_name(unsaved->then));
        if (auto const* conflict = std::get_if<dialog::Conflict>(&*slot))
            return fmt::format("conflict {} {}", conflict->tab, save::then_name(conflict->then));
        if (auto const* clear = std::get_if<dialog::ClearCopy>(&*slot))
            return fmt::format("clear {} {} {}", clear->tab, save::then_name(clear->then), clear->target.filename().string());
        // Locked is what remains after the three checks. A further kind of dialog would make
        // std::get throw here until it gets a branch of its own.
        return fmt::format("locked {}", std::get<dialog::Locked>(*slot).path.filename().string());
    }
    // Open tabs by id, not by position: { 1 } means that tab 0 has closed and tab 1 is still
    // there.
    std::vector<std::uint64_t> tabs()
    {
        std::vector<std::uint64_t> ids;
        for (auto const& t : state().office.tabs)
            ids.push_back(t.id);
        return ids;
    }
    // Starts the save and returns. Its outcome shows after settle, or after wait_running for a
    // look at the middle of it.
    void save(std::uint64_t id, Then then)
    {
        in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_document(b, id, then, shown, cx); });
    }
};

// What follows each save outcome for each then-value: the next step, the dialog slot and whether
// the waiting quit was told that it stopped. The second tab has unsaved edits, so a close that
// goes on stops at its question.
TEST(SaveChain, WhatFollowsEachOutcomeForEachThen)
{
    enum class Outcome { Saved,
        Conflict,
        Refused,
        Error };
    struct Case {
        Outcome outcome;
        Then then;
        // The ids still open once everything has settled.
        std::vector<std::uint64_t> tabs;
        char const* dialog;
        bool stopped;
        // What a.ods holds at the end.
        char const* file;
    };
    // In the third row tab 0 is saved and closed, and the quit moves on to tab 1, whose edits
    // raise "unsaved 1 Quit". A conflict does not stop the quit, since its question is still open.
    // Refused and failed saves have no question to wait for, so whatever waited is told at once,
    // and with Then::Nothing nobody is.
    std::vector<Case> cases {
        { Outcome::Saved, Then::Nothing, { 0, 1 }, "none", false, "bytes 1" },
        { Outcome::Saved, Then::Tab, { 1 }, "none", false, "bytes 1" },
        { Outcome::Saved, Then::Quit, { 1 }, "unsaved 1 Quit", false, "bytes 1" },
        { Outcome::Conflict, Then::Nothing, { 0, 1 }, "conflict 0 none", false, "theirs, longer" },
        { Outcome::Conflict, Then::Quit, { 0, 1 }, "conflict 0 Quit", false, "theirs, longer" },
        { Outcome::Refused, Then::Nothing, { 0, 1 }, "none", false, "v1" },
        { Outcome::Refused, Then::Window, { 0, 1 }, "none", true, "v1" },
        { Outcome::Error, Then::Tab, { 0, 1 }, "none", true, "v1" },
        { Outcome::Error, Then::Quit, { 0, 1 }, "none", true, "v1" },
    };
    for (auto const& c : cases) {
        auto what = fmt::format("outcome {} then {}", int(c.outcome), save::then_name(c.then));
        // A new Chain per case, so ids start at 0 and the engine's bytes at 1 again.
        Chain fx;
        auto first = fx.add_tab("a.ods");
        auto second = fx.add_tab("b.ods");
        fx.edit(first);
        fx.edit(second);
        // Changed after the tab opened it. The new text has another length than "v1", so the files
        // differ in size and not merely in time.
        if (c.outcome == Outcome::Conflict)
            base::testing::write_file(fx.scratch / "a.ods", "theirs, longer");
        // Set after the edit, so it replaces the Dirty state that edit left.
        if (c.outcome == Outcome::Refused)
            fx.tab(first).session.state = SaveState::ReadOnly;
        if (c.outcome == Outcome::Error)
            fx.step->error = "the engine ended";
        ivra::testing::take_logs();
        fx.save(first, c.then);
        fx.settle();
        auto logs = ivra::testing::take_logs();
        EXPECT_EQ(fx.tabs(), c.tabs) << what;
        EXPECT_EQ(fx.dialog(), c.dialog) << what;
        EXPECT_EQ(count_lines(logs, "office: the quit stopped"), c.stopped ? 1u : 0u) << what;
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), c.file) << what;
        // A conflict shows no toast, because its dialog already tells the user.
        auto shown = fx.notices();
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(shown, std::vector<std::string> { "save a.ods: read-only" }) << what;
        } else if (c.outcome == Outcome::Error) {
            EXPECT_EQ(shown, std::vector<std::string> { "save a.ods: the engine ended" }) << what;
        } else {
            EXPECT_TRUE(shown.empty()) << what;
        }
        // Looked up with find because a saved tab is gone when Tab or Quit followed. For a tab
        // that stayed, saving has to be off after each outcome, including those that wrote
        // nothing.
        if (auto* kept = fx.state().office.find(first)) {
            EXPECT_FALSE(kept->saving) << what;
            if (c.outcome == Outcome::Saved) {
                EXPECT_EQ(kept->session.state, SaveState::Saved) << what;
            } else if (c.outcome == Outcome::Error) {
                EXPECT_EQ(kept->session.state, SaveState::SaveFailed) << what;
            }
        }
    }
}

// The engine's bytes replace the file in the format of its name, with its mode kept and no
// temporary sibling left beside it.
TEST(SaveChain, TheFileIsRenamedIntoPlaceWithItsModeKept)
{
    Chain fx;
    auto id = fx.add_tab("a.xlsx");
    ::chmod((fx.scratch / "a.xlsx").c_str(), 0640);
    fx.edit(id);
    fx.save(id, Then::Nothing);
    fx.settle();
    EXPECT_EQ(base::testing::read_file(fx.scratch / "a.xlsx"), "bytes 1");
    // The format comes from the file's extension: a.xlsx asks the engine for "xlsx".
    EXPECT_EQ(fx.step->formats, std::vector<std::string> { "xlsx" });
    // A rename puts a new file in the old one's place, so the mode has to be carried over. 0640 is
    // not what a new file gets under the common umask of 022, so a lost mode shows.
    EXPECT_EQ(fs::status(fx.scratch / "a.xlsx").permissions() & fs::perms::all, fs::perms(0640));
    for (auto const& entry : fs::directory_iterator(fx.scratch.path()))
        EXPECT_FALSE(entry.path().filename().native().starts_with(".ulvo_")) << entry.path();
    EXPECT_EQ(fx.tab(id).saved_undo, "undo-after-save");
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: saved "), 1u);
}

// Edits that reach the document while its close-with-save writes: the save completes, and the
// tab is asked again rather than closed away; a failed save stops there.
TEST(SaveChain, EditsDuringACloseWithSaveAskAgain)
{
    struct Case {
        char const* what;
        bool edit;
        bool fail;
        std::vector<std::uint64_t> tabs;
        char const* dialog;
        bool stopped;
    };
    // Undisturbed, the tab closes. Edited during the write, it stays and asks "unsaved 0 Tab".
    // When the write fails as well there is no question: the toast reports the error and the
    // waiting close ends.
    for (auto const& c : { Case { "quiet", false, false, {}, "none", false }, Case { "edited, saved", true, false, { 0 }, "unsaved 0 Tab", false },
             Case { "edited, failed", true, true, { 0 }, "none", true } }) {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        fx.edit(id);
        // Shut before the save starts, so the edit below is certain to fall between the engine's
        // start and its answer.
        fx.step->set_held(true);
        if (c.fail)
            fx.step->error = "disk full";
        fx.save(id, Then::Tab);
        fx.wait_running();
        EXPECT_TRUE(fx.tab(id).saving) << c.what;
        if (c.edit)
            fx.edit(id);
        fx.step->set_held(false);
        fx.settle();
        auto logs = ivra::testing::take_logs();
        EXPECT_EQ(fx.tabs(), c.tabs) << c.what;
        EXPECT_EQ(fx.dialog(), c.dialog) << c.what;
        EXPECT_EQ(count_lines(logs, "office: the quit stopped"), c.stopped ? 1u : 0u) << c.what;
        // The one case with both an open tab and a finished save. The save took the first edit but
        // not the second, so the tab must not count as saved.
        if (c.edit && !c.fail) {
            EXPECT_EQ(fx.tab(id).session.state, SaveState::Dirty) << c.what;
        }
    }
}

// A close asked while its tab saves (the window closed right after Ctrl+S) waits for the save: it
// then closes without a question when the save took every edit, and asks when edits came after.
TEST(SaveChain, ACloseAskedDuringASaveWaitsForIt)
{
    for (bool edited_meanwhile : { false, true }) {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        fx.edit(id);
        fx.step->set_held(true);
        fx.save(id, Then::Nothing);
        fx.wait_running();
        // The save has not answered yet, so this request must neither ask nor close. It leaves one
        // log line and waits.
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::request_close(b, id, Then::Tab, shown, cx); });
        EXPECT_EQ(fx.dialog(), "none") << "the close asked about the edits its save writes";
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: closing tab 0 waits for its save"), 1u);
        if (edited_meanwhile)
            fx.edit(id);
        fx.step->set_held(false);
        fx.settle();
        // The same in both rounds: the waiting close starts no save of its own, and the later edit
        // is not in the file.
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), "bytes 1") << edited_meanwhile;
        EXPECT_EQ(fx.tabs(), edited_meanwhile ? std::vector<std::uint64_t> { id } : std::vector<std::uint64_t> {}) << edited_meanwhile;
        EXPECT_EQ(fx.dialog(), edited_meanwhile ? "unsaved 0 Tab" : "none") << edited_meanwhile;
    }
}

// The engine reports the modified state apart from its answer to the input: an edit taken before
// Ctrl+S may be reported only while the save runs, and then the engine says the document is what
// it wrote. That save leaves the tab saved; an edit that reached the engine during the save, or a
// document the engine still calls modified, leaves it edited.
TEST(SaveChain, AnEditReportedOnlyDuringItsSaveIsSaved)
{
    struct Case {
        char const* what;
        bool edit_during;
        bool written_after;
        SaveState state;
    };
    // In the first case the edit was served before the save, reported during it, and the engine
    // then calls the document unmodified: Saved. In the second the engine ends on the same word,
    // but another edit was served during the save: Dirty. In the third no such word comes: Dirty.
    for (auto const& c : { Case { "reported late, then written", false, true, SaveState::Saved }, Case { "an edit during the save", true, true, SaveState::Dirty },
             Case { "still modified after", false, false, SaveState::Dirty } }) {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        // Taken before the edit, so that the first report finds one edit it has not seen.
        auto seen = fx.view(id).edits_served;
        // Not edit(), which would mark the tab dirty at once. Here the engine has the edit while
        // the tab still looks clean when its save begins.
        fx.served_edit(id);
        fx.step->set_held(true);
        fx.save(id, Then::Nothing);
        fx.wait_running();
        fx.report(id, seen, true);
        if (c.edit_during) {
            fx.served_edit(id);
            fx.report(id, seen, true);
        }
        if (c.written_after)
            fx.report(id, seen, false);
        fx.step->set_held(false);
        fx.settle();
        // The file is written in all three cases; just the tab's state differs.
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), "bytes 1") << c.what;
        EXPECT_EQ(fx.tab(id).session.state, c.state) << c.what;
    }
}

// A second save waits for the running one and writes again; closing the tab meanwhile drops the
// reply and what waited behind it.
TEST(SaveChain, SavesOfOneTabRunOneAfterAnother)
{
    {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        fx.edit(id);
        fx.step->set_held(true);
        fx.save(id, Then::Nothing);
        fx.wait_running();
        // The first call still stands at the gate, so this save has to wait rather than reach the
        // engine beside it.
        fx.save(id, Then::Nothing);
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: a save of tab 0 waits for the running one"), 1u);
        fx.step->set_held(false);
        fx.settle();
        EXPECT_EQ(fx.step->calls(), 2u);
        // The content of the second call: the waiting save asked the engine again and did not
        // reuse the first bytes.
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), "bytes 2");
        EXPECT_TRUE(fx.notices().empty());
    }
    Chain fx;
    auto id = fx.add_tab("a.ods");
    fx.edit(id);
    fx.step->set_held(true);
    fx.save(id, Then::Nothing);
    fx.wait_running();
    fx.save(id, Then::Nothing);
    // Closes without a question although the tab has edits, with one save running and one waiting.
    fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::close_and_release(b, id, shown, cx); });
    fx.step->set_held(false);
    fx.settle();
    auto logs = ivra::testing::take_logs();
    EXPECT_EQ(count_lines(logs, "office: tab 0 closed during its save"), 1u);
    EXPECT_EQ(fx.step->calls(), 1u) << "the parked save went with its tab";
    // The engine did produce bytes, but its reply arrived after the tab had gone and was dropped
    // before anything reached the file.
    EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), "v1");
    // A save for an id that is no longer open logs a line and stops at once, so no settle is
    // needed before the count.
    fx.save(id, Then::Nothing);
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: tab 0 closed before its save"), 1u);
}

// The Save As checks, in their order, each with its notice; none of them writes anything.
TEST(SaveChain, SaveAsRefusesWhatItCannotWrite)
{
    struct Case {
        char const* what;
        std::string own;
        std::optional<Risk> risk;
        std::string target;
        char const* notice;
    };
    // The target's extension is judged without regard to case, as "new.XLS" shows. The last row
    // would also fit the "convert" refusal of the third; that it yields the format notice fixes
    // which check comes first.
    std::vector<Case> cases {
        { "not a Save As format", "a.ods", std::nullopt, "new.XLS", "format xlsx, .ods" },
        { "another tab's file", "a.ods", std::nullopt, "b.ods", "taken b.ods" },
        { "signed, onto its own file", "a.ods", Risk::Signed, "a.ods", "convert" },
        { "own file in another format", "a.xls", std::nullopt, "alias.xlsx", "convert" },
        { "signed own .xls: the format first", "a.xls", Risk::Signed, "a.xls", "format xlsx, .ods" },
    };
    for (auto const& c : cases) {
        Chain fx;
        auto id = fx.add_tab(c.own);
        fx.add_tab("b.ods");
        // A second name for the tab's own file. The paths differ, so the match in the fourth case
        // can be found only by comparing the files themselves.
        fs::create_hard_link(fx.scratch / c.own, fx.scratch / "alias.xlsx");
        fx.tab(id).risk = c.risk;
        // With a quit waiting, each refusal also has to report that it stopped, which the count
        // below checks.
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_as(b, id, fx.scratch / c.target, Then::Quit, shown, cx); });
        fx.settle();
        EXPECT_EQ(fx.notices(), std::vector<std::string> { c.notice }) << c.what;
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: the quit stopped"), 1u) << c.what;
        // Zero calls: the refusal comes before the engine is asked for anything.
        EXPECT_EQ(fx.step->calls(), 0u) << c.what;
    }
}

// A macro file saved as .xlsx moves the tab onto the new file without its risk; a signed one
// reopens from the file it wrote once quiet, later when it was edited meanwhile.
TEST(SaveChain, SaveAsMovesTheTabAndReopensASignedOne)
{
    {
        Chain fx;
        auto id = fx.add_tab("m.xlsm");
        fx.tab(id).risk = Risk::Macros;
        // An empty zip: a workbook without macros as far as the check reads.
        fx.step->content = std::string("PK\x05\x06", 4) + std::string(18, '\0');
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_as(b, id, fx.scratch / "m.xlsx", Then::Nothing, shown, cx); });
        fx.settle();
        EXPECT_EQ(fx.tab(id).session.path, fs::canonical(fx.scratch / "m.xlsx"));
        EXPECT_EQ(fx.tab(id).name.view(), "m.xlsx");
        EXPECT_EQ(fx.tab(id).risk, std::nullopt);
        EXPECT_TRUE(fx.notices().empty());
        // Still one entry: the tab gave up m.xlsm when it took m.xlsx.
        EXPECT_EQ(fx.state().office.registry.size(), 1u);
        EXPECT_EQ(base::testing::read_file(fx.scratch / "m.xlsm"), "v1");
    }
    struct Case {
        char const* what;
        bool edit;
        char const* line;
        std::size_t reopened;
    };
    // Without edits the tab reopens the written file straight away. With an edit made during the
    // write, reopening would lose it, so the tab keeps reopen_after_save set and nothing is opened
    // yet.
    for (auto const& c : { Case { "quiet", false, "office: tab 0 reopens the file it wrote", 1 }, Case { "edited", true, "office: tab 0 has edits since; it reopens after its next save", 0 } }) {
        Chain fx;
        auto id = fx.add_tab("s.ods");
        fx.tab(id).risk = Risk::Signed;
        fx.step->set_held(true);
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_as(b, id, fx.scratch / "copy.ods", Then::Nothing, shown, cx); });
        fx.wait_running();
        if (c.edit)
            fx.edit(id);
        fx.step->set_held(false);
        fx.settle();
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), c.line), 1u) << c.what;
        EXPECT_EQ(fx.state().reopened.size(), c.reopened) << c.what;
        EXPECT_EQ(base::testing::read_file(fx.scratch / "copy.ods"), "bytes 1") << c.what;
        // The signed original stays as it was; the engine's bytes went to the copy alone.
        EXPECT_EQ(base::testing::read_file(fx.scratch / "s.ods"), "v1") << c.what;
        if (c.edit) {
            EXPECT_TRUE(fx.tab(id).reopen_after_save) << c.what;
        }
    }
}

// A copy brought back from a password document's sealed point goes to no file before the user
// agreed to a copy without the password: Cancel writes nothing, keeps the tab and stops a waiting
// quit; agreeing writes it, and the tab asks no more. A password prompt that came while the
// question was shown follows either answer.
TEST(SaveChain, APasswordDocumentsCopyAsksBeforeItIsFirstWrittenWithoutThePassword)
{
    Chain fx;
    auto id = fx.add_tab("copy.ods");
    fx.tab(id).sealed = true;
    // The flag that makes Save As ask. Cancel leaves it set, and agreeing clears it, as checked
    // further down.
    fx.tab(id).clear_copy = true;
    auto save_as = [&](char const* target, Then then) {
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_as(b, id, fx.scratch / target, then, shown, cx); });
        fx.settle();
    };
    auto answer = [&](bool agreed) {
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::on_clear_copy_choice(b, agreed, shown, cx); });
        fx.settle();
    };
    // Asks for a password while another question is on screen. The prompt has to join the queue
    // and not replace that question.
    auto prompt_waits = [&](char const* name) {
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { dialogs::ask_password(b, fx.scratch / name, false, false, shown, cx); });
        EXPECT_EQ(fx.state().office.password_queue.size(), 1u) << name;
    };
    // Closes the password prompt, so the next question finds the slot empty.
    auto prompt_dismissed = [&] {
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { dialogs::dismiss_dialog(b, shown, cx); });
        EXPECT_EQ(fx.dialog(), "none");
    };
    save_as("out.ods", Then::Quit);
    EXPECT_EQ(fx.dialog(), "clear 0 Quit out.ods");
    EXPECT_EQ(fx.step->calls(), 0u);
    prompt_waits("first.ods");
    ivra::testing::take_logs();
    // Cancel frees the slot, and the queued prompt moves into it.
    answer(false);
    EXPECT_EQ(fx.dialog(), "locked first.ods");
    EXPECT_TRUE(fx.state().office.password_queue.empty());
    prompt_dismissed();
    EXPECT_EQ(fx.step->calls(), 0u);
    EXPECT_FALSE(fs::exists(fx.scratch / "out.ods"));
    EXPECT_EQ(fx.tabs(), std::vector<std::uint64_t> { id });
    // The logs were emptied just before the answer, so this spans both Cancel and the dismissed
    // prompt: the quit is told once, not once per dialog.
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "office: the quit stopped"), 1u);

    save_as("out.ods", Then::Nothing);
    EXPECT_EQ(fx.dialog(), "clear 0 none out.ods") << "nothing was written, so it asks again";
    prompt_waits("second.ods");
    answer(true);
    EXPECT_EQ(fx.dialog(), "locked second.ods");
    prompt_dismissed();
    EXPECT_EQ(fx.step->calls(), 1u);
    // "bytes 1" shows that this was the engine's first call, so the cancelled attempt did not
    // reach it.
    EXPECT_EQ(base::testing::read_file(fx.scratch / "out.ods"), "bytes 1");
    EXPECT_FALSE(fx.tab(id).clear_copy);
    // With the flag cleared, this goes straight to the engine and makes the second call.
    save_as("again.ods", Then::Nothing);
    EXPECT_EQ(fx.dialog(), "none");
    EXPECT_EQ(fx.step->calls(), 2u);
    answer(true);
    EXPECT_EQ(fx.step->calls(), 2u) << "an answer with no question writes nothing";
}

// A file another session registered meanwhile (an opening still under way) is no entry of this
// tab: the tab stays unregistered, so closing it leaves the other's entry alone.
TEST(SaveChain, ASaveAsOntoAFileRegisteredElsewhereTakesNoOtherEntry)
{
    Chain fx;
    auto id = fx.add_tab("a.ods");
    base::testing::write_file(fx.scratch / "pending.ods", "p");
    // An entry with no tab behind it, so the check for another tab's file cannot be what catches
    // it.
    auto other = fx.state().office.registry.open(fx.scratch / "pending.ods", false).value();
    fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { save::save_as(b, id, fx.scratch / "pending.ods", Then::Nothing, shown, cx); });
    fx.settle();
    EXPECT_EQ(fx.notices(), std::vector<std::string> { "save a.ods: already open by another session" });
    // Taking on the other session's id here would make this tab's close release an entry it does
    // not own.
    EXPECT_FALSE(fx.tab(id).registry_id.has_value());
    fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::close_and_release(b, id, shown, cx); });
    // Opening the same path again probes the registry: AlreadyOpen with the same id means the
    // entry outlived the close.
    auto again = fx.state().office.registry.open(fx.scratch / "pending.ods", false).value();
    EXPECT_EQ(again.kind, ulvo_files::session::registry::Registration::Kind::AlreadyOpen);
    EXPECT_EQ(again.id, other.id);
}

// A clean-looking tab closes without a question only when the undo list is the one it was saved
// with; an unreadable list asks, and edits made while the list was read start the check again.
TEST(SaveChain, ClosingComparesTheUndoList)
{
    struct Case {
        char const* what;
        std::string undo;
        std::optional<std::string> error;
        bool edit_meanwhile;
        std::vector<std::uint64_t> tabs;
        char const* dialog;
    };
    // The tab's saved list is "undo-after-save". "other" differs from it, so the close asks; a
    // failed read cannot prove the tab clean, so it asks too.
    for (auto const& c : { Case { "equal", "undo-after-save", std::nullopt, false, {}, "none" }, Case { "different", "other", std::nullopt, false, { 0 }, "unsaved 0 Tab" },
             Case { "unreadable", "", "engine gone", false, { 0 }, "unsaved 0 Tab" }, Case { "edited meanwhile", "undo-after-save", std::nullopt, true, { 0 }, "unsaved 0 Tab" } }) {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        // Set before the close request, because undo_step copies the values when it is called.
        fx.state().undo_now = c.undo;
        fx.state().undo_error = c.error;
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::request_close(b, id, Then::Tab, shown, cx); });
        // Made after the request and before the queue runs, so the answer about the undo list is
        // already out of date when it is handled.
        if (c.edit_meanwhile)
            fx.edit(id);
        fx.settle();
        auto logs = ivra::testing::take_logs();
        EXPECT_EQ(fx.tabs(), c.tabs) << c.what;
        EXPECT_EQ(fx.dialog(), c.dialog) << c.what;
        EXPECT_EQ(count_lines(logs, "office: the undo history of tab 0 is unreadable: engine gone"), c.error ? 1u : 0u) << c.what;
        // The edited case logs this twice: once for the first request and once when the check
        // starts over and finds the edit.
        EXPECT_EQ(count_lines(logs, "office: closing tab 0 asked, then Tab"), c.edit_meanwhile ? 2u : 1u) << c.what;
    }
}

// Quitting with three tabs, the second unsaved: each answer of its question.
TEST(SaveChain, QuittingAsksAtTheUnsavedTab)
{
    struct Case {
        close::Choice choice;
        std::vector<std::uint64_t> tabs;
        bool quitting;
        char const* second;
    };
    // Discard closes everything and leaves b.ods at "v1". Save writes "bytes 1" and then goes on.
    // Cancel leaves tabs 1 and 2, because tab 0 was closed before the question came up and is not
    // brought back.
    for (auto const& c : { Case { close::Choice::Discard, {}, true, "v1" }, Case { close::Choice::Cancel, { 1, 2 }, false, "v1" }, Case { close::Choice::Save, {}, true, "bytes 1" } }) {
        Chain fx;
        fx.add_tab("a.ods");
        auto second = fx.add_tab("b.ods");
        fx.add_tab("c.ods");
        fx.edit(second);
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::on_quit_request(b, shown, cx); });
        fx.settle();
        // Asserted, as the choice below answers the question in the slot and means nothing without
        // it.
        ASSERT_EQ(fx.dialog(), "unsaved 1 Quit");
        EXPECT_EQ(fx.tabs(), (std::vector<std::uint64_t> { 1, 2 }));
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::on_unsaved_choice(b, c.choice, shown, cx); });
        fx.settle();
        auto logs = ivra::testing::take_logs();
        EXPECT_EQ(fx.tabs(), c.tabs) << int(c.choice);
        // The platform is asked to quit only when no tab holds the quit back, so after Cancel this
        // stays false.
        EXPECT_EQ(fx.app.platform->quit_requested(), c.quitting) << int(c.choice);
        EXPECT_EQ(count_lines(logs, "office: the quit stopped"), c.choice == close::Choice::Cancel ? 1u : 0u) << int(c.choice);
        EXPECT_EQ(base::testing::read_file(fx.scratch / "b.ods"), c.second) << int(c.choice);
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), "v1");
        EXPECT_EQ(base::testing::read_file(fx.scratch / "c.ods"), "v1");
    }
}

// The conflict's answers carry the waiting close on: keep writes ours, copy asks for a path and
// writes there, reload opens the file again in a new tab; a deleted file is written back by keep.
TEST(SaveChain, TheConflictsAnswers)
{
    struct Case {
        char const* what;
        close::ConflictChoice choice;
        bool delete_file;
        char const* file;
        std::vector<std::uint64_t> tabs;
        std::size_t reopened;
    };
    // The first save already used up "bytes 1" before it met the conflict, so keep and copy ask
    // the engine again and write "bytes 2". Reload and copy leave the other side's text in a.ods.
    // The waiting close goes through in all four cases.
    for (auto const& c : { Case { "keep", close::ConflictChoice::Keep, false, "bytes 2", {}, 0 }, Case { "keep, deleted", close::ConflictChoice::Keep, true, "bytes 2", {}, 0 },
             Case { "reload", close::ConflictChoice::Reload, false, "theirs, longer", {}, 1 }, Case { "copy", close::ConflictChoice::Copy, false, "theirs, longer", {}, 0 } }) {
        Chain fx;
        auto id = fx.add_tab("a.ods");
        fx.edit(id);
        if (c.delete_file)
            fs::remove(fx.scratch / "a.ods");
        else
            base::testing::write_file(fx.scratch / "a.ods", "theirs, longer");
        fx.save(id, Then::Tab);
        fx.settle();
        ASSERT_EQ(fx.dialog(), "conflict 0 Tab") << c.what;
        // The engine had already run when the conflict was found, yet its bytes were not written.
        EXPECT_EQ(fx.step->calls(), 1u) << c.what;
        // Scripted before the choice is made, since choosing a copy is what raises the path
        // question.
        if (c.choice == close::ConflictChoice::Copy)
            fx.app.platform->script_new_path_answer(std::optional(fx.scratch / "copy.ods"));
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::on_conflict_choice(b, c.choice, shown, cx); });
        fx.settle();
        EXPECT_EQ(fx.dialog(), "none") << c.what;
        EXPECT_EQ(base::testing::read_file(fx.scratch / "a.ods"), c.file) << c.what;
        EXPECT_EQ(fx.tabs(), c.tabs) << c.what;
        // Reload hands the path to Book::open_file, which only records it, so the tab list stays
        // empty.
        EXPECT_EQ(fx.state().reopened.size(), c.reopened) << c.what;
        if (c.choice == close::ConflictChoice::Copy) {
            EXPECT_EQ(base::testing::read_file(fx.scratch / "copy.ods"), "bytes 2") << c.what;
        }
    }
}

// Closing removes the tab's own work folder, never one outside the work root nor through a link.
TEST(SaveChain, ClosingRemovesOnlyItsOwnWorkFolder)
{
    Chain fx;
    auto own = fx.add_tab("a.ods");
    auto outside = fx.add_tab("b.ods");
    auto linked = fx.add_tab("c.ods");
    fs::create_directories(fx.scratch / "elsewhere");
    base::testing::write_file(fx.scratch / "elsewhere" / "keep.txt", "k");
    // Tab 1 now names a folder outside the work root.
    fx.tab(outside).work_dir = fx.scratch / "elsewhere";
    fs::remove_all(fx.scratch / "work" / "doc-2");
    // Tab 2 keeps its work_dir, which still reads as work/doc-2 but leads outside through the
    // link. A check of the path's text alone would accept it.
    fs::create_directory_symlink(fx.scratch / "elsewhere", fx.scratch / "work" / "doc-2");
    for (auto id : { own, outside, linked })
        fx.in_window([&](Book& b, ivra::Window& shown, ivra::Context<Book>& cx) { close::close_and_release(b, id, shown, cx); });
    fx.settle();
    EXPECT_FALSE(fs::exists(fx.scratch / "work" / "doc-0"));
    // One file guards both cases, because tabs 1 and 2 lead to the same folder.
    EXPECT_EQ(base::testing::read_file(fx.scratch / "elsewhere" / "keep.txt"), "k");
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "it is not a work folder of this run"), 2u);
    // A work folder left in place does not hold up the rest of the close: the tabs and their
    // registry entries still go.
    EXPECT_TRUE(fx.tabs().empty());
    EXPECT_EQ(fx.state().office.registry.size(), 0u);
}

}
}

namespace ulvo_office {
namespace {

// A save that cannot go over the tab's own file asks where to save instead (a new document, a
// file with macros) or says why (a format the window cannot write); each of these ends a waiting
// quit, a missing start folder too.
TEST(SaveChain, ASaveThatCannotGoToItsOwnFile)
{
    struct Case {
        char const* what;
        std::string file;
        // The tab has no file yet, so its session path is cleared after it is built.
        bool no_path;
        std::optional<Risk> risk;
        bool folder;
        // The scripted reply to the path question. A reply holding no path means the user
        // cancelled, and an error means the panel failed. Left empty where no question is
        // expected.
        std::optional<base::NewPathAnswer> answer;
        std::vector<std::string> notices;
        std::size_t asked;
        bool stopped;
    };
    // The csv case is refused by its format, named in lower case though the file ends in .CSV. The
    // next two get as far as the path question. The last fails before it, having no folder to
    // start in, so asked is 0.
    std::vector<Case> cases {
        { "csv", "data.CSV", false, std::nullopt, true, std::nullopt, { "save data.CSV: cannot save .csv" }, 0, true },
        { "new, cancelled", "Untitled 1", true, std::nullopt, true, base::NewPathAnswer(std::nullopt), {}, 1, true },
        { "macros, panel failed", "m.xlsm", false, Risk::Macros, true, base::NewPathAnswer(base::Error::other("no portal")), { "panel no portal" }, 1, true },
        { "new, no documents folder", "Untitled 1", true, std::nullopt, false, std::nullopt, { "panel no documents folder" }, 0, true },
    };
    for (auto const& c : cases) {
        Chain fx;
        // Even a tab for a new document starts from a real file, because its Session is opened
        // from a path.
        auto id = fx.add_tab(c.no_path ? "placeholder.ods" : c.file);
        auto& tab = fx.tab(id);
        tab.name = ivra_shared_string::SharedString(c.file);
        if (c.no_path)
            tab.session.path.reset();
        tab.risk = c.risk;
        // Makes Book::default_save_folder return nothing.
        if (!c.folder)
            fx.state().folder.reset();
        if (c.answer)
            fx.app.platform->script_new_path_answer(*c.answer);
        fx.save(id, Then::Quit);
        fx.settle();
        auto logs = ivra::testing::take_logs();
        EXPECT_EQ(fx.notices(), c.notices) << c.what;
        auto const& asked = fx.app.platform->new_path_questions();
        // Asserted, because the checks below read the first question.
        ASSERT_EQ(asked.size(), c.asked) << c.what;
        if (c.asked) {
            EXPECT_EQ(asked[0].folder, fx.scratch.path()) << c.what;
            // The suggested name gets .xlsx: appended to "Untitled 1", and in place of the old
            // ending for "m.xlsm", a format that cannot hold macros.
            EXPECT_EQ(asked[0].name, c.no_path ? "Untitled 1.xlsx" : "m.xlsx") << c.what;
        }
        EXPECT_EQ(count_lines(logs, "office: the quit stopped"), c.stopped ? 1u : 0u) << c.what;
        EXPECT_EQ(fx.step->calls(), 0u) << c.what;
        // Although a quit was waiting, the tab stays open, since nothing of it was saved.
        EXPECT_EQ(fx.tabs(), std::vector<std::uint64_t> { id }) << c.what;
    }
}

}
}
