/*
 * Drives the slot's dialog handlers through on_pick, on_switch, on_number and on_press, and checks
 * what they leave behind. A test puts a dialog into the slot with show(), fires an event inside a
 * window update, then reads the slot, the Host's counters, the redraw count or the actions an
 * engine served. Fixture owns the app, the host entity and the engines, and its tabs share one
 * feed. The counters and the served actions pile up over a test, so later expectations build on
 * earlier events, while redrawn_since() starts its count again at each call.
 */
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/tests/view_fixture.h"
#include "office/lib/office.h"
#include "table/slot/handlers.h"
#include "table/slot/rows.h"

// The dialog controls' handlers on a headless App: a window of the test's own holding the real
// slot and office block, tabs whose views run on the recording stand-in engine, every handler
// reached through the same wrapper its control holds.
namespace ulvo_table::slot {
namespace {

using text::ColumnKind;
using text::TextEncoding;
using ulvo_lok::client::DocumentKind;
using ulvo_lok::view::LokView;
using ulvo_lok::view::ViewInput;
using ulvo_lok::view::testing::FakeEngine;
using ulvo_lok::view::testing::stand_in_spreadsheet;
using ulvo_office::Office;
using ulvo_office::Tab;

// The handler templates take this type as their parameter and reach its members by name, so
// office, dialogs and the three methods must keep the names the handlers use. The two import
// methods do nothing but count, which lets a test tell a call from a silent change of the slot.
struct Host {
    Office office;
    DialogSlot dialogs {};
    int rereads = 0;
    int confirms = 0;

    void close_dialog(ivra::Context<Host>& cx)
    {
        dialogs.close();
        cx.notify();
    }
    void refresh_import_preview(ivra::Context<Host>&) { ++rereads; }
    void confirm_text_import(ivra::Context<Host>&) { ++confirms; }
};

// The window needs a root view of its own. The Host is not that view, so a handler gets to it
// through the weak handle it was given and not through the window.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// One action as an engine received it. The defaulted comparison covers all three fields, so an
// expected action without a revision also asserts that its batch carried no stamp.
struct Sent {
    std::string id;
    std::vector<std::string> texts;
    std::optional<std::uint64_t> revision;
    bool operator==(Sent const&) const = default;
};

struct Fixture {
    // Both the host and its observer can be made only inside an app update, which is why those
    // members are optionals filled here. The observer captures this, so a Fixture has to stay
    // where it was built.
    Fixture()
    {
        app.update([&](ivra::App& a) {
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            if (!opened)
                base::fatal("a headless window opens");
            window = opened->id();
            host = a.new_entity<Host>([&](auto&) { return Host { Office::create({}, "/nonexistent/work", a) }; });
            redrawn = a.observe(host->entity_id(), [this](ivra::App&) {
                ++redraws;
                return true;
            });
        });
    }
    // A destructor's body runs before any member is destroyed, so the engines are released while
    // the app, the host and its tabs are still there.
    ~Fixture()
    {
        for (auto const& engine : engines)
            engine->release();
    }

    // decltype(auto) at every level keeps a returned reference a reference; with plain auto,
    // state() could not hand out the Host that lives in the entity.
    template<typename F>
    decltype(auto) in_host(F&& work)
    {
        return app.update([&](ivra::App& a) -> decltype(auto) { return a.update_entity(*host, [&](Host& h, ivra::Context<Host>& cx) -> decltype(auto) { return work(h, cx); }); });
    }
    // The reference points into the entity and is used after the update has ended. Writing through
    // it notifies nobody, so a test can set up the slot without adding to the redraw count.
    Host& state()
    {
        return in_host([](Host& h, auto&) -> Host& { return h; });
    }

    std::uint64_t add_tab()
    {
        return in_host([&](Host& h, ivra::Context<Host>& cx) {
            auto id = h.office.take_tab_id();
            // The number given here is 100 above the tab id, which keeps the two apart: tab 1 gets
            // 101, the number the Delete Sheet case writes into its LokDoc.
            auto [doc, view] = stand_in_spreadsheet(100 + id, engines, feed, cx.app());
            h.office.add_tab(Tab { .id = id, .name = ivra_shared_string::SharedString(fmt::format("t{}", id)), .view = view, .doc = doc });
            return id;
        });
    }
    // Everything the tab's engine has served since it was made, flattened to one entry for each
    // action. The tab id doubles as the index into engines, so ids must count from 0 with one
    // engine added per tab, and an id without a tab must not be passed.
    std::vector<Sent> sent(std::uint64_t tab)
    {
        // Actions travel through queued work, so the dispatcher has to run dry before served is
        // complete.
        app.dispatcher->run_until_parked();
        std::vector<Sent> out;
        for (auto const& input : engines[tab]->served)
            if (auto const* batch = std::get_if<ViewInput::Actions>(&input.kind))
                for (auto const& [id, texts] : batch->actions)
                    out.push_back({ id, texts, batch->stamp ? std::optional(batch->stamp->revision) : std::nullopt });
        return out;
    }

    // As the control does it: the wrapper it holds, run from the window's event.
    void pick(Pick<Host> handler, std::string_view id)
    {
        auto change = on_pick(host->downgrade(), std::move(handler));
        app.update([&](ivra::App& a) { a.update_window(window, [&](ivra::Window& w, ivra::App& in) { (*change)(ivra::SharedString(std::string(id)), w, in); }); });
    }
    void toggle(Set<Host, bool> handler, bool on)
    {
        auto change = on_switch(host->downgrade(), std::move(handler));
        app.update([&](ivra::App& a) { a.update_window(window, [&](ivra::Window& w, ivra::App& in) { (*change)(on, w, in); }); });
    }
    // A number input's value, as typed.
    void type(Set<Host, std::uint16_t> handler, double typed)
    {
        // The template argument sets the range a typed number is held to: for 16 bits without a
        // sign that is 0 to 65535.
        auto change = on_number<std::uint16_t>(host->downgrade(), std::move(handler));
        app.update([&](ivra::App& a) { a.update_window(window, [&](ivra::Window& w, ivra::App& in) { (*change)(typed, w, in); }); });
    }
    void press(Press<Host> handler)
    {
        auto click = on_press(host->downgrade(), std::move(handler));
        app.update([&](ivra::App& a) { a.update_window(window, [&](ivra::Window& w, ivra::App& in) { click(w, in); }); });
    }
    void show(std::optional<TableDialog> shown) { state().dialogs.dialog = std::move(shown); }
    // Redraws since the last call.
    int redrawn_since()
    {
        // Notifications wait among the app's effects; without the flush a redraw could be missed
        // here and counted by the next call.
        app.update([](ivra::App& a) { a.flush_effects(); });
        return std::exchange(redraws, 0);
    }

    // Members are destroyed from the last to the first, so the app must stay declared ahead of the
    // host and the subscription, which live inside it.
    ivra::testing::AppFixture app { 2 };
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::optional<ivra::Entity<Host>> host;
    std::optional<ivra::Subscription> redrawn;
    int redraws = 0;
    ivra::WindowId window;
};

// An import with the given number of columns, all Standard. The entry is shared, so a reference
// taken from the slot sees the changes of later events.
TextImport import_of(std::size_t columns)
{
    auto entry = std::make_shared<ImportEntry>(ImportEntry { .path = "/data/a.csv" });
    entry->column_kinds.assign(columns, ColumnKind::Standard);
    return TextImport { std::move(entry) };
}

// A stand-in for a listed choice's own choices.
constexpr std::array<std::string_view, 3> ALLOW { "any", "whole", "list" };

TEST(DialogSlot, EachKindHasItsNumber)
{
    // With 21 kinds the numbers run from 0 to 20, which makes ProtectSheet the last. Adding a kind
    // stops the build here, and moving one across a kind checked below fails that line.
    static_assert(std::variant_size_v<TableDialog> == 21);
    EXPECT_EQ(kind_number<RenameSheet>, 0u);
    EXPECT_EQ(kind_number<ShowSheet>, 1u);
    EXPECT_EQ(kind_number<DeleteSheet>, 2u);
    EXPECT_EQ(kind_number<RowColumnSize>, 3u);
    EXPECT_EQ(kind_number<MergeCells>, 4u);
    EXPECT_EQ(kind_number<DefineName>, 5u);
    EXPECT_EQ(kind_number<ColumnFilter>, 11u);
    EXPECT_EQ(kind_number<TextImport>, 17u);
    EXPECT_EQ(kind_number<ProtectSheet>, 20u);
}

TEST(DialogHandlers, AnEventOnAnEmptySlotOrAnotherKindLeavesTheSlotAndRedraws)
{
    struct Family {
        char const* what;
        std::function<void(Fixture&)> event;
    };
    // One event for each way a handler is wrapped. None of them belongs to a MergeCells or a
    // Chart, so with the three holders below this makes 15 runs in which the event has nothing to
    // change.
    std::vector<Family> families {
        { "index picker", [](Fixture& fx) { fx.pick(import_encoding_pick<Host>(), "6"); } },
        { "text picker", [](Fixture& fx) { fx.pick(show_sheet_pick<Host>(), "Hidden"); } },
        { "listed select", [](Fixture& fx) { fx.pick(listed_select<ValidationRule, Host>(ALLOW, assign<&ValidationRule::allow>), "list"); } },
        { "switch", [](Fixture& fx) { fx.toggle(field_setter<Sort, bool, Host>(assign<&Sort::header>), true); } },
        { "number input", [](Fixture& fx) { fx.type(page_number_set<Host>(page_percent), 150); } },
    };
    // Each holder: what the slot holds before, and whether it is the family's own kind.
    std::vector<std::pair<char const*, std::optional<TableDialog>>> holders {
        { "empty", std::nullopt },
        { "merge", MergeCells { 3 } },
        { "chart", Chart { .settings = { .kind = "bar", .legend = false } } },
    };
    for (auto const& family : families) {
        for (auto const& [holds, before] : holders) {
            Fixture fx;
            fx.show(before);
            fx.redrawn_since();
            family.event(fx);
            auto const what = fmt::format("{} on {}", family.what, holds);
            EXPECT_EQ(fx.redrawn_since(), 1) << what;
            auto& after = fx.state().dialogs.dialog;
            EXPECT_EQ(after.has_value(), before.has_value()) << what;
            if (after && before) {
                // The index tells which kind the slot holds, so this catches a handler that put
                // its own kind in place of the one it found. The Chart's fields are read as well,
                // to catch a write into the wrong kind.
                EXPECT_EQ(after->index(), before->index()) << what;
                if (auto const* chart = std::get_if<Chart>(&*after)) {
                    EXPECT_EQ(chart->settings.kind, "bar") << what;
                    EXPECT_FALSE(chart->settings.legend) << what;
                }
            }
            EXPECT_EQ(fx.state().rereads, 0) << what << ": nothing to read again";
        }
    }

    // The same events on their own kinds change their field, and only the three import options
    // read the preview again.
    Fixture fx;
    fx.show(import_of(2));
    fx.pick(import_encoding_pick<Host>(), "6");
    fx.pick(import_separator_pick<Host>(), ";");
    fx.pick(import_quote_pick<Host>(), "");
    // The argument is the column and the id is the kind: column 1 becomes Skip and column 0 stays
    // Standard.
    fx.pick(import_kind_pick<Host>(1), "5");
    auto const& entry = *fx.state().dialogs.import_entry();
    EXPECT_EQ(entry.encoding, TextEncoding::Windows1252);
    EXPECT_EQ(entry.separator, U';');
    EXPECT_EQ(entry.quote, std::nullopt) << "the None item stores no quote";
    EXPECT_EQ(entry.column_kinds, (std::vector { ColumnKind::Standard, ColumnKind::Skip }));
    // Four picks but three rereads, since a column's kind does not ask for a new preview. Each of
    // the four still redraws.
    EXPECT_EQ(fx.state().rereads, 3);
    EXPECT_EQ(fx.redrawn_since(), 4);
    fx.pick(import_separator_pick<Host>(), "");
    fx.pick(import_quote_pick<Host>(), "'");
    // The first three bytes are U+2003 in UTF-8, so taking the first byte instead of the first
    // character would give 0xE2. The x also ends the hex escape; a letter from a to f in its place
    // would be read as part of it.
    fx.pick(import_separator_pick<Host>(), "\xE2\x80\x83x");
    EXPECT_EQ(entry.separator, U'\u2003') << "an empty id keeps it; a longer one gives its first character";
    EXPECT_EQ(entry.quote, U'\'');
    // Three more picks raise the count from 3 to 5, because the empty separator leaves the entry
    // as it was.
    EXPECT_EQ(fx.state().rereads, 5);

    fx.show(ValidationRule {});
    fx.pick(listed_select<ValidationRule, Host>(ALLOW, assign<&ValidationRule::allow>), "whole");
    fx.toggle(field_setter<ValidationRule, bool, Host>(assign<&ValidationRule::show_help>), true);
    auto const& rule = std::get<ValidationRule>(*fx.state().dialogs.dialog);
    EXPECT_EQ(rule.allow, "whole");
    EXPECT_TRUE(rule.show_help);
}

// Ids that have to be refused whole. Reading only the leading digits would turn "10" into 1 and
// "2a" into 2, and a lenient parser would take "+1" as 1. Kind 5 is accepted in the test above, so
// 6 is the first one past the end, as column 2 is for an import of two columns.
TEST(DialogHandlers, AnIndexOutsideItsListChangesNothing)
{
    struct Case {
        char const* what;
        std::function<Pick<Host>()> picker;
        char const* id;
    };
    for (auto const& c : {
             Case { "encoding 9", [] { return import_encoding_pick<Host>(); }, "9" },
             Case { "encoding 10", [] { return import_encoding_pick<Host>(); }, "10" },
             Case { "an encoding that is no number", [] { return import_encoding_pick<Host>(); }, "x" },
             Case { "an encoding with a sign", [] { return import_encoding_pick<Host>(); }, "+1" },
             Case { "an empty encoding", [] { return import_encoding_pick<Host>(); }, "" },
             Case { "column kind 6", [] { return import_kind_pick<Host>(0); }, "6" },
             Case { "a kind that is no number", [] { return import_kind_pick<Host>(0); }, "2a" },
             Case { "a column past the list", [] { return import_kind_pick<Host>(2); }, "1" },
         }) {
        Fixture fx;
        fx.show(import_of(2));
        fx.redrawn_since();
        fx.pick(c.picker(), c.id);
        // The entry starts as Utf8 with two Standard columns, so any accepted id other than the
        // one for that same value would show here.
        auto const& entry = *fx.state().dialogs.import_entry();
        EXPECT_EQ(entry.encoding, TextEncoding::Utf8) << c.what;
        EXPECT_EQ(entry.column_kinds, (std::vector { ColumnKind::Standard, ColumnKind::Standard })) << c.what;
        EXPECT_EQ(entry.column_kinds.size(), 2u) << c.what << ": nothing grows";
        EXPECT_EQ(fx.state().rereads, 0) << c.what;
        EXPECT_EQ(fx.redrawn_since(), 1) << c.what << ": still redrawn";
    }
}

TEST(DialogHandlersDeathTest, AnIdTheListCannotHaveProducedStops)
{
    // In this style the child process starts the test program anew and runs just this test,
    // instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The Fixture is built inside the statement, so it exists in the child that dies and not in
    // the test's own process. The last argument is matched against what the child writes to
    // stderr, here the text handed to index_picker.
    EXPECT_DEATH(
        {
            Fixture fx;
            fx.show(ConditionalList {});
            fx.pick(index_picker<ConditionalList, Host>(field<&ConditionalList::chosen>, 3, "formats are listed by index"), "first");
        },
        "formats are listed by index");
    // "date" is not in ALLOW. Unlike the import's pickers, which ignore an id they do not know, a
    // listed select stops the program.
    EXPECT_DEATH(
        {
            Fixture fx;
            fx.show(ValidationRule {});
            fx.pick(listed_select<ValidationRule, Host>(ALLOW, assign<&ValidationRule::allow>), "date");
        },
        "a listed choice");
}

TEST(DialogRows, TheSheetAndMergeButtonsSendToTheDialogsOwnTab)
{
    Fixture fx;
    auto first = fx.add_tab();
    auto second = fx.add_tab();

    // Show Sheet: the picked name, on the tab the dialog was opened for, after the user went to
    // another tab.
    fx.show(ShowSheet { { "Hidden", "Old \"one\"" }, "Hidden", first });
    fx.pick(show_sheet_pick<Host>(), "Old \"one\"");
    EXPECT_EQ(std::get<ShowSheet>(*fx.state().dialogs.dialog).chosen, "Old \"one\"");
    // The active tab is changed after the dialog was opened, so a handler that sent to the shown
    // tab instead of its own would reach second and fail below.
    fx.state().office.active = second;
    fx.press(show_sheet_go<Host>(first));
    EXPECT_TRUE(fx.state().dialogs.empty());
    // The name arrives with its quotes as they are, not escaped, and the batch carries no
    // revision.
    EXPECT_EQ(fx.sent(first), (std::vector<Sent> { { "sheet.show", { "Old \"one\"" }, std::nullopt } }));
    EXPECT_TRUE(fx.sent(second).empty());

    // Its button over another dialog just closes that one.
    fx.show(MergeCells { first });
    fx.press(show_sheet_go<Host>(first));
    EXPECT_TRUE(fx.state().dialogs.empty());
    // Still the one action from before: the button found a MergeCells in the slot and sent
    // nothing.
    EXPECT_EQ(fx.sent(first).size(), 1u);

    // Delete Sheet: the 1-based index, at the state the dialog was read from.
    fx.show(DeleteSheet { .tab = second, .doc = LokDoc { 1, 101, 7, DocumentKind::Spreadsheet }, .index = 2, .name = "Gone" });
    fx.state().office.active = first;
    fx.press(delete_sheet_go<Host>());
    EXPECT_TRUE(fx.state().dialogs.empty());
    // Index 2 counts from 0 and is sent as "3". The 7 in the dialog's LokDoc comes back as the
    // revision of the stamp.
    EXPECT_EQ(fx.sent(second), (std::vector<Sent> { { "sheet.delete", { "3" }, 7 } }));

    // Merge: either choice empties the slot whatever it holds and merges on its own tab.
    struct Case {
        bool move;
        char const* argument;
        std::optional<TableDialog> holds;
    };
    std::size_t merges = 0;
    // The last two cases hold another kind and nothing at all. The button carries its tab and its
    // choice itself, so it merges on second without reading either from the slot.
    for (auto const& c : { Case { true, "true", MergeCells { second } }, Case { false, "false", MergeCells { second } },
             Case { true, "true", ShowSheet { { "A" }, "A", first } }, Case { false, "false", std::nullopt } }) {
        fx.show(c.holds);
        fx.state().office.active = first;
        fx.press(merge_choice<Host>(second, c.move));
        EXPECT_TRUE(fx.state().dialogs.empty()) << c.argument;
        auto sent = fx.sent(second);
        // The list still holds the sheet.delete from above, hence the 1: the first case expects 2
        // actions and the fourth 5. Being an ASSERT, it also keeps back() from running on an empty
        // list.
        ASSERT_EQ(sent.size(), 1 + ++merges) << c.argument;
        EXPECT_EQ(sent.back(), (Sent { "cells.merge", { c.argument }, std::nullopt }));
    }
    EXPECT_EQ(fx.sent(first).size(), 1u) << "the shown tab got none of them";

    // A button whose tab closed meanwhile sends nothing.
    fx.show(ShowSheet { { "A" }, "A", 9 });
    // Tabs were added twice and neither has the id 9, so the dialog closes but there is no view to
    // send to.
    fx.press(show_sheet_go<Host>(9));
    EXPECT_TRUE(fx.state().dialogs.empty());
    // One sheet.show, one sheet.delete and four merges make 6, the same as before the press.
    EXPECT_EQ(fx.sent(first).size() + fx.sent(second).size(), 2 + merges);

    // The import's confirm is the window's own operation: it finds the import in the slot itself.
    fx.show(import_of(1));
    fx.press(import_go<Host>());
    EXPECT_EQ(fx.state().confirms, 1);
}

TEST(DialogRows, PageScaleModesReplaceTheNumbersAndFitCountsApplyOnlyToFitTo)
{
    using Scale = PageSetup::Scale;
    using Step = std::function<void(Fixture&)>;
    // One event on a PageSetup whose scale is before. The redraw count is 1 unless a case says
    // otherwise, which also covers a fit count that finds no FitTo: it changes nothing and still
    // redraws.
    struct Case {
        char const* what;
        Scale before;
        Step step;
        Scale after;
        // A refused value runs no update of the window.
        int redraws = 1;
    };
    auto mode = [](char const* id) { return Step([id](Fixture& fx) { fx.pick(page_scale_pick<Host>(), id); }); };
    auto number = [](PageNumber row, double typed) { return Step([row, typed](Fixture& fx) { fx.type(page_number_set<Host>(row), typed); }); };
    auto fit = [](bool wide, double typed) { return Step([wide, typed](Fixture& fx) { fx.type(page_number_set<Host>(wide ? page_wide : page_tall), typed); }); };
    // Picking a mode resets its numbers even when that mode is already set, and an unknown mode
    // gives 100 percent. A typed percent or page count replaces whatever scale was there, so 250
    // over Pages { 9 } becomes Percent { 250 }. Typed numbers are rounded and then held to the
    // field: 99.6 gives 100, 1e9 gives 65535 and -7 gives 0.
    for (auto const& c : {
             Case { "pages over a percent", PageSetup::Percent { 150 }, mode("pages"), PageSetup::Pages { 1 } },
             Case { "pages over fit numbers", PageSetup::FitTo { 3, 4 }, mode("pages"), PageSetup::Pages { 1 } },
             Case { "fit over pages", PageSetup::Pages { 9 }, mode("fit"), PageSetup::FitTo { 1, 1 } },
             Case { "fit over fit", PageSetup::FitTo { 3, 4 }, mode("fit"), PageSetup::FitTo { 1, 1 } },
             Case { "percent over fit", PageSetup::FitTo { 3, 4 }, mode("percent"), PageSetup::Percent { 100 } },
             Case { "an unknown mode", PageSetup::Pages { 9 }, mode("poster"), PageSetup::Percent { 100 } },
             Case { "a percent typed", PageSetup::Pages { 9 }, number(page_percent, 250), PageSetup::Percent { 250 } },
             Case { "a page count typed", PageSetup::Percent { 80 }, number(page_count, 12), PageSetup::Pages { 12 } },
             Case { "a fraction typed", PageSetup::Percent { 80 }, number(page_percent, 99.6), PageSetup::Percent { 100 } },
             Case { "a number past the field", PageSetup::Percent { 80 }, number(page_count, 1e9), PageSetup::Pages { 65535 } },
             Case { "a number below the field", PageSetup::Percent { 80 }, number(page_count, -7), PageSetup::Pages { 0 } },
             // No number to clamp: refused, the scale as it was.
             Case { "not a number", PageSetup::Percent { 80 }, number(page_percent, std::nan("")), PageSetup::Percent { 80 }, 0 },
             Case { "an infinite number", PageSetup::Pages { 5 }, number(page_count, std::numeric_limits<double>::infinity()), PageSetup::Pages { 5 }, 0 },
             Case { "a negative infinite number", PageSetup::Pages { 5 }, number(page_count, -std::numeric_limits<double>::infinity()), PageSetup::Pages { 5 }, 0 },
             Case { "wide under fit", PageSetup::FitTo { 3, 4 }, fit(true, 2), PageSetup::FitTo { 2, 4 } },
             Case { "tall under fit", PageSetup::FitTo { 3, 4 }, fit(false, 0), PageSetup::FitTo { 3, 0 } },
             Case { "wide under percent", PageSetup::Percent { 80 }, fit(true, 2), PageSetup::Percent { 80 } },
             Case { "tall under pages", PageSetup::Pages { 5 }, fit(false, 2), PageSetup::Pages { 5 } },
         }) {
        Fixture fx;
        fx.show(PageSetup { .landscape = true, .scale = c.before });
        c.step(fx);
        auto const& page = std::get<PageSetup>(*fx.state().dialogs.dialog);
        EXPECT_EQ(page.scale, c.after) << c.what;
        EXPECT_TRUE(page.landscape) << c.what << ": the orientation stays";
        // The count was not cleared after show(), which works because show() does not notify. A 0
        // here therefore means that the typed value never reached the host.
        EXPECT_EQ(fx.redrawn_since(), c.redraws) << c.what;
    }

    Fixture fx;
    fx.show(PageSetup {});
    // The four picks share one dialog, so each starts from the result of the one before.
    // "sideways" follows "landscape" and has to give false: an unknown id means portrait, not the
    // orientation already set.
    for (auto [id, landscape] : { std::pair { "landscape", true }, { "portrait", false }, { "landscape", true }, { "sideways", false } }) {
        fx.pick(page_orientation_pick<Host>(), id);
        EXPECT_EQ(std::get<PageSetup>(*fx.state().dialogs.dialog).landscape, landscape) << id;
    }
}

}
}
