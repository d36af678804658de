/*
 * Drives the panel through its public methods, its field's events and its view's notifications,
 * then checks what it asked, ran, announced, logged and drew. Fixture serves the tests of state: a
 * question lands in HeldEngine, the test answers it by index, and the answer runs inside an update
 * of the panel, which may ask the next question at once. Commands and notices the panel sends to
 * its host are recorded in lists. Drawn serves the last test, where the panel is really drawn and
 * is read back through the accessibility nodes its window sends. Every Fixture or Drawn is built
 * afresh, so indexes into the questions start at zero in each.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/theme/palette.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/tests/view_fixture.h"
#include "table/format/fill.h"
#include "table/format/panel.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

// The format panel's state on a headless App: the views it follows are real document views on the
// recording stand-in engine, its engine questions are held by the test until it answers them, and
// the window it sits in is a record of what it was asked to do.
namespace ulvo_table::format {
namespace {

using ulvo_lok::client::LokDoc;
using ulvo_lok::view::LokView;
using ulvo_lok::view::testing::FakeEngine;
using ulvo_lok::view::testing::stand_in_spreadsheet;

// Stores each question with its callback instead of answering, so a test can change the cursor,
// the tab or the field while the question is still out. Questions stay in the list after their
// answer, which makes an index the order of asking and the size the total asked so far.
struct HeldEngine final : PanelEngine {
    struct Read {
        LokDoc doc;
        FormatDone done;
    };
    struct Check {
        LokDoc doc;
        std::string code;
        CheckDone done;
    };
    std::vector<Read> reads;
    std::vector<Check> checks;

    void read_number_format(LokDoc const& doc, FormatDone done, ivra::Context<Panel>&) override { reads.push_back({ doc, std::move(done) }); }
    void check_code(LokDoc const& doc, std::string const& code, CheckDone done, ivra::Context<Panel>&) override { checks.push_back({ doc, code, std::move(done) }); }
};

// One call of the host's run function. The defaulted equality lets a test compare the whole list,
// so a wrong tab, a wrong argument and an extra command all fail the same check.
struct Ran {
    std::optional<std::uint64_t> tab;
    std::string id;
    std::vector<std::string> arguments;
    bool operator==(Ran const&) const = default;
};

// The window needs a root view to open. This one draws an empty div, and the panel is not placed
// in it, so the tests using Fixture see the panel's state without its drawing.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

struct Fixture {
    // The steps depend on each other: the log capture starts first, the text catalog is built
    // before a panel that will word notices from it, and the window is open before the panel is
    // made in it.
    Fixture()
    {
        ivra::testing::capture_logs();
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { i18n::en_us(), i18n::zh_cn() });
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            // A fatal gtest assertion returns from its function and cannot be used in a
            // constructor, so a window that fails to open ends the run here.
            if (!opened)
                base::fatal("a headless window opens");
            window = opened->id();
            a.update_window(window, [&](ivra::Window& shown, ivra::App& in) {
                // The three functions capture this fixture and read its fields when called. A test
                // can therefore change the shown tab halfway through and the panel's next question
                // to the host gets the new value. The fixture must outlive the panel's calls.
                PanelHost host {
                    .shown_tab = [this](ivra::App&) { return shown_tab; },
                    .run = [this](std::optional<std::uint64_t> tab, std::string_view id, std::vector<std::string> arguments, ivra::App&) { ran.push_back({ tab, std::string(id), std::move(arguments) }); },
                    .notice = [this](ivra_shared_string::SharedString text, ulvo_ivra_component::feedback::Tone tone, ivra::App&) { notices.push_back({ text.to_string(), tone }); },
                };
                panel = Panel::make(std::move(host), engine, shown, in);
            });
        });
        // Discards what the setup logged, so a test that counts lines counts only those written
        // after the fixture was ready.
        ivra::testing::take_logs();
    }
    ~Fixture()
    {
        for (auto const& each : engines)
            each->release();
    }

    // A tab's view with its cursor at `address`.
    ulvo_lok::view::testing::StandIn add_view(std::string const& address)
    {
        // The first argument starts at 100 and rises with the list of engines, which keeps a
        // second tab apart from the first.
        auto made = app.update([&](ivra::App& a) { return stand_in_spreadsheet(100 + engines.size(), engines, feed, a); });
        move(made.view, address);
        return made;
    }
    void move(ivra::Entity<LokView> const& view, std::string const& address)
    {
        app.update([&](ivra::App& a) {
            // Notifies even when the address is the one already set. Tests rely on this to send a
            // notification that leaves the cell unchanged.
            a.update_entity(view, [&](LokView& state, ivra::Context<LokView>& cx) {
                state.sheet.cell_address = address;
                cx.notify();
            });
        });
    }
    template<typename F>
    decltype(auto) in_panel(F&& work)
    {
        // Looks up the panel inside an app update and hands back whatever the work returns, by
        // value or by reference as the work declares it. The panel must have been made, since the
        // optional is dereferenced unchecked.
        return app.update([&](ivra::App& a) -> decltype(auto) { return a.update_entity(*panel, [&](Panel& p, ivra::Context<Panel>& cx) -> decltype(auto) { return work(p, cx); }); });
    }
    void follow(std::optional<ulvo_lok::view::testing::StandIn> const& tab)
    {
        // Without a tab the panel gets no view together with a default document, which is how a
        // window with nothing shown reports itself.
        in_panel([&](Panel& p, auto& cx) { p.follow_view(tab ? std::optional(tab->view) : std::nullopt, tab ? tab->doc : LokDoc {}, cx); });
    }
    void answer_read(std::size_t index, base::Result<NumberFormat> read)
    {
        // The callback is copied out of the list before it runs. Answering can make the panel ask
        // again at once, and that pushes onto the same vector, which may move its elements and
        // would leave a reference dangling. An index not yet asked throws from at().
        auto done = engine->reads.at(index).done;
        in_panel([&](Panel& p, auto& cx) { done(p, std::move(read), cx); });
    }
    void answer_check(std::size_t index, base::Result<bool> valid)
    {
        // Checks have their own numbering, apart from the reads. The callback is copied for the
        // same reason as in answer_read.
        auto done = engine->checks.at(index).done;
        in_panel([&](Panel& p, auto& cx) { done(p, std::move(valid), cx); });
    }
    // As the field tells its panel.
    void field(TextInputEvent event)
    {
        // The event is emitted from the text field's own entity, so it reaches the panel through
        // its subscription to the field and not by a direct call.
        auto field = input();
        app.update([&](ivra::App& a) { a.update_entity(field, [&](TextInput&, ivra::Context<TextInput>& cx) { cx.emit(event); }); });
    }
    void type(std::string const& text)
    {
        // Changes the text without sending a focus event from here. A test that means the user to
        // be in the field sends Focused itself beforehand.
        auto field = input();
        app.update([&](ivra::App& a) { a.update_entity(field, [&](TextInput& state, ivra::Context<TextInput>& cx) { state.set_value(text, cx); }); });
    }
    ivra::Entity<TextInput> input()
    {
        return app.update([&](ivra::App& a) { return a.read(*panel).code_input; });
    }
    std::string typed()
    {
        auto field = input();
        return app.update([&](ivra::App& a) { return a.read(field).text(); });
    }
    std::optional<NumberFormat> shown_format()
    {
        return app.update([&](ivra::App& a) { return a.read(*panel).number_format; });
    }

    // Declared first and so destroyed last: the entity handles and engines below are gone before
    // the app that they belong to.
    ivra::testing::AppFixture app { 2 };
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::shared_ptr<HeldEngine> engine { std::make_shared<HeldEngine>() };
    std::optional<ivra::Entity<Panel>> panel;
    ivra::WindowId window;
    // The tab id the host reports until a test changes it, and the one expected in a recorded
    // command.
    std::optional<std::uint64_t> shown_tab { 4 };
    std::vector<Ran> ran;
    std::vector<std::pair<std::string, ulvo_ivra_component::feedback::Tone>> notices;
};

TEST(FormatPanel, AsksOncePerCellAtATimeAndNotBehindQueuedInput)
{
    Fixture fx;
    auto tab = fx.add_view("A1");
    fx.follow(tab);
    ASSERT_EQ(fx.engine->reads.size(), 1u);
    EXPECT_EQ(fx.engine->reads[0].doc, tab.doc);

    // The view notifies for tiles and states too: the same cell is not asked again, and a move
    // while the read is out waits for its answer.
    fx.move(tab.view, "A1");
    // This move cannot be asked yet, because one read is already out. The panel catches up when
    // that read is answered, so several moves in between would cost a single further read.
    fx.move(tab.view, "B2");
    EXPECT_EQ(fx.engine->reads.size(), 1u);
    fx.answer_read(0, NumberFormat { "General", "general" });
    EXPECT_EQ(fx.engine->reads.size(), 2u) << "the answer asks for the cell the cursor moved to";
    fx.answer_read(1, NumberFormat { "0.00%", "percent" });
    EXPECT_EQ(fx.shown_format(), (NumberFormat { "0.00%", "percent" }));
    EXPECT_EQ(fx.typed(), "0.00%");
    EXPECT_EQ(fx.engine->reads.size(), 2u);

    // An edit moves the revision: the same cell is asked again, once the typed input is served.
    fx.app.update([&](ivra::App& a) {
        // Counting an input without raising the served count means that input is still on its way,
        // which holds back any new read.
        a.update_entity(tab.view, [](LokView& state, ivra::Context<LokView>& cx) {
            ++state.input_count;
            cx.notify();
        });
    });
    fx.app.update([&](ivra::App& a) {
        a.update_entity(tab.view, [](LokView& state, ivra::Context<LokView>& cx) {
            state.stamp.revision = 9;
            cx.notify();
        });
    });
    EXPECT_EQ(fx.engine->reads.size(), 2u) << "input still queued";
    // As the lane tells of an edit served: by its event alone, with no notification.
    fx.app.update([&](ivra::App& a) {
        a.update_entity(tab.view, [](LokView& state, ivra::Context<LokView>& cx) {
            // Two things happen together here: the served count catches up with the input count,
            // which lifts the hold, and the count of edits served rises, which gives the same
            // address a new cell key. Without the second the panel would take the cell as already
            // read.
            state.served_input = state.input_count;
            ++state.edits_served;
            cx.emit(ulvo_lok::view::StateChanged {});
        });
    });
    EXPECT_EQ(fx.engine->reads.size(), 3u) << "the served input lets the read start";
}

TEST(FormatPanel, ACursorKeyIsOneReadWhicheverComesFirstItsServingOrTheSnapshotThatMovesTheCursor)
{
    // Both arrival orders must end in the same two reads, so the whole sequence is run twice, each
    // time on a new fixture.
    for (bool served_first : { true, false }) {
        SCOPED_TRACE(served_first ? "served first" : "snapshot first");
        Fixture fx;
        auto tab = fx.add_view("A1");
        fx.follow(tab);
        fx.answer_read(0, NumberFormat { "General", "general" });
        auto view = [&](auto change) {
            fx.app.update([&](ivra::App& a) { a.update_entity(tab.view, [&](LokView& state, ivra::Context<LokView>& cx) { change(state, cx); }); });
        };
        view([](LokView& state, auto& cx) {
            ++state.input_count;
            cx.notify();
        });
        // The worker counts the key as a possible change: the lane hands its revision back with
        // the key served, and the snapshot that moves the cursor carries the same revision.
        auto serve = [](LokView& state, ivra::Context<LokView>& cx) {
            state.served_input = state.input_count;
            // Taking the maximum keeps the revision from going back when the other step has
            // already set it. The count of edits served is left alone, since a cursor key edits
            // nothing, so serving by itself gives no new cell key.
            state.stamp.revision = std::max<std::uint64_t>(state.stamp.revision, 5);
            cx.emit(ulvo_lok::view::StateChanged {});
        };
        auto snapshot = [](LokView& state, ivra::Context<LokView>& cx) {
            state.sheet.cell_address = "A2";
            state.stamp.revision = std::max<std::uint64_t>(state.stamp.revision, 5);
            // The reported revision is part of the cell key, like the address. Both change within
            // one update, so the panel sees one new key and not two in turn.
            state.reported_revision = 5;
            cx.emit(ulvo_lok::view::StateChanged {});
            cx.notify();
        };
        // Served first, the input is clear but the key is still that of A1, so the snapshot
        // triggers the read. Snapshot first, the key is new but one input is unserved, so the
        // serving triggers it. In each order the count goes from one to two at the second step.
        if (served_first) {
            view(serve);
            EXPECT_EQ(fx.engine->reads.size(), 1u) << "the cell the cursor leaves is not asked again";
            view(snapshot);
        } else {
            view(snapshot);
            EXPECT_EQ(fx.engine->reads.size(), 1u) << "the key is still to be served";
            view(serve);
        }
        ASSERT_EQ(fx.engine->reads.size(), 2u);
        fx.answer_read(1, NumberFormat { "0%", "percent" });
        EXPECT_EQ(fx.engine->reads.size(), 2u);
        EXPECT_EQ(fx.shown_format(), (NumberFormat { "0%", "percent" }));

        // A change the worker reports at the same cell, made by no key of this view, asks again.
        view([](LokView& state, auto& cx) {
            state.reported_revision = 6;
            cx.notify();
        });
        EXPECT_EQ(fx.engine->reads.size(), 3u);
    }
}

TEST(FormatPanel, ATabSwitchAsksAtTheSameAddressAndDropsTheOldViewsAnswer)
{
    Fixture fx;
    auto first = fx.add_view("C3");
    auto second = fx.add_view("C3");
    // Both views stand at C3, so the address alone cannot tell their reads apart.
    fx.follow(first);
    fx.answer_read(0, NumberFormat { "0", "number" });
    fx.follow(first);
    EXPECT_EQ(fx.engine->reads.size(), 1u) << "following the same view again asks nothing";

    fx.move(first.view, "D4");
    ASSERT_EQ(fx.engine->reads.size(), 2u);
    // The limit of one read at a time holds across views, so changing tabs does not start a second
    // one beside the read for D4.
    fx.follow(second);
    // The first view's read is still out: the new view is asked once it is answered.
    EXPECT_EQ(fx.engine->reads.size(), 2u);
    // The late answer does two jobs: its format is thrown away because it belongs to the first
    // view, yet it still ends the read that was out. That frees the panel to ask for the second
    // view, which is the third read.
    fx.answer_read(1, NumberFormat { "0.0E+00", "scientific" });
    EXPECT_EQ(fx.shown_format(), (NumberFormat { "0", "number" })) << "an answer for a view no longer followed is dropped";
    ASSERT_EQ(fx.engine->reads.size(), 3u);
    EXPECT_EQ(fx.engine->reads[2].doc, second.doc);

    // No tab: nothing followed, nothing asked; the last read stays for the next view.
    fx.answer_read(2, NumberFormat { "#,##0.00 €", "currency" });
    fx.follow(std::nullopt);
    // The second view still exists and still notifies, but the panel must have let go of it, so
    // the move to E5 causes no question.
    fx.move(second.view, "E5");
    EXPECT_EQ(fx.engine->reads.size(), 3u);
    EXPECT_EQ(fx.in_panel([](Panel& p, auto& cx) { return p.command_state(".uno:BackgroundColor", cx.app()); }), std::nullopt);
}

TEST(FormatPanel, TheCodeFieldKeepsWhatIsTypedUntilItIsLeftAndEnterChecksTheTrimmedCode)
{
    Fixture fx;
    auto tab = fx.add_view("A1");
    fx.follow(tab);
    fx.answer_read(0, NumberFormat { "General", "general" });
    EXPECT_EQ(fx.typed(), "General");

    // Typing while the cursor moves: the answer changes the format shown, not the field.
    fx.field(TextInputEvent::Focused);
    // The spaces around the code matter: they must survive the answer for B1 and be trimmed only
    // when Enter sends the code to be checked.
    fx.type("  0.000 ");
    fx.move(tab.view, "B1");
    fx.answer_read(1, NumberFormat { "0%", "percent" });
    EXPECT_EQ(fx.shown_format(), (NumberFormat { "0%", "percent" }));
    EXPECT_EQ(fx.typed(), "  0.000 ");

    fx.field(TextInputEvent::Submitted);
    ASSERT_EQ(fx.engine->checks.size(), 1u);
    EXPECT_EQ(fx.engine->checks[0].code, "0.000");
    EXPECT_EQ(fx.engine->checks[0].doc, tab.doc);
    // The tab moved on meanwhile: the code still goes to the tab it was typed for.
    fx.shown_tab = 5;
    // The tab id is taken when Enter is pressed and travels with the check. The command therefore
    // names tab 4, although the host would now answer 5.
    fx.answer_check(0, true);
    EXPECT_EQ(fx.ran, (std::vector<Ran> { { 4, "number.code", { "0.000" } } }));
    EXPECT_TRUE(fx.notices.empty());

    // A code the engine refuses warns with the code, sends nothing and stays typed.
    fx.type("0.00 [Bogus");
    fx.field(TextInputEvent::Submitted);
    fx.answer_check(1, false);
    EXPECT_EQ(fx.ran.size(), 1u);
    ASSERT_EQ(fx.notices.size(), 1u);
    EXPECT_EQ(fx.notices[0].first, "\"0.00 [Bogus\" is not a format code.");
    EXPECT_EQ(fx.notices[0].second, ulvo_ivra_component::feedback::Tone::Warning);
    EXPECT_EQ(fx.typed(), "0.00 [Bogus");

    // Leaving the field asks for the same cell again and puts its real code back.
    auto asked = fx.engine->reads.size();
    // Leaving the field starts a read although the cursor has not moved, because the cell's own
    // code has to replace the refused text.
    fx.field(TextInputEvent::Blurred);
    ASSERT_EQ(fx.engine->reads.size(), asked + 1);
    fx.answer_read(asked, NumberFormat { "0%", "percent" });
    EXPECT_EQ(fx.typed(), "0%");

    // A failed check is the engine's error, shown since the user asked.
    fx.field(TextInputEvent::Submitted);
    // The third check carries an error and not a verdict, so it must take a different path from
    // the refusal above: Danger instead of Warning, with the engine's message in the text.
    fx.answer_check(2, base::Error::other("the worker ended"));
    ASSERT_EQ(fx.notices.size(), 2u);
    EXPECT_EQ(fx.notices[1].second, ulvo_ivra_component::feedback::Tone::Danger);
    EXPECT_NE(fx.notices[1].first.find("the worker ended"), std::string::npos) << fx.notices[1].first;
}

TEST(FormatPanel, EnterWithoutATabOrAViewDoesNothing)
{
    // The two rounds remove one condition each. In the first a tab is shown but no view is
    // followed, so there is no document to ask about. In the second a view is followed but no tab
    // is shown, so there is nowhere to send the command.
    for (bool with_view : { false, true }) {
        Fixture fx;
        auto tab = fx.add_view("A1");
        if (with_view) {
            fx.follow(tab);
            fx.shown_tab.reset();
        }
        fx.type("0.0");
        fx.field(TextInputEvent::Submitted);
        EXPECT_TRUE(fx.engine->checks.empty()) << with_view;
        EXPECT_TRUE(fx.ran.empty()) << with_view;
    }
}

TEST(FormatPanel, AFailedReadIsLoggedOnceShowsNoNoticeAndTheSameCellIsNotAskedAgain)
{
    Fixture fx;
    auto tab = fx.add_view("A1");
    fx.follow(tab);
    fx.answer_read(0, NumberFormat { "0", "number" });
    fx.move(tab.view, "A2");
    fx.answer_read(1, base::Error::other("no cell"));
    // A repeated notification at A2 asks nothing, since a failed read still counts as the read for
    // that cell. Otherwise each notification from the view would retry it.
    fx.move(tab.view, "A2");
    EXPECT_EQ(fx.engine->reads.size(), 2u);
    fx.move(tab.view, "A3");
    fx.answer_read(2, base::Error::other("no cell"));
    EXPECT_TRUE(fx.notices.empty());
    EXPECT_EQ(fx.shown_format(), (NumberFormat { "0", "number" })) << "the last good format stays";
    auto logs = ivra::testing::take_logs();
    // Failures at A2 and A3 carry the same message, and the panel compares it with the last one
    // logged, so two failures give one warning.
    EXPECT_EQ(std::ranges::count_if(logs, [](std::string const& line) { return line.starts_with("WARN") && line.find("no cell") != std::string::npos; }), 1) << fmt::format("{}", fmt::join(logs, "\n"));

    // After a good read the same failure is worth a line again.
    fx.move(tab.view, "A4");
    fx.answer_read(3, NumberFormat { "0", "number" });
    fx.move(tab.view, "A5");
    fx.answer_read(4, base::Error::other("no cell"));
    // The lines taken above are gone from the capture, so this counts only what came after. The
    // good read at A4 made the panel forget the earlier failure, and A5 logs it anew.
    logs = ivra::testing::take_logs();
    EXPECT_EQ(std::ranges::count_if(logs, [](std::string const& line) { return line.find("no cell") != std::string::npos; }), 1);
}

TEST(FormatPanel, AKindOutsideTheFiveShowsCustomAndSendsNothing)
{
    struct Case {
        std::optional<NumberFormat> format;
        std::string value;
        bool custom;
    };
    // Without a format the select falls back to general. A type it does not offer keeps its own
    // name as the value and sets the flag, as with scientific and time.
    for (auto const& c : std::vector<Case> {
             { std::nullopt, "general", false },
             { NumberFormat { "0.00", "number" }, "number", false },
             { NumberFormat { "DD.MM.YY", "date" }, "date", false },
             { NumberFormat { "0.00E+00", "scientific" }, "scientific", true },
             { NumberFormat { "HH:MM", "time" }, "time", true },
         }) {
        auto shown = kind_shown(c.format);
        EXPECT_EQ(shown.value, c.value);
        EXPECT_EQ(shown.custom, c.custom) << c.value;
    }
    EXPECT_EQ(kind_command("number"), "number.decimal");
    EXPECT_EQ(kind_command("general"), "number.general");
    // No command comes back for a kind that the select does not offer, so there is nothing to run
    // when it is chosen.
    EXPECT_EQ(kind_command("scientific"), std::nullopt);
}

TEST(FormatPanel, WrapAsksForTheOtherStateAndTheOtherTogglesSendNoArgument)
{
    // The flag is the state after the click, not before it: false comes from a click on a pressed
    // Wrap and is sent on as the word "false".
    EXPECT_EQ(toggle_arguments("cells.wrap", false), (std::vector<std::string> { "false" })) << "a pressed Wrap unwraps";
    EXPECT_EQ(toggle_arguments("cells.wrap", true), (std::vector<std::string> { "true" }));
    EXPECT_TRUE(toggle_arguments("align.center", false).empty());
    EXPECT_TRUE(toggle_arguments("align.top", true).empty());
}

TEST(FormatPanel, APickedSwatchClosesThePopoverThenSendsItsColour)
{
    Fixture fx;
    std::vector<std::string> happened;
    // Closing and sending write to the same list, so the comparison at the end checks their order
    // as well as their content.
    auto close = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([&](ivra::Window&, ivra::App&) { happened.push_back("closed"); });
    auto pick = pick_fill(close, [&](std::string_view id, std::vector<std::string> arguments, ivra::App&) { happened.push_back(fmt::format("{} {}", id, fmt::join(arguments, ","))); });
    fx.app.update([&](ivra::App& a) {
        a.update_window(fx.window, [&](ivra::Window& shown, ivra::App& in) {
            (*pick)(ulvo_ivra_component::theme::from_rgb(0xC6EFCE), shown, in);
            (*pick)(ulvo_ivra_component::theme::from_rgb(0x000000), shown, in);
        });
    });
    // 0xC6EFCE is 13037518 in decimal. Black is sent as 0, a real colour that must not be mistaken
    // for no fill.
    EXPECT_EQ(happened, (std::vector<std::string> { "closed", "cells.fill 13037518", "closed", "cells.fill 0" }));
}

// What the drawn panel's window reads, made before the window opens and draws it.
struct DrawnState {
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::optional<ivra::Entity<Panel>> panel;
    std::optional<ulvo_lok::view::testing::StandIn> tab;
};

// The panel drawn in a window whose root stands for the rest of the document's window: notifying
// the root draws a frame in which the panel is drawn from the window's cache.
struct Drawn : DrawnState, ulvo_ivra_component::testing::ComponentFixture {
    // DrawnState is the first base, so its members exist before ComponentFixture opens the window
    // with a function that reads them, and they are destroyed after it.
    Drawn()
        : ComponentFixture(
            [this](ivra::Window&, ivra::App&) {
                auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).flex();
                // The root can be drawn while the base is still being constructed, when there is
                // no panel yet. Later frames pick it up through the captured pointer.
                if (panel)
                    root = std::move(root).child(ivra::into_element(ivra::AnyView::of(*panel)));
                return root;
            },
            { ivra::px(400), ivra::px(600) })
    {
        with_window([&](ivra::Window& shown, ivra::App& in) {
            ulvo_ui::i18n::build_catalog("en-US", in, { i18n::en_us(), i18n::zh_cn() });
            PanelHost host {
                .shown_tab = [](ivra::App&) { return std::optional<std::uint64_t>(4); },
                .run = [](std::optional<std::uint64_t>, std::string_view, std::vector<std::string>, ivra::App&) {},
                .notice = [](ivra_shared_string::SharedString, ulvo_ivra_component::feedback::Tone, ivra::App&) {},
            };
            // The held engine is not answered in this fixture, so no number format arrives and the
            // frames a test sees come from the view's states.
            panel = Panel::make(std::move(host), std::make_shared<HeldEngine>(), shown, in);
        });
        tab = update([&](ivra::App& a) { return stand_in_spreadsheet(100, engines, feed, a); });
        update([&](ivra::App& a) { a.update_entity(*panel, [&](Panel& p, ivra::Context<Panel>& cx) { p.follow_view(tab->view, tab->doc, cx); }); });
        // Accessibility is switched on before the redraw, so that this frame's nodes are sent and
        // node() has something to find.
        platform_window().simulate_a11y_activation();
        redraw();
    }
    ~Drawn()
    {
        for (auto const& each : engines)
            each->release();
    }
    // As a snapshot sets a state: the view notifies.
    void state(std::string const& command, std::string const& value)
    {
        // Overwrites an earlier value for the command, which lets a test turn a state on and off
        // again. It draws nothing itself, so a test can first check that a frame was asked for.
        update([&](ivra::App& a) {
            a.update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& cx) {
                view.commands.insert_or_assign(command, value);
                cx.notify();
            });
        });
    }
    // A frame the rest of the window asks for.
    void document_frame()
    {
        // Notifies the root and not the panel, so the panel has no reason of its own to be drawn
        // again in this frame.
        update([&](ivra::App& a) { a.update_entity(*root, [](ivra::testing::TestView&, auto& cx) { cx.notify(); }); });
        frame();
    }
    // The node last sent for `author_id`.
    std::optional<ivra::platform::accessibility::Node> node(std::string const& author_id)
    {
        auto const& updates = platform_window().a11y_updates();
        // Searches from the newest update back, because an update need not repeat a node that did
        // not change. The first match is the node's latest state, and none means it was never
        // sent.
        for (auto update = updates.rbegin(); update != updates.rend(); ++update)
            for (auto const& [id, each] : update->nodes)
                if (each.author_id == author_id)
                    return each;
        return std::nullopt;
    }
};

TEST(FormatPanel, TheTogglesAndTheFillFollowTheEngineWhileThePanelIsDrawnFromTheCache)
{
    Drawn fx;
    ASSERT_TRUE(fx.node("align.center"));
    EXPECT_EQ(fx.node("align.center")->toggled, ivra::a11y::Toggled::Off);

    // A notification that changes nothing the panel shows asks for no frame of its own.
    ASSERT_TRUE(fx.settles());
    // The view notifies with its states untouched. The panel compares them with those last drawn,
    // finds them equal and stays quiet.
    fx.update([&](ivra::App& a) { a.update_entity(fx.tab->view, [](LokView&, ivra::Context<LokView>& cx) { cx.notify(); }); });
    EXPECT_FALSE(fx.wants_frame());

    struct Step {
        char const* command;
        char const* value;
        char const* node;
        ivra::a11y::Toggled toggled;
    };
    // The steps build on one another in a single window: Center and Wrap are each turned on and
    // later off, with other states changed in between, so a toggle stuck at its first drawing
    // would fail.
    for (auto const& step : std::vector<Step> {
             { ".uno:AlignHorizontalCenter", "true", "align.center", ivra::a11y::Toggled::On },
             { ".uno:WrapText", "true", "cells.wrap", ivra::a11y::Toggled::On },
             { ".uno:AlignHorizontalCenter", "false", "align.center", ivra::a11y::Toggled::Off },
             { ".uno:AlignTop", "true", "align.top", ivra::a11y::Toggled::On },
             { ".uno:WrapText", "false", "cells.wrap", ivra::a11y::Toggled::Off },
         }) {
        SCOPED_TRACE(fmt::format("{} {}", step.command, step.value));
        // Draws a frame from the cache before the change, so the step proves that a cached panel
        // is still woken by its view.
        fx.document_frame();
        fx.state(step.command, step.value);
        EXPECT_TRUE(fx.wants_frame()) << "a state the panel shows changed";
        fx.frame();
        // Frames of the rest of the window draw the panel as its last drawing left it.
        for (int i = 0; i < 3; ++i)
            fx.document_frame();
        // Read after three more frames of the root: the new state has to survive in the cached
        // drawing and not fall back to the old one.
        ASSERT_TRUE(fx.node(step.node));
        EXPECT_EQ(fx.node(step.node)->toggled, step.toggled);
    }

    // The fill swatch names the state's colour, and No Fill for none.
    fx.state(".uno:BackgroundColor", "13037518");
    fx.frame();
    fx.document_frame();
    ASSERT_TRUE(fx.node("table-fill-swatch"));
    EXPECT_EQ(fx.node("table-fill-swatch")->label, "#C6EFCE");
    fx.state(".uno:BackgroundColor", "-1");
    fx.frame();
    fx.document_frame();
    // The state -1 is not a colour, so the label returns from the hex name to the catalog's words.
    EXPECT_EQ(fx.node("table-fill-swatch")->label, "No Fill");
}

}
}
