/*
 * Drives the name box and the formula field in a headless window, with a hand-made host in place
 * of the engine. Text goes in through the input handler and keys through the window; the fields'
 * events reach BarState, which calls the host, and the tests read the commands recorded there. A
 * cursor move is stored for the host first and then pushed into the bars. Focus decides which
 * field is being edited, so the tests draw a frame and run the queued work after moving it.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/actions/actions.h"
#include "components/actions/key_bindings.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/app/async_context.h"
#include "table/bars.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::bars {
namespace {

using ivra::App;
using ivra::Window;

struct Sent {
    std::string command;
    std::vector<std::string> arguments;
    // Compares the command and its arguments together, so a test can check the whole list of sent
    // commands at once.
    friend bool operator==(Sent const&, Sent const&) = default;
};

// What the window around the bars does, kept by hand: the cursor cell the engine reports, the
// commands sent, and a focusable grid.
struct BarsState {
    // Runs in the first base, so the actions are registered before the window is built and before
    // the fixture binds keys.
    BarsState() { ulvo_ivra_component::register_actions(); }
    // Empty, like the grid's handle, until the fixture's constructor has a window to make it in;
    // tree() draws a bare column till then.
    std::optional<BarState> bars;
    std::optional<ivra::FocusHandle> grid;
    std::optional<Shown> cursor;
    std::vector<Sent> sent;
    // The closures hold this object's address, so it must stay where it was built.
    Host host {
        [this] { return cursor; },
        [this](std::string_view command, std::vector<std::string> arguments) { sent.push_back({ std::string(command), std::move(arguments) }); },
        [this] { focus_grid_asked = true; },
    };
    // The host's closure only sets this flag and leaves the focus alone, while the callback given
    // to render sets it and moves the focus too. A test that goes through the host must focus the
    // grid itself.
    bool focus_grid_asked = false;
};

struct BarsFixture : BarsState, ulvo_ivra_component::testing::ComponentFixture {
    BarsFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); }, { ivra::px(600), ivra::px(200) })
    {
        with_window([this](Window& window, App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
            ulvo_ivra_component::bind_input_keys(app);
            grid = app.new_focus_handle();
            bars = BarState::make(window, app, [this](Bar bar, TextInputEvent event, App& app) { bars->on_event(bar, event, host, app); });
            // Asks for a new frame, since one drawn before this point had no bars in it.
            window.refresh();
        });
        platform_window().simulate_active_status_change(true);
        frame();
        // Each test starts on an empty A1 of tab 1 with the grid focused, so neither field is
        // being edited.
        move_cursor({ "A1", 1, "" });
        with_window([this](Window& window, App& app) { window.focus(*grid, app); });
        frame();
    }

    ivra::elements::div::Div tree(Window& window, App& app)
    {
        auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).flex().style([](ivra::StyleRefinement& s) {
            s.flex_direction = ivra::FlexDirection::Column;
        });
        if (!bars)
            return root;
        return std::move(root)
            .child(bars->render([this](Window& window, App& app) {
                focus_grid_asked = true;
                window.focus(*grid, app);
            },
                window, app))
            .child(ivra::ElementBox::make(ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::pixels(100)).track_focus(*grid)));
    }

    // The engine moved the cursor: the window's refresh at its next frame.
    void move_cursor(Shown moved)
    {
        // Stored before the sync, so the host's answer already agrees with the value being pushed
        // if the bars ask for it.
        cursor = moved;
        update([&](App& app) { bars->sync(moved, app); });
        frame();
    }
    void focus(Bar bar)
    {
        with_window([&](Window& window, App& app) { window.focus(app.read(input(bar)).focus_handle(), app); });
        frame();
    }
    ivra::Entity<TextInput> const& input(Bar bar) const { return bar == Bar::NameBox ? bars->name_box : bars->formula; }
    // Without a range the text goes in at the caret and adds to what the field holds: "Z" typed
    // into "B4" gives "B4Z". A test that wants only its own text must empty the field first.
    void type(Bar bar, std::string const& text)
    {
        auto handler = with_window([&](Window& window, App& app) { return TextInput::input_handler(input(bar).downgrade(), window.handle().id, app.to_async()); });
        handler->replace_text_in_range(std::nullopt, text);
        app.dispatcher->run_until_parked();
        frame();
    }
    std::string text(Bar bar)
    {
        return update([&](App& app) { return app.read(input(bar)).text(); });
    }
    bool grid_focused()
    {
        // Compared as optionals, so a window with nothing focused gives false.
        return with_window([&](Window& window, App&) { return window.focused() == std::optional(grid->id()); });
    }
};

TEST(Bars, AFormulaEditOutlivesACursorMoveWhileTheNameBoxFollows)
{
    BarsFixture fx;
    EXPECT_EQ(fx.text(Bar::NameBox), "A1");
    fx.focus(Bar::Formula);
    fx.type(Bar::Formula, "=1+");
    // The move refills the field that is not being edited; replacing the other would lose what the
    // user is typing.
    fx.move_cursor({ "B4", 1, "7" });
    EXPECT_EQ(fx.text(Bar::NameBox), "B4");
    EXPECT_EQ(fx.text(Bar::Formula), "=1+");
    EXPECT_TRUE(fx.sent.empty());

    // The same holds the other way round, and for a cursor of another tab.
    fx.focus(Bar::NameBox);
    fx.type(Bar::NameBox, "Z");
    // The same cell name on tab 2: the formula takes the new cell's "x", while the name box keeps
    // its unfinished text.
    fx.move_cursor({ "A1", 2, "x" });
    EXPECT_EQ(fx.text(Bar::Formula), "x");
    EXPECT_EQ(fx.text(Bar::NameBox), "B4Z");
}

TEST(Bars, LeavingAFieldPutsTheCursorCellBackAndSendsNothing)
{
    BarsFixture fx;
    fx.move_cursor({ "C3", 1, "old" });
    fx.focus(Bar::Formula);
    fx.type(Bar::Formula, " and new");
    EXPECT_EQ(fx.text(Bar::Formula), "old and new");
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.grid, app); });
    // The fields react to the lost focus over a frame and the queued work, so both run before
    // anything is read.
    fx.frame();
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.text(Bar::Formula), "old");
    EXPECT_EQ(fx.text(Bar::NameBox), "C3");
    EXPECT_EQ(fx.bars->editing, NOT_EDITING);
    EXPECT_TRUE(fx.sent.empty());
}

TEST(Bars, EscapeInEitherFieldGivesTheGridTheKeyboardAndCommitsNothing)
{
    // A new fixture for each field, so nothing typed or sent for one can affect the other.
    for (auto bar : { Bar::NameBox, Bar::Formula }) {
        BarsFixture fx;
        fx.focus(bar);
        fx.type(bar, "9");
        fx.press("escape");
        fx.app.dispatcher->run_until_parked();
        fx.frame();
        EXPECT_TRUE(fx.grid_focused()) << int(bar);
        EXPECT_TRUE(fx.sent.empty()) << int(bar);
        // The typed 9 had made the name box "A19" or the formula "9"; Escape brings back the
        // cursor cell's name and its empty content.
        EXPECT_EQ(fx.text(Bar::NameBox), "A1") << int(bar);
        EXPECT_EQ(fx.text(Bar::Formula), "") << int(bar);
    }
}

TEST(Bars, ReturnSendsTheTypedTextAndTheBarsThenShowTheNewCell)
{
    struct Case {
        Bar bar;
        std::string typed;
        Sent sent;
    };
    for (auto const& c : { Case { Bar::NameBox, "C7", { "cell.goto", { "C7" } } }, Case { Bar::Formula, "=SUM(A1:A3)", { "cell.enter", { "=SUM(A1:A3)" } } } }) {
        BarsFixture fx;
        fx.focus(c.bar);
        // Typing adds to the text, so without this the name box would send "A1C7" instead of "C7".
        fx.with_window([&](Window&, App& app) { app.update_entity(fx.input(c.bar), [](TextInput& input, auto& cx) { input.set_value("", cx); }); });
        fx.type(c.bar, c.typed);
        fx.press("enter");
        fx.app.dispatcher->run_until_parked();
        // The full list is compared, so a command sent twice fails too.
        EXPECT_EQ(fx.sent, std::vector<Sent> { c.sent }) << c.typed;
        EXPECT_TRUE(fx.focus_grid_asked) << c.typed;
    }

    // The window's grid focus ends the editing; the engine's move then shows in both bars.
    BarsFixture fx;
    fx.focus(Bar::NameBox);
    fx.with_window([&](Window&, App& app) { app.update_entity(fx.bars->name_box, [](TextInput& input, auto& cx) { input.set_value("C7", cx); }); });
    fx.press("enter");
    // The host merely noted the request, so the test moves the focus by hand; the cursor move
    // below then fills both fields.
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.grid, app); });
    fx.frame();
    fx.app.dispatcher->run_until_parked();
    fx.move_cursor({ "C7", 1, "5" });
    EXPECT_EQ(fx.text(Bar::NameBox), "C7");
    EXPECT_EQ(fx.text(Bar::Formula), "5");
}

}
}
