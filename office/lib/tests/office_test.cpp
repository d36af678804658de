/*
 * Drives the office shell's state through whole paths, from a tab opening or a command to the
 * notices, log lines, engine calls and trace that result. A Shell fixture builds the App, window,
 * root and Book, and its helpers run work inside App updates, so a test acts through them and then
 * settles the dispatcher before reading results. Background calls run on worker threads and their
 * replies come back into the Book, which is why many tests hold an engine or a gate to fix the
 * order of events. Captured log lines are taken and emptied as a test goes, so each count covers
 * what happened since the previous take.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "lok/view/tests/view_fixture.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/lib/view_events.h"
#include "office/lok/commands.h"
#include "office/lok/engine.h"
#include "office/zoom/zoom.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

// The shell's state on a headless App: real document views whose engine is the recording stand-in,
// a window of the test's own in place of the spreadsheet window, and a real root whose notice
// stack the tests read.
namespace ulvo_office {
namespace {

namespace fs = std::filesystem;
using ulvo_ivra_component::feedback::toast::Toaster;
using ulvo_lok::client::DocumentKind;
using ulvo_lok::view::ViewInput;
using ulvo_lok::view::testing::FakeEngine;
using ulvo_lok::view::testing::stand_in_spreadsheet;
using ulvo_ui::shell::root::Root;

// The tests compare notices with these exact texts. The placeholder takes the error's own text, so
// "boom" is shown as "The engine refused: boom".
ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "command.blocked.no_document", "No open document" },
    { "office.error.engine", "The engine refused: {error}" },
    { "office.error.engine.none", "The engine gave no reason." },
    { "office.error.changed", "The document changed meanwhile; try again" },
};

// The window as the shell sees it: the embedded office and a trace of its hook.
struct Book {
    Office office;
    // One list for engine-state hooks, asks and replies alike, in the order they ran on the Book.
    // Tests pick their lines out by prefix or by part.
    std::vector<std::string> trace;

    void on_engine_state(std::uint64_t tab, ivra::Entity<LokView> const&, ivra::Context<Book>&) { trace.push_back(fmt::format("engine state {}", tab)); }
    std::optional<fs::path> default_save_folder(Tab const&) const { return std::nullopt; }
};
// Stops the build here, with a short message, if Book no longer meets what the shell asks of a
// window.
static_assert(OfficeView<Book>);

// Gives the headless window something to render. What the tests need is the opened window's id,
// which the Office must hold before a reply can be delivered into it.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// A toast cut down to what the tests check, with equality so that a whole stack can be compared at
// once.
struct Notice {
    std::string text;
    Tone tone;
    bool operator==(Notice const&) const = default;
};

// Matches anywhere in a line and counts a line once even if the part occurs in it twice. Tests
// therefore pass the level and logger with the text when they mean one exact source.
std::size_t count_lines(std::vector<std::string> const& lines, std::string_view part)
{
    return std::size_t(std::ranges::count_if(lines, [&](auto const& line) { return line.find(part) != std::string::npos; }));
}

// Owns everything a test touches. Tab ids start at 0 and each tab brings one engine, so
// engines[id] is the engine of tab id, and document ids are 100 + id.
struct Shell {
    // Every layer returns decltype(auto), so a reference returned by the work comes out as a
    // reference. office() depends on that; a plain auto at any layer would turn it into a value.
    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return app.update([&](ivra::App& a) -> decltype(auto) { return a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) -> decltype(auto) { return work(b, cx); }); });
    }
    // Takes a copy of the view's handle in one update and enters the view in a second one. The tab
    // must be open, since the result of find is dereferenced directly.
    template<typename F>
    decltype(auto) in_view(std::uint64_t tab, F&& work)
    {
        auto view = in_book([&](Book& b, auto&) { return b.office.find(tab)->view; });
        return app.update([&](ivra::App& a) { return a.update_entity(view, [&](LokView& v, ivra::Context<LokView>& cx) { return work(v, cx); }); });
    }
    explicit Shell(std::size_t workers = 2, SharedClient engine = {})
        : app(workers)
    {
        // Capture starts before any setup, and the take at the end of the constructor throws the
        // setup's lines away, so a test's first take holds its own lines alone.
        ivra::testing::capture_logs();
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            if (!opened)
                base::fatal("a headless window opens");
            window = opened->id();
            toaster = a.new_entity<Toaster>([](auto&) { return Toaster {}; });
            root = a.new_entity<Root>([&](auto&) { return Root { .recent = {}, .focus = a.new_focus_handle(), .last_command = {}, .toaster = *toaster, .commands = {}, .page = {} }; });
            book = a.new_entity<Book>([&](auto&) { return Book { Office::create(engine, "/nonexistent/work", a), {} }; });
        });
        // A new Office has neither root nor window, so both are filled in here. The office gets a
        // weak root; the fixture's own handle is what keeps the root alive.
        in_book([&](Book& b, auto&) {
            b.office.root = root->downgrade();
            b.office.window = window;
        });
        ivra::testing::take_logs();
    }
    ~Shell()
    {
        // A test can end early on a failed assertion while an engine still holds a call. Releasing
        // here, before the members are destroyed, leaves no call held during teardown.
        for (auto const& engine : engines)
            engine->release();
    }

    // The state stays where it is between updates: a test steps into it directly.
    Office& office()
    {
        // The return type is spelled out because the lambda would otherwise deduce a value instead
        // of a reference to the book's own office.
        return in_book([](Book& b, auto&) -> Office& { return b.office; });
    }

    // A tab whose view runs on a stand-in engine of its own; shown, as an opening would.
    std::uint64_t add_tab()
    {
        return in_book([&](Book& b, ivra::Context<Book>& cx) {
            // The id is taken first because the document id is derived from it: tab 2 works on
            // document 102, and report() relies on the same sum.
            auto id = b.office.take_tab_id();
            auto [doc, view] = stand_in_spreadsheet(100 + id, engines, feed, cx.app());
            b.office.add_tab(Tab { .id = id, .name = ivra_shared_string::SharedString(fmt::format("t{}", id)), .view = view, .doc = doc });
            // Subscribed once the tab is in the list, so an event that arrives for this id finds
            // its tab.
            open::subscribe_view(view, id, cx);
            return id;
        });
    }
    // Typed text that the lane takes and the engine holds until released.
    void hold_typing(std::uint64_t tab)
    {
        // The hold comes before the input; the other way round the engine could serve the text at
        // once. Waiting for the first call then guarantees that the text has reached the engine,
        // so the view stands at 0 of 1 served.
        engines[tab]->hold();
        in_view(tab, [](LokView& v, auto&) { v.queue_input(ViewInput::Text { "7", ulvo_lok::client::TextInputType::Text }); });
        engines[tab]->wait_for_calls(1);
    }
    void report(std::uint64_t tab, ulvo_lok::protocol::DocSnapshot snapshot)
    {
        // Addresses the snapshot to the tab's document and gives it a higher number than any
        // before it, so it counts as news. The settle lets the view and its subscribers react
        // before the caller checks anything.
        snapshot.doc = 100 + tab;
        snapshot.seq = ++seq;
        feed->update(snapshot.doc, std::move(snapshot));
        settle();
    }
    void settle() { app.dispatcher->run_until_parked(); }
    std::vector<Notice> notices()
    {
        auto const& state = app.update([&](ivra::App& a) -> Toaster const& { return a.read(*toaster); });
        std::vector<Notice> shown;
        for (auto const& entry : state.entries)
            shown.push_back({ entry.toast.message.to_string(), entry.toast.tone.value_or(Tone::Info) });
        return shown;
    }

    // Declared first and so destroyed last: the entity handles below are dropped while the App
    // still exists.
    ivra::testing::AppFixture app;
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    std::vector<std::shared_ptr<FakeEngine>> engines;
    // These handles are optional because they can be made only inside an App update in the
    // constructor body. Tests also reset the book to play a window that went away.
    std::optional<ivra::Entity<Toaster>> toaster;
    std::optional<ivra::Entity<Root>> root;
    std::optional<ivra::Entity<Book>> book;
    ivra::WindowId window;
    std::uint64_t seq { 0 };
};

// Each case opens tabs 0, 1 and 2 and closes one. Closing the shown tab moves to the last in the
// strip: closing 0 leaves 1 and 2 and shows 2, while closing 2 shows 1. Closing another tab leaves
// the shown id alone, even when it is a stale 9.
TEST(OfficeTabs, IdsAreNeverReusedAndClosingTheShownTabShowsTheLastOneLeft)
{
    struct Case {
        char const* what;
        std::uint64_t shown;
        std::uint64_t closed;
        std::optional<std::uint64_t> after;
    };
    for (auto const& c : { Case { "the shown first", 0, 0, 2 }, Case { "the shown middle", 1, 1, 2 }, Case { "the shown last", 2, 2, 1 },
             Case { "one not shown", 0, 2, 0 }, Case { "one while a closed id is shown", 9, 1, 9 } }) {
        Shell fx;
        for (int i = 0; i < 3; ++i)
            fx.add_tab();
        fx.office().active = c.shown;
        ASSERT_TRUE(fx.office().remove_tab(c.closed)) << c.what;
        EXPECT_EQ(fx.office().active, c.after) << c.what;
        // The strip keeps its order, and the next tab gets an id no tab ever had.
        std::vector<std::uint64_t> left;
        for (auto const& tab : fx.office().tabs)
            left.push_back(tab.id);
        std::vector<std::uint64_t> expected { 0, 1, 2 };
        std::erase(expected, c.closed);
        EXPECT_EQ(left, expected) << c.what;
        // Ids 0 to 2 are used up, so the new tab gets 3 even though one of them is free again.
        // Adding it also makes it the shown tab.
        EXPECT_EQ(fx.add_tab(), 3u) << c.what;
        EXPECT_EQ(fx.office().active, 3u) << c.what;
        EXPECT_FALSE(fx.office().remove_tab(c.closed)) << c.what << ": a closed id names nothing";
    }

    Shell fx;
    // Closing the sole tab leaves nothing to show, and the id counter still moves on to 1.
    fx.add_tab();
    fx.office().remove_tab(0);
    EXPECT_EQ(fx.office().active, std::nullopt);
    EXPECT_EQ(fx.add_tab(), 1u);
    fx.office().active = 0;
    EXPECT_EQ(fx.office().active_tab(), nullptr) << "a stale id counts as none";
}

// Covers both ways of having no shown tab and expects the same from each: one warning notice, one
// matching log line and no work started.
TEST(OfficeGate, EachGatedCommandWithoutAShownTabWarnsOnceAndRunsNothing)
{
    using Command = std::function<void(Office&, ivra::App&)>;
    struct Case {
        char const* what;
        Command command;
    };
    std::vector<Case> commands {
        { "a plain command", [](Office& o, ivra::App& a) { lok::run_command(o, "calc.now", {}, a); } },
        { "a numbered command", [](Office& o, ivra::App& a) { lok::run_command(o, "sheet.delete", { "2" }, a); } },
        { "the gate itself", [](Office& o, ivra::App& a) { EXPECT_EQ(gated_tab(o, a), nullptr); } },
    };
    // The first round has no tab at all. The second has tab 0 open while the shown id is 5, so a
    // gate that looked merely for an id being set would let the command through.
    for (bool stale : { false, true }) {
        for (auto const& c : commands) {
            Shell fx;
            if (stale) {
                fx.add_tab();
                fx.office().active = 5;
            }
            fx.in_book([&](Book& b, auto& cx) { c.command(b.office, cx.app()); });
            fx.settle();
            auto const what = fmt::format("{}{}", c.what, stale ? ", a stale id shown" : "");
            EXPECT_EQ(fx.notices(), (std::vector<Notice> { { "No open document", Tone::Warning } })) << what;
            auto logs = ivra::testing::take_logs();
            EXPECT_EQ(count_lines(logs, "WARN ulvo_office: ulvo-table: No open document"), 1u) << what;
            // The command runner logs under this name when it runs a command, so a zero count
            // shows that the gate stopped the command before that point.
            EXPECT_EQ(count_lines(logs, "ulvo_office::lok"), 0u) << what;
            if (stale) {
                EXPECT_TRUE(fx.engines[0]->served.empty()) << what;
            }
        }
    }

    // A pushed notice shows without the log line its caller writes itself.
    {
        Shell fx;
        fx.in_book([&](Book& b, auto& cx) { push_notice(b.office, "Pushed", Tone::Info, cx.app()); });
        EXPECT_EQ(fx.notices(), (std::vector<Notice> { { "Pushed", Tone::Info } }));
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), "Pushed"), 0u);
    }

    // With the root gone the notice is lost; its log line is not.
    Shell fx;
    // An empty weak handle stands for a root that has been released. The notice has nowhere to go,
    // and the command must still return normally and leave its log line.
    fx.office().root = {};
    fx.in_book([&](Book& b, auto& cx) { lok::run_command(b.office, "calc.now", {}, cx.app()); });
    EXPECT_TRUE(fx.notices().empty());
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "WARN ulvo_office: ulvo-table: No open document"), 1u);
}

// A number such as "2" means a sheet only as long as the document has not changed since it was
// read. These commands therefore carry the revision they were read at, called the stamp, and are
// refused without one.
TEST(OfficeCommands, ACommandThatNamesSomethingByNumberRunsOnlyAtTheStampOfItsTab)
{
    Shell fx;
    auto tab = fx.add_tab();
    auto run = [&](std::string id, std::vector<std::string> texts) {
        fx.in_book([&](Book& b, auto& cx) { lok::run_command(b.office, id, std::move(texts), cx.app()); });
        fx.settle();
    };
    // No sheets have been read for this tab yet, so there is no stamp to send and the command is
    // refused before the engine sees it. The unknown command below ends the same way, which the
    // empty served list confirms.
    run("sheet.delete", { "2" });
    EXPECT_EQ(fx.notices(), (std::vector<Notice> { { "The engine refused: sheet.delete; names something by number; run it at the state it was read", Tone::Danger } }));
    run("no.such", {});
    EXPECT_EQ(fx.notices().back(), (Notice { "The engine refused: no command no.such", Tone::Danger }));
    EXPECT_TRUE(fx.engines[tab]->served.empty());

    // Gives the tab a read state at revision 5. From here on sheet.delete can take its stamp from
    // the tab.
    fx.office().find(tab)->sheets = Sheets { LokDoc { 1, 100, 5, DocumentKind::Spreadsheet }, {}, 0 };
    run("sheet.delete", { "2" });
    run("calc.now", {});
    // The caller's own state at revision 3 is sent, not the tab's 5. A command picked from an
    // older reading must be judged against that reading.
    fx.in_book([&](Book& b, auto& cx) { lok::run_command_on(b.office, tab, LokDoc { 1, 100, 3, DocumentKind::Spreadsheet }, "sheet.hide", { "1" }, cx.app()); });
    fx.settle();
    EXPECT_EQ(fx.notices().size(), 2u) << "the runs show nothing";

    struct Sent {
        std::optional<std::uint64_t> revision;
        std::string id;
        bool operator==(Sent const&) const = default;
    };
    std::vector<Sent> sent;
    // Keeps the command batches and skips other input. A batch without a stamp becomes nullopt,
    // which is what calc.now should show since it names nothing by number.
    for (auto const& input : fx.engines[tab]->served)
        if (auto const* batch = std::get_if<ViewInput::Actions>(&input.kind))
            sent.push_back({ batch->stamp ? std::optional(batch->stamp->revision) : std::nullopt, batch->actions.at(0).first });
    EXPECT_EQ(sent, (std::vector<Sent> { { 5, "sheet.delete" }, { std::nullopt, "calc.now" }, { 3, "sheet.hide" } }));
    auto logs = ivra::testing::take_logs();
    // Two lines, because the first, refused sheet.delete was logged as well as the one that
    // reached the engine.
    EXPECT_EQ(count_lines(logs, "INFO ulvo_office::lok: ulvo-table: runs sheet.delete"), 2u);
    EXPECT_EQ(count_lines(logs, "INFO ulvo_office::lok: ulvo-table: runs sheet.hide at a read state"), 1u);

    // A tab closed meanwhile: nothing at all.
    fx.in_book([&](Book& b, auto& cx) { lok::run_command_on(b.office, 9, LokDoc {}, "sheet.hide", { "1" }, cx.app()); });
    fx.settle();
    EXPECT_EQ(fx.notices().size(), 2u);
    // The logs were taken just above, so an empty list means that the command for closed tab 9
    // left no line.
    EXPECT_TRUE(ivra::testing::take_logs().empty());

    // An error with empty text gets a sentence of its own; otherwise the notice would end after
    // "The engine refused:".
    fx.in_book([&](Book& b, auto& cx) { show_engine_error(b.office, base::Error::other(""), cx.app()); });
    EXPECT_EQ(fx.notices().back(), (Notice { "The engine gave no reason.", Tone::Danger }));
}

// A command of the test that asks the engine: it records when it runs and what the view had
// served then, and its reply records the outcome.
void ask(Book& book, std::uint64_t tab, std::string label, ivra::Context<Book>& cx)
{
    // The trace line is written on entry, before it is known whether the query can start. A
    // command that is parked and run again thus leaves two ask lines with different served counts.
    if (auto const* found = book.office.find(tab)) {
        auto const& view = cx->read(found->view);
        book.trace.push_back(fmt::format("ask {} ({} of {} served)", label, view.served_input, view.input_count));
    }
    // The first callback repeats the whole command and is what runs once a parked command is let
    // go. The second does the query with the engine and document, and the third brings its outcome
    // back into the Book.
    run_tab_query(
        book, tab, cx, [tab, label](Book& b, ivra::Window&, ivra::Context<Book>& c) { ask(b, tab, label, c); },
        [label](SharedClient const&, LokDoc const& doc) -> base::Result<std::string> { return fmt::format("{} on {}", label, doc.document); },
        [](Book& b, std::uint64_t, base::Result<std::string> outcome, ivra::Window&, ivra::Context<Book>&) { b.trace.push_back("reply " + *outcome); });
}

// Keeps order and repeats and matches at the start of a line alone, so tests can compare the exact
// sequence of asks without the replies mixed in.
std::vector<std::string> with_prefix(std::vector<std::string> const& lines, std::string_view prefix)
{
    std::vector<std::string> kept;
    for (auto const& line : lines)
        if (line.starts_with(prefix))
            kept.push_back(line);
    return kept;
}

// Tab 0 has text the engine is still holding, so A and B must wait. Tab 1 has nothing queued, so C
// must go through in the meantime: waiting is per tab.
TEST(DeferredQuery, ACommandWaitsBehindQueuedInputAndParkedOnesRunInTheirOrderOnceItIsServed)
{
    Shell fx;
    auto typed = fx.add_tab();
    auto other = fx.add_tab();
    fx.hold_typing(typed);
    fx.in_book([&](Book& b, auto& cx) {
        ask(b, typed, "A", cx);
        ask(b, typed, "B", cx);
        ask(b, other, "C", cx);
    });
    // Waits for C's reply in particular, since A and B cannot finish until the engine is released.
    fx.app.dispatcher->run_until([&] { return fx.office().tabs.size() == 2 && count_lines(fx.in_book([](Book& b, auto&) { return b.trace; }), "reply C") == 1; });
    auto logs = ivra::testing::take_logs();
    EXPECT_EQ(count_lines(logs, "INFO ulvo_office: ulvo-table: tab 0 waits for queued input"), 2u);
    EXPECT_EQ(fx.office().deferred.size(), 2u);
    EXPECT_EQ(count_lines(fx.in_book([](Book& b, auto&) { return b.trace; }), "reply A"), 0u) << "nothing overtakes the typing";

    fx.engines[typed]->release();
    fx.settle();
    auto trace = fx.in_book([](Book& b, auto&) { return b.trace; });
    // Three lines from the first attempts, then A and B again in their old order with the typing
    // served. The replies are checked by count alone, so their order among themselves is left
    // open.
    EXPECT_EQ(with_prefix(trace, "ask"), (std::vector<std::string> { "ask A (0 of 1 served)", "ask B (0 of 1 served)", "ask C (0 of 0 served)", "ask A (1 of 1 served)", "ask B (1 of 1 served)" }));
    EXPECT_EQ(count_lines(trace, "reply A on 100"), 1u);
    EXPECT_EQ(count_lines(trace, "reply B on 100"), 1u);
    EXPECT_EQ(count_lines(trace, "reply C on 101"), 1u);
    EXPECT_TRUE(fx.office().deferred.empty());
}

// The parked commands of the two tabs are interleaved as A, K, B, so dropping those of the closed
// tab has to pick entries from both sides of the one that stays.
TEST(DeferredQuery, ClosingATabDropsItsParkedCommandsAndKeepsTheOthers)
{
    Shell fx;
    auto closed = fx.add_tab();
    auto kept = fx.add_tab();
    fx.hold_typing(closed);
    fx.hold_typing(kept);
    fx.in_book([&](Book& b, auto& cx) {
        ask(b, closed, "A", cx);
        ask(b, kept, "K", cx);
        ask(b, closed, "B", cx);
    });
    // Holding the removed tab keeps its view alive until its engine has been released. Its parked
    // commands must be gone already at this point, not merely once the view is destroyed.
    auto removed = fx.office().remove_tab(closed);
    ASSERT_EQ(fx.office().deferred.size(), 1u);
    EXPECT_EQ(fx.office().deferred[0].tab, kept);
    fx.engines[closed]->release();
    removed.reset();
    fx.engines[kept]->release();
    fx.settle();
    auto trace = fx.in_book([](Book& b, auto&) { return b.trace; });
    // K alone has a second ask line. A and B ran once, were parked, and went with their tab.
    EXPECT_EQ(with_prefix(trace, "ask"), (std::vector<std::string> { "ask A (0 of 1 served)", "ask K (0 of 1 served)", "ask B (0 of 1 served)", "ask K (1 of 1 served)" }));
    EXPECT_EQ(with_prefix(trace, "reply"), (std::vector<std::string> { "reply K on 101" }));
}

// Hits the gap between a parked command leaving the list and its task running. The window goes in
// that gap, so the task must find it missing and stop.
TEST(DeferredQuery, ACommandReleasedAfterItsWindowWentNeverRuns)
{
    Shell fx;
    auto tab = fx.add_tab();
    fx.hold_typing(tab);
    fx.in_book([&](Book& b, auto& cx) { ask(b, tab, "A", cx); });
    fx.engines[tab]->release();
    // Up to the release: the command's own task is queued and has not run.
    fx.app.dispatcher->run_until([&] { return fx.office().deferred.empty(); });
    // Copied now because the Book is released next. What happens afterwards can be seen from the
    // log line alone.
    auto trace = fx.in_book([](Book& b, auto&) { return b.trace; });
    fx.book.reset();
    // An empty update gives the App the chance to release entities whose last handle was dropped.
    // Without it the weak handle could still find the book.
    fx.app.update([](ivra::App&) {});
    fx.settle();
    EXPECT_EQ(with_prefix(trace, "ask"), (std::vector<std::string> { "ask A (0 of 1 served)" }));
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "INFO ulvo_office: ulvo-table: a parked command for tab 0 is dropped: entity released"), 1u);
}

// Each case breaks one condition for delivery, then checks the error text and that the callback
// left no trace. The cases differ in what is missing: the entity, the App, the window id, a free
// App or the window itself.
TEST(DeferredQuery, AnOutcomeTheWindowCannotTakeIsDroppedAtEachCheck)
{
    struct Case {
        char const* what;
        std::function<void(Shell&)> arrange;
        std::function<base::Result<void>(Shell&, ivra::AsyncContext const&)> deliver;
        char const* error;
    };
    // The normal delivery, shared by several cases. Its callback adds a trace line, so an empty
    // trace proves that it did not run.
    auto plain = [](Shell& fx, ivra::AsyncContext const& async) {
        return update_in_window(fx.book->downgrade(), async, [](Book& b, ivra::Window&, ivra::Context<Book>&) { b.trace.push_back("replied"); });
    };
    // Arrange changes the shell beforehand, while deliver can change the call itself. The busy
    // case delivers from inside an update, when the App is already borrowed, and the last case
    // names a window id that was not opened.
    std::vector<Case> cases {
        { "the window's entity released", [](Shell&) {}, [](Shell&, ivra::AsyncContext const& async) { return update_in_window(ivra::WeakEntity<Book> {}, async, [](Book&, ivra::Window&, auto&) {}); }, "entity released" },
        { "the App released", [](Shell&) {}, [&](Shell& fx, ivra::AsyncContext const& async) { return plain(fx, ivra::AsyncContext({}, async.foreground_executor(), async.background_executor())); }, "app was released before async operation completed" },
        { "no window yet", [](Shell& fx) { fx.office().window.reset(); }, plain, "the documents have no window" },
        { "the App busy", [](Shell&) {}, [&](Shell& fx, ivra::AsyncContext const& async) { return fx.app.update([&](ivra::App&) { return plain(fx, async); }); }, "the app is already borrowed" },
        { "the window gone", [](Shell& fx) { fx.office().window = ivra::WindowId { 4242, 1 }; }, plain, "window not found" },
    };
    for (auto const& c : cases) {
        Shell fx;
        c.arrange(fx);
        auto async = fx.app.update([](ivra::App& a) { return a.to_async(); });
        auto outcome = c.deliver(fx, async);
        ASSERT_FALSE(outcome) << c.what;
        EXPECT_EQ(outcome.error().text(), c.error) << c.what;
        EXPECT_TRUE(fx.in_book([](Book& b, auto&) { return b.trace; }).empty()) << c.what;
    }

    Shell fx;
    auto async = fx.app.update([](ivra::App& a) { return a.to_async(); });
    // The same delivery with nothing broken must succeed, which shows that the failures above come
    // from the broken condition and not from the call.
    ASSERT_TRUE(plain(fx, async));
    EXPECT_EQ(fx.in_book([](Book& b, auto&) { return b.trace; }), (std::vector<std::string> { "replied" }));
}

TEST(DeferredQuery, AReplyForAWindowThatClosedWhileItsCallRanIsDroppedWithAnInfoLine)
{
    Shell fx;
    auto tab = fx.add_tab();
    // The query waits on this promise, so it cannot return before the book is gone, whenever its
    // thread happens to start.
    std::promise<void> go;
    auto gate = go.get_future().share();
    // Written on a worker thread and read by the test, hence atomic.
    std::atomic<bool> ran { false };
    fx.in_book([&](Book& b, auto& cx) {
        start_query(
            b, tab, cx,
            [gate, &ran](SharedClient const&, LokDoc const&) -> base::Result<int> {
                gate.wait();
                ran = true;
                return 1;
            },
            [](Book& b, std::uint64_t, base::Result<int>, ivra::Window&, ivra::Context<Book>&) { b.trace.push_back("replied"); });
    });
    // The release comes before the promise is set, which fixes the order under test: the window
    // goes first, then the reply arrives.
    fx.book.reset();
    fx.app.update([](ivra::App&) {});
    go.set_value();
    fx.settle();
    EXPECT_TRUE(ran) << "a started call is never cancelled";
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "INFO ulvo_office: ulvo-table: a reply for tab 0 is dropped: entity released"), 1u);
}

// A dialog's reply is wanted only while its tab is the one shown. Both parts count: the id must
// match and the tab must still be open.
TEST(DeferredQuery, ADialogReplyForATabNoLongerShownIsDropped)
{
    Shell fx;
    auto first = fx.add_tab();
    auto second = fx.add_tab();
    // Empties the lines from adding the tabs, so the check after the first call shows that a
    // positive answer logs nothing.
    ivra::testing::take_logs();
    EXPECT_TRUE(still_shown(fx.office(), second));
    EXPECT_TRUE(ivra::testing::take_logs().empty());
    EXPECT_FALSE(still_shown(fx.office(), first));
    fx.office().remove_tab(second);
    // Puts the closed tab's id back as the shown one. Comparing ids alone would now say yes;
    // looking the tab up says no.
    fx.office().active = second;
    EXPECT_FALSE(still_shown(fx.office(), second)) << "a closed tab is not shown, whatever the id says";
    auto logs = ivra::testing::take_logs();
    EXPECT_EQ(count_lines(logs, "INFO ulvo_office: ulvo-table: tab 0 left; its dialog is dropped"), 1u);
    EXPECT_EQ(count_lines(logs, "INFO ulvo_office: ulvo-table: tab 1 left; its dialog is dropped"), 1u);
}

// Calls that record, under the worker lock, when they come in and leave.
struct LockProbe {
    // Guards all the fields below. It is separate from the worker lock being tested, and calls let
    // go of it between steps so that a failing worker lock would show.
    std::mutex mutex;
    // Notified when a call arrives and when one gets the worker lock, since one waiter looks at
    // the number waiting and another at the number of holders.
    std::condition_variable all_here;
    std::vector<std::string> inside;
    // Calls that have arrived and do not yet have the worker lock. The peaks beside the two
    // counters keep what a look at the end would miss.
    int waiting { 0 };
    int most_waiting { 0 };
    int holders { 0 };
    int most_holders { 0 };
};

// One call takes the worker lock and keeps it until the other 15 have queued up behind it. Then
// each must run from "in" to "out" without another call's line in between.
TEST(DeferredQuery, SixteenCallsAtOnceNeverInterleaveUnderTheWorkerLock)
{
    constexpr int CALLS = 16;
    base::testing::TempDir dir;
    base::testing::ScopedEnv worker_program { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS_LOK "/fake_lok_worker" };
    auto profile = dir.path() / "profile";
    fs::create_directories(profile);
    // The worker answers the shutdown and nothing else: no call sends a request.
    std::ofstream(profile / "script") << "recv\nreply\n";
    auto spawned = ulvo_lok::client::spawn_worker("/engine/program", profile, false);
    ASSERT_TRUE(spawned) << spawned.error().text();

    // One thread per call is needed, because waiting calls block their threads. With fewer than
    // 16, the first holder would wait its full ten seconds and the peak of 15 would not be
    // reached.
    Shell fx(CALLS, *spawned);
    for (int i = 0; i < 4; ++i)
        fx.add_tab();
    auto probe = std::make_shared<LockProbe>();
    auto call = [probe](int index) {
        return [probe, index](SharedClient const& engine, LokDoc const&) -> base::Result<int> {
            {
                // Counted before asking for the worker lock, in a scope of its own: keeping this
                // mutex while waiting for the worker lock would block the holder's own
                // bookkeeping.
                std::unique_lock lock(probe->mutex);
                probe->most_waiting = std::max(probe->most_waiting, ++probe->waiting);
                probe->all_here.notify_all();
            }
            lok::Hold held(engine, "a test call");
            // Declared after the worker lock and so released before it. The last line and the
            // holder count are therefore written while the call still has the worker lock.
            std::unique_lock lock(probe->mutex);
            --probe->waiting;
            probe->most_holders = std::max(probe->most_holders, ++probe->holders);
            probe->all_here.notify_all();
            probe->inside.push_back(fmt::format("in {}", index));
            // The first holder lets the others pile up at the lock before it goes on.
            if (index == 0)
                probe->all_here.wait_for(lock, std::chrono::seconds(10), [&] { return probe->waiting == CALLS - 1; });
            // Letting go of the mutex and yielding at each step invites other calls in. If the
            // worker lock did not keep them out, their lines would land between these.
            for (int step = 0; step < 3; ++step) {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
                probe->inside.push_back(fmt::format("step {}", index));
            }
            probe->inside.push_back(fmt::format("out {}", index));
            --probe->holders;
            return index;
        };
    };
    fx.in_book([&](Book& b, auto& cx) {
        start_query(b, 0, cx, call(0), [](Book& book, std::uint64_t, base::Result<int> r, ivra::Window&, auto&) { book.trace.push_back(fmt::format("reply {}", *r)); });
    });
    // The task that starts the first call runs on the main thread; then its call holds the lock.
    while (fx.app.dispatcher->run_one()) {
    }
    {
        // The other calls start only after this one is known to hold the lock. Starting all at
        // once could let another call go first, and nobody would then wait for the pile-up.
        std::unique_lock lock(probe->mutex);
        ASSERT_TRUE(probe->all_here.wait_for(lock, std::chrono::seconds(10), [&] { return probe->holders == 1; }));
    }
    // Spreads the calls over the four tabs, for example call 5 on tab 1. The tabs share one
    // engine, so the lock has to hold across tabs and not merely within one.
    fx.in_book([&](Book& b, auto& cx) {
        for (int i = 1; i < CALLS; ++i)
            start_query(b, std::uint64_t(i % 4), cx, call(i), [](Book& book, std::uint64_t, base::Result<int> r, ivra::Window&, auto&) { book.trace.push_back(fmt::format("reply {}", *r)); });
    });
    fx.settle();

    // 15 and not 16, because call 0 stopped counting as waiting before the others were started.
    EXPECT_EQ(probe->most_waiting, CALLS - 1) << "the calls ran at once";
    EXPECT_EQ(probe->most_holders, 1);
    // Five lines per call, one "in", three steps and one "out", which makes 80. Each block of five
    // must then belong to a single call.
    ASSERT_EQ(probe->inside.size(), std::size_t(CALLS * 5));
    for (std::size_t at = 0; at < probe->inside.size(); at += 5) {
        // Cuts off "in ", so "in 12" gives "12". If a block began with some other line, the
        // comparisons below would fail.
        auto index = probe->inside[at].substr(3);
        EXPECT_EQ(probe->inside[at + 1], "step " + index) << at;
        EXPECT_EQ(probe->inside[at + 4], "out " + index) << at;
    }
    EXPECT_EQ(fx.in_book([](Book& b, auto&) { return b.trace.size(); }), std::size_t(CALLS));
}

// The revision counts changes, while the engine reports merely modified or not. These steps pin
// down how the two combine, and they run in order because each starts from the state the previous
// one left.
TEST(TabViewEvents, ModifiedReportsCountOneChangePerEditAndFalseGoesBackToSaved)
{
    using ulvo_files::session::SaveState;
    Shell fx;
    auto tab = fx.add_tab();
    auto modified = [&](char const* state) {
        ulvo_lok::protocol::DocSnapshot snapshot;
        snapshot.state_changes.push_back({ ".uno:ModifiedStatus", state });
        fx.report(tab, std::move(snapshot));
    };
    // The settle lets the engine serve the text, so the step is checked with the edit taken and
    // not still queued.
    auto edit = [&] {
        fx.in_view(tab, [](LokView& v, auto&) { v.queue_input(ViewInput::Text { "x", ulvo_lok::client::TextInputType::Text }); });
        fx.settle();
    };
    struct Step {
        char const* what;
        std::function<void()> act;
        std::uint64_t changes;
        SaveState state;
        bool modified;
    };
    // The first true counts as change 1 and its repeat adds nothing. An edit served while modified
    // makes 2. False returns to Saved and keeps 2. An edit in a saved document adds nothing by
    // itself; the true that follows makes it 3.
    for (auto const& step : {
             Step { "the first true", [&] { modified("true"); }, 1, SaveState::Dirty, true },
             Step { "the same true again", [&] { modified("true"); }, 1, SaveState::Dirty, true },
             Step { "an edit served", edit, 2, SaveState::Dirty, true },
             Step { "true after that edit", [&] { modified("true"); }, 2, SaveState::Dirty, true },
             Step { "false", [&] { modified("false"); }, 2, SaveState::Saved, false },
             Step { "an edit the engine does not count", edit, 2, SaveState::Saved, false },
             Step { "true again", [&] { modified("true"); }, 3, SaveState::Dirty, true },
         }) {
        step.act();
        auto const& found = *fx.office().find(tab);
        EXPECT_EQ(found.session.revision, step.changes) << step.what;
        EXPECT_EQ(found.session.state, step.state) << step.what;
        EXPECT_EQ(found.modified, step.modified) << step.what;
    }
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "session: back to the saved content"), 1u);
    // At least one hook call per step. More are allowed, since a step may report state more than
    // once.
    EXPECT_GE(count_lines(fx.in_book([](Book& b, auto&) { return b.trace; }), "engine state 0"), 7u);
}

TEST(TabViewEvents, AFailedRequestIsAnEngineNoticeAndAStaleOneSaysTheDocumentChanged)
{
    Shell fx;
    auto tab = fx.add_tab();
    // This handle keeps the view alive after its tab is closed, so a late failure still has a view
    // to arrive through.
    auto view = fx.office().find(tab)->view;
    auto fail = [&](std::string text) {
        ulvo_lok::protocol::DocSnapshot snapshot;
        snapshot.notices.push_back(std::move(text));
        fx.report(tab, std::move(snapshot));
    };
    // The "stale" prefix selects the warning that asks the user to try again, and the engine's
    // wording is left out. Other text, such as "boom", is shown inside the engine notice.
    fail("stale: the document is at revision 9");
    fail("boom");
    EXPECT_EQ(fx.notices(), (std::vector<Notice> { { "The document changed meanwhile; try again", Tone::Warning }, { "The engine refused: boom", Tone::Danger } }));
    ivra::testing::take_logs();

    // The view outlives its tab for a moment: its failure shows nothing.
    auto removed = fx.office().remove_tab(tab);
    fail("late");
    EXPECT_EQ(fx.notices().size(), 2u);
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "INFO ulvo_office::open: office: tab 0 failed after it closed"), 1u);
}

// The cases cover both limits, where a further step stays at 4 or 0.25, and values between levels:
// 0.3 goes in to 0.5 and 1.1 goes out to 1. Actual size gives 1 from either side.
TEST(OfficeZoom, TheZoomCommandsStepTheShownViewWithinItsLimits)
{
    using zoom::Step;
    struct Case {
        float from;
        Step step;
        float to;
    };
    Shell fx;
    auto tab = fx.add_tab();
    for (auto const& c : { Case { 4, Step::In, 4 }, Case { 0.25f, Step::Out, 0.25f }, Case { 0.3f, Step::In, 0.5f }, Case { 1.1f, Step::Out, 1 },
             Case { 0.67f, Step::ActualSize, 1 }, Case { 3.3f, Step::ActualSize, 1 } }) {
        fx.in_view(tab, [&](LokView& v, auto& cx) { v.zoom_to(c.from, cx); });
        fx.in_book([&](Book& b, auto& cx) { zoom::zoom_active(b, c.step, cx); });
        EXPECT_EQ(fx.in_view(tab, [](LokView& v, auto&) { return v.zoom; }), c.to) << c.from << " step " << int(c.step);
    }

    // No tab shown: nothing changes and nothing is said.
    fx.office().active = 7;
    fx.in_book([&](Book& b, auto& cx) { zoom::zoom_active(b, Step::In, cx); });
    // The last case above left the zoom at 1, so an unchanged 1 shows that a stale shown id makes
    // the command do nothing.
    EXPECT_EQ(fx.in_view(tab, [](LokView& v, auto&) { return v.zoom; }), 1.0f);
    EXPECT_TRUE(fx.notices().empty());

    // The control after its window went: one warning.
    auto weak = fx.book->downgrade();
    fx.book.reset();
    fx.app.update([](ivra::App&) {});
    ivra::testing::take_logs();
    fx.app.update([&](ivra::App& a) { zoom::zoom_from_control(weak, Step::In, a); });
    EXPECT_EQ(ivra::testing::take_logs(), (std::vector<std::string> { "WARN ulvo_office::zoom: office: zoom without a window: entity released" }));
}

// The rows pin down precedence: a risk beats saving, saving beats the session state, and the
// modified flag turns both Saved and ReadOnly into dirty. Loading and LoadFailed have no key of
// their own here and come out as dirty.
TEST(OfficeState, TheStatusKeyFollowsRiskSaveStateAndEditsNotYetServed)
{
    using ulvo_files::session::SaveState;
    struct Case {
        std::optional<Risk> risk;
        bool saving;
        SaveState state;
        bool modified;
        char const* key;
    };
    Shell fx;
    auto tab = fx.add_tab();
    for (auto const& c : {
             Case { Risk::Macros, true, SaveState::Saved, false, "office.state.risk" },
             Case { Risk::Signed, false, SaveState::Dirty, true, "office.state.signed" },
             Case { Risk::Repaired, true, SaveState::Saving, false, "office.state.repaired" },
             Case { std::nullopt, true, SaveState::Saved, false, "office.state.saving" },
             Case { std::nullopt, false, SaveState::Saving, false, "office.state.saving" },
             Case { std::nullopt, false, SaveState::ExternalModified, false, "office.state.external" },
             Case { std::nullopt, false, SaveState::SaveFailed, false, "office.state.failed" },
             Case { std::nullopt, false, SaveState::Saved, false, "office.state.saved" },
             Case { std::nullopt, false, SaveState::Saved, true, "office.state.dirty" },
             Case { std::nullopt, false, SaveState::Dirty, false, "office.state.dirty" },
             Case { std::nullopt, false, SaveState::Loading, false, "office.state.dirty" },
             Case { std::nullopt, false, SaveState::LoadFailed, false, "office.state.dirty" },
             Case { std::nullopt, false, SaveState::ReadOnly, false, "office.state.read_only" },
             Case { std::nullopt, false, SaveState::ReadOnly, true, "office.state.dirty" },
         }) {
        auto& found = *fx.office().find(tab);
        // All four inputs are set on every pass, so a row cannot inherit a value from the one
        // before it.
        found.risk = c.risk;
        found.saving = c.saving;
        found.session.state = c.state;
        found.modified = c.modified;
        EXPECT_EQ(fx.app.update([&](ivra::App& a) { return document_state_key(found, a); }), c.key) << c.key << " " << ulvo_files::session::state_name(c.state);
    }

    // An arrow key is no edit; typed text is one until the engine has taken it, in a saved
    // document and in one the engine holds read-only alike.
    auto key = [&] {
        auto const* shown = fx.office().find(tab);
        return std::string(fx.app.update([&](ivra::App& a) { return document_state_key(*shown, a); }));
    };
    for (auto [state, at_rest] : { std::pair { SaveState::Saved, "office.state.saved" }, std::pair { SaveState::ReadOnly, "office.state.read_only" } }) {
        auto& found = *fx.office().find(tab);
        found.risk.reset();
        found.saving = false;
        found.session.state = state;
        found.modified = false;
        // Held so that the input stays queued while the key is read. Served at once, the text
        // would leave nothing for the dirty check to see.
        fx.engines[tab]->hold();
        fx.in_view(tab, [](LokView& v, auto&) { v.queue_input(ViewInput::Key { 0, 1025 }); });
        EXPECT_EQ(key(), at_rest);
        fx.in_view(tab, [](LokView& v, auto&) { v.queue_input(ViewInput::Text { "1", ulvo_lok::client::TextInputType::Text }); });
        EXPECT_EQ(key(), "office.state.dirty");
        fx.engines[tab]->release();
        fx.settle();
        EXPECT_EQ(key(), at_rest);
    }
}

// States the starting point that the fixture builds on: root and window must be filled in later,
// and the first tab gets id 0.
TEST(OfficeState, ANewOfficeHasNoTabNoWindowAndARootThatNeverUpgrades)
{
    ivra::testing::AppFixture app;
    auto office = app.update([](ivra::App& a) { return Office::create({}, "/w", a); });
    EXPECT_EQ(office.active, std::nullopt);
    EXPECT_TRUE(office.tabs.empty());
    EXPECT_EQ(office.window, std::nullopt);
    EXPECT_FALSE(office.root.upgrade());
    EXPECT_EQ(office.next_tab_id, 0u);
    EXPECT_EQ(office.work_root, fs::path("/w"));
}

}
}
