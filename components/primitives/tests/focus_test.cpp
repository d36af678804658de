/*
 * Drives keyboard focus through scopes, traps and nested overlays, and checks both where focus
 * lands and which log records come out. Two fixtures rebuild their element tree from plain flags
 * and optional handles, so a test changes a flag, redraws, and then presses a key or moves focus
 * by hand. The handles are made on the first build and kept, which lets a test compare focus ids
 * across frames. Reading the log also empties it, so a check covers what was logged since the
 * previous read; several tests read once just to discard the records of their setup.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/focus.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/input_fixture.h"

namespace ulvo_ivra_component::primitives::focus {
namespace {

using ivra::App;
using ivra::FocusHandle;
using ivra::Window;
using ivra::elements::div::Div;
using ivra::testing::at;

// The focus records logged since the last call, without their level and target.
std::vector<std::string> focus_logs()
{
    std::vector<std::string> lines;
    // Taking the logs empties the capture for other targets too: a record filtered out below
    // cannot be read again later.
    for (auto& line : ivra::testing::take_logs()) {
        auto at = line.find("ulvo_ivra_component::primitives::focus: ");
        // The level is the text before the first space, and the target with its colon and space is
        // 40 characters long, so the substring at `at + 40` is the message alone. Joined by one
        // space they give strings such as "INFO focus: waits behind an overlay", the form the
        // tests compare with.
        if (at != std::string::npos)
            lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(at + 40));
    }
    return lines;
}

// A window of named focusable boxes; the test chooses which sit inside a scope and how it behaves.
struct FocusState {
    // Empty until the first build of the tree, then unchanged for the life of the fixture.
    std::optional<FocusHandle> scope;
    std::optional<FocusHandle> x, y, a, b;
    // The tree reads these flags while it is built, so a change shows after the next redraw.
    bool trap = true;
    bool scope_is_stop = false;
    bool inner_stops = true;
    bool outer_stops = true;
};

// Bases are constructed in the order they are listed. FocusState comes first so that the flags and
// handles exist before InputFixture receives a callback that reaches them through `this`.
struct FocusFixture : FocusState, ivra::testing::InputFixture {
    FocusFixture()
        : InputFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        EXPECT_TRUE(ivra::testing::capture_logs());
        // Without these bindings the "tab" and "f6" presses of the tests would have no focus
        // action to run.
        update([](App& app) { bind_focus_keys(app); });
        frame();
        // Drops the records of the first frame, so that a test starts from an empty log.
        ivra::testing::take_logs();
    }

    void handles(App& app)
    {
        // The tree calls this on every build. New handles would have new ids, and focus set in one
        // frame would point at nothing in the next, so a set `scope` ends the call early.
        if (scope)
            return;
        scope = app.new_focus_handle();
        x = app.new_focus_handle().tab_stop(true);
        y = app.new_focus_handle().tab_stop(true);
        a = app.new_focus_handle().tab_stop(true);
        b = app.new_focus_handle().tab_stop(true);
    }

    Div tree(Window&, App& app)
    {
        // Has to come first: the lines below dereference the optionals it fills.
        handles(app);
        auto root = ivra::elements::div::div().size(ivra::Length::pixels(400), ivra::Length::pixels(300));
        // A box that is no stop does not track its handle at all, so the handle belongs to no
        // element in that frame, although the handle itself was made as a tab stop.
        auto box = [](float x, FocusHandle const& handle, bool stop) {
            auto element = at(x, 0, 20, 20);
            return stop ? std::move(element).track_focus(handle) : std::move(element);
        };
        // The stop setting goes on a copy made for this build, so a test can switch
        // `scope_is_stop` between redraws. The copy still stands for the same focus: tests compare
        // with the id of `scope`.
        FocusHandle own = FocusHandle(*scope).tab_stop(scope_is_stop);
        auto scoped = FocusScope(own).child(ivra::ElementBox::make(box(40, *a, inner_stops))).child(ivra::ElementBox::make(box(80, *b, inner_stops)));
        // The builder's result is converted back to the type of `scoped`, so that it can be
        // assigned to the same variable and the trap added or left out below.
        scoped = decltype(scoped)(std::move(scoped).style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::pixels(200), ivra::Length::pixels(100) }; }));
        if (trap)
            scoped = decltype(scoped)(std::move(scoped).trap());
        // The order of the children sets the order of the stops: x, then a and b inside the scope,
        // then y. Hence Tab from b in an open scope lands on y, and Shift+Tab from a lands on x.
        return std::move(root)
            .child(ivra::ElementBox::make(box(0, *x, outer_stops)))
            .child(ivra::into_element(std::move(scoped)))
            .child(ivra::ElementBox::make(box(300, *y, outer_stops)));
    }

    void focus(FocusHandle const& handle)
    {
        // The frame after the change lets the tree be drawn with the new focus before a key is
        // pressed or a result is read.
        with_window([&](Window& window, App& app) { window.focus(handle, app); });
        frame();
    }
    std::optional<ivra::FocusId> focused()
    {
        return with_window([](Window& window, App&) { return window.focused(); });
    }
};

// With two stops in the trap, each step past an end wraps: Tab from b gives a, Shift+Tab from a
// gives b. The last two cases open the scope, and the same keys step out to the neighbours y and
// x.
TEST(FocusScope, TabAndF6StayInsideATrapBothWaysAndLeaveAnOpenScope)
{
    FocusFixture fx;
    fx.focus(*fx.a);
    struct Case {
        char const* key;
        bool trap;
        char const* from;
        char const* to;
    };
    Case const cases[] = {
        { "tab", true, "a", "b" },
        { "tab", true, "b", "a" },
        { "shift-tab", true, "a", "b" },
        { "f6", true, "b", "a" },
        { "shift-f6", true, "b", "a" },
        { "tab", false, "b", "y" },
        { "shift-tab", false, "a", "x" },
    };
    // Any name other than a, b or x yields y, so a misspelt name in the table would not be noticed
    // here.
    auto named = [&](std::string const& name) -> FocusHandle const& {
        return name == "a" ? *fx.a : name == "b" ? *fx.b
            : name == "x"                        ? *fx.x
                                                 : *fx.y;
    };
    for (auto const& c : cases) {
        fx.trap = c.trap;
        // The trap flag takes effect when the tree is rebuilt, so this precedes the focus change
        // and the key press.
        fx.redraw();
        fx.focus(named(c.from));
        fx.press(c.key);
        EXPECT_EQ(fx.focused(), named(c.to).id()) << c.key << " from " << c.from << (c.trap ? " in a trap" : " in an open scope");
    }
    // Read once after the loop, so it covers the key presses of all seven cases.
    EXPECT_EQ(focus_logs(), std::vector<std::string> {}) << "a trap with stops never warns";
}

// Focus starts on the scope itself, because neither a nor b is in the tree as a focusable box. The
// cases vary what else could attract Tab: stops outside the trap must not, and the scope's own
// handle does not count as a stop inside it.
TEST(FocusScope, ATrapWithoutStopsWarnsOnceAndKeepsFocus)
{
    struct Case {
        bool outer_stops;
        bool scope_is_stop;
        char const* what;
    };
    Case const cases[] = {
        { true, false, "stops only outside the trap" },
        { false, false, "no stop anywhere" },
        { true, true, "the scope's own handle as the only stop inside" },
        { false, true, "the scope's own handle as the only stop anywhere" },
    };
    for (auto const& c : cases) {
        FocusFixture fx;
        fx.inner_stops = false;
        fx.outer_stops = c.outer_stops;
        fx.scope_is_stop = c.scope_is_stop;
        fx.redraw();
        fx.focus(*fx.scope);
        for (char const* key : { "tab", "shift-tab" }) {
            fx.press(key);
            EXPECT_EQ(fx.focused(), fx.scope->id()) << key << ", " << c.what;
            // The read empties the log, so each key press must produce exactly one warning of its
            // own.
            EXPECT_EQ(focus_logs(), std::vector<std::string> { "WARN focus scope: trap holds no tab stop; focus stays" }) << key << ", " << c.what;
        }
    }

    FocusFixture fx;
    fx.inner_stops = false;
    fx.outer_stops = false;
    fx.redraw();
    // With no focused element a key press would not start from inside the scope, so the cycle is
    // called directly with the scope's handle.
    fx.with_window([&](Window& window, App& app) { FocusScope::cycle_focus(*fx.scope, true, true, window, app); });
    EXPECT_EQ(fx.focused(), std::nullopt) << "with nothing focused before, nothing is focused after";
    EXPECT_EQ(focus_logs(), std::vector<std::string> { "WARN focus scope: trap holds no tab stop; focus stays" });
}

// A window with a root scope around X and Y, a dialog that engages a takeover and a popover inside
// it that engages another; the test opens, closes or drops them.
struct OverlayState {
    std::optional<FocusHandle> root_focus, x, y;
    // A popover is built inside the dialog's branch of the tree, so `popover` has no effect while
    // `dialog` is false.
    bool dialog = false;
    bool popover = false;
    bool x_shown = true;
    // Refreshed by each build that shows the overlay. Resetting one without a hand-back stands for
    // an overlay that disappears without being closed.
    std::optional<ivra::Entity<Takeover>> dialog_takeover, popover_takeover;
};

struct OverlayFixture : OverlayState, ivra::testing::InputFixture {
    OverlayFixture()
        : InputFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        EXPECT_TRUE(ivra::testing::capture_logs());
        update([](App& app) { bind_focus_keys(app); });
        frame();
        ivra::testing::take_logs();
    }

    Div tree(Window& window, App& app)
    {
        if (!root_focus) {
            root_focus = app.new_focus_handle();
            x = app.new_focus_handle().tab_stop(true);
            y = app.new_focus_handle().tab_stop(true);
        }
        // X, Y and the overlays all sit below this root scope, which is what picks up focus when
        // its element leaves the tree and no overlay claims it.
        auto shell = FocusScope(*root_focus).root();
        if (x_shown)
            shell = decltype(shell)(std::move(shell).child(ivra::ElementBox::make(at(0, 0, 20, 20).track_focus(*x))));
        shell = decltype(shell)(std::move(shell).child(ivra::ElementBox::make(at(30, 0, 20, 20).track_focus(*y))));
        if (dialog) {
            // The id is the same on every build, so repeated calls to engage refer to one takeover
            // instead of adding a record per frame.
            auto id = ivra::ElementId::named_child(ivra::ElementId::name(ivra::SharedString::from_static("dialog")), ivra::SharedString::from_static("takeover"));
            dialog_takeover = Takeover::engage(id, window, app);
            // The scope is built on the takeover's own handle, so focus given to the takeover
            // lands on this element.
            auto scope = FocusScope(app.read(*dialog_takeover).focus).trap();
            if (popover) {
                auto id = ivra::ElementId::named_child(ivra::ElementId::name(ivra::SharedString::from_static("popover")), ivra::SharedString::from_static("takeover"));
                // Engaged after the dialog's in the same build, so even if both appear at once the
                // dialog is the outer of the two.
                popover_takeover = Takeover::engage(id, window, app);
                scope = decltype(scope)(std::move(scope).child(ivra::into_element(FocusScope(app.read(*popover_takeover).focus).trap())));
            }
            shell = decltype(shell)(std::move(shell).child(ivra::into_element(std::move(scope))));
        }
        return ivra::elements::div::div().size(ivra::Length::pixels(400), ivra::Length::pixels(300)).child(ivra::into_element(std::move(shell)));
    }

    std::optional<ivra::FocusId> focused()
    {
        return with_window([](Window& window, App&) { return window.focused(); });
    }
    std::size_t records()
    {
        return update([](App& app) { return app.default_global<Overlays>().records.size(); });
    }
    void close(std::optional<ivra::Entity<Takeover>>& takeover, bool& open)
    {
        // The hand-back needs the entity, so it runs before the reset. The flag is cleared before
        // the redraw, or the tree would engage the overlay again. `takeover` and `open` are
        // references to the fixture's fields, which is how the tree sees the change.
        with_window([&](Window& window, App& app) { Takeover::hand_back(*takeover, window, app); });
        open = false;
        takeover.reset();
        redraw();
    }
    FocusHandle own(ivra::Entity<Takeover> const& takeover)
    {
        return update([&](App& app) { return app.read(takeover).focus; });
    }
};

// Focus goes X, dialog, popover, dialog, X while the record count goes 1, 2, 1, 0: each hand-back
// removes one record and returns one level.
TEST(Takeover, NestedOverlaysTakeFocusOnceAndHandItBackInOrder)
{
    OverlayFixture fx;
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.x, app); });
    fx.frame();

    fx.dialog = true;
    fx.redraw();
    fx.redraw();
    fx.redraw();
    auto dialog_focus = fx.own(*fx.dialog_takeover);
    EXPECT_EQ(fx.focused(), dialog_focus.id()) << "the dialog took focus";
    EXPECT_EQ(fx.records(), 1u) << "engaging on every frame records once";

    fx.popover = true;
    fx.redraw();
    fx.redraw();
    EXPECT_EQ(fx.focused(), fx.own(*fx.popover_takeover).id());
    EXPECT_EQ(fx.records(), 2u);

    fx.close(fx.popover_takeover, fx.popover);
    EXPECT_EQ(fx.focused(), dialog_focus.id()) << "closing the popover returns focus to the dialog";
    EXPECT_EQ(fx.records(), 1u);
    fx.close(fx.dialog_takeover, fx.dialog);
    EXPECT_EQ(fx.focused(), fx.x->id()) << "closing the dialog returns focus to X";
    EXPECT_EQ(fx.records(), 0u);
    EXPECT_EQ(focus_logs(), (std::vector<std::string> { "INFO focus: handed back after an overlay", "INFO focus: handed back after an overlay" }));
}

TEST(Takeover, HandBackWithNothingBeforeLeavesFocusAndASecondHandBackRepeats)
{
    OverlayFixture fx;
    fx.dialog = true;
    fx.redraw();
    // A copy of the entity handle, independent of the field that a later build may assign again.
    auto takeover = *fx.dialog_takeover;
    auto own = fx.own(takeover);
    fx.with_window([&](Window& window, App& app) { Takeover::hand_back(takeover, window, app); });
    EXPECT_EQ(fx.focused(), own.id()) << "nothing was focused before: focus stays";
    EXPECT_EQ(focus_logs(), std::vector<std::string> { "INFO focus: overlay closed, nothing was focused before" });

    OverlayFixture gx;
    gx.with_window([&](Window& window, App& app) { window.focus(*gx.x, app); });
    gx.frame();
    gx.dialog = true;
    gx.redraw();
    auto again = *gx.dialog_takeover;
    auto own_again = gx.own(again);
    // Focus is put back on the overlay before each hand-back. The second pass therefore shows that
    // X is still remembered after the first one, and that a repeat is neither ignored nor an
    // error.
    for (int i = 0; i < 2; ++i) {
        gx.with_window([&](Window& window, App& app) {
            window.focus(own_again, app);
            Takeover::hand_back(again, window, app);
        });
        EXPECT_EQ(gx.focused(), gx.x->id());
    }
    EXPECT_EQ(focus_logs(), (std::vector<std::string> { "INFO focus: handed back after an overlay", "INFO focus: handed back after an overlay" }));
}

// Neither overlay is handed back here. The popover's predecessor is the dialog, which is gone as
// well, so the search has to go one step further to X; it logs a single record for the two
// overlays.
TEST(Takeover, OverlaysThatLeaveUnclosedHandFocusBackToWhatHadItBeforeTheOutermost)
{
    OverlayFixture fx;
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.x, app); });
    fx.frame();
    fx.dialog = true;
    fx.redraw();
    fx.popover = true;
    fx.redraw();
    ASSERT_EQ(fx.records(), 2u);
    focus_logs();

    // Flags and entities go together, before the redraw, so that no frame shows one overlay
    // without the other.
    fx.dialog = fx.popover = false;
    fx.dialog_takeover.reset();
    fx.popover_takeover.reset();
    fx.redraw();
    fx.frame();
    EXPECT_EQ(fx.focused(), fx.x->id()) << "the root walks back past both unclosed overlays to X";
    EXPECT_EQ(fx.records(), 0u) << "both unclosed records are gone";
    EXPECT_EQ(focus_logs(), std::vector<std::string> { "INFO focus: an overlay left unclosed; focus goes back" });
}

// Nothing had focus before the dialog opened, so the return to the dialog cannot come from a
// remembered predecessor. X lies outside the dialog's trap but in the same window, and focus can
// be set on it directly.
TEST(Takeover, AnOpenOverlayTakesBackFocusItsElementLost)
{
    OverlayFixture fx;
    fx.dialog = true;
    fx.redraw();
    auto own = fx.own(*fx.dialog_takeover);
    // Focus moves to X inside the open dialog's window, and then X leaves the tree.
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.x, app); });
    fx.frame();
    focus_logs();
    fx.x_shown = false;
    fx.redraw();
    fx.frame();
    EXPECT_EQ(fx.focused(), own.id());
    auto logs = focus_logs();
    // Searches the log instead of comparing it whole, so other focus records in these frames do
    // not matter.
    EXPECT_NE(std::ranges::find(logs, "INFO focus: its element left the tree; the overlay takes it back"), logs.end());
}

// What is given focus while a dialog and its popover are open (a document that finished opening
// behind them) waits: the keyboard stays in the popover, and the outermost overlay, the dialog,
// hands focus to it once both have closed. With no overlay open it takes focus at once.
TEST(Takeover, FocusGivenBehindOpenOverlaysWaitsForTheOutermostToClose)
{
    OverlayFixture fx;
    fx.with_window([&](Window& window, App& app) { Overlays::focus_behind(*fx.x, window, app); });
    EXPECT_EQ(fx.focused(), fx.x->id());

    fx.dialog = true;
    fx.redraw();
    fx.popover = true;
    fx.redraw();
    // X had focus when the dialog opened, and Y is chosen here to differ from it. Landing on Y at
    // the end proves that the waiting handle replaced the dialog's predecessor.
    fx.with_window([&](Window& window, App& app) { Overlays::focus_behind(*fx.y, window, app); });
    fx.frame();
    EXPECT_EQ(fx.focused(), fx.own(*fx.popover_takeover).id()) << "the popover keeps the keyboard";
    auto logs = focus_logs();
    EXPECT_NE(std::ranges::find(logs, "INFO focus: waits behind an overlay"), logs.end());

    auto dialog_focus = fx.own(*fx.dialog_takeover);
    fx.close(fx.popover_takeover, fx.popover);
    EXPECT_EQ(fx.focused(), dialog_focus.id()) << "the popover hands back to the dialog, not past it";
    fx.close(fx.dialog_takeover, fx.dialog);
    EXPECT_EQ(fx.focused(), fx.y->id()) << "the dialog hands back to what was given focus meanwhile";
}

// The counterpart without an overlay: with no open takeover to claim the lost focus, the root
// scope's handle receives it.
TEST(Root, ARootScopeTakesFocusThatWasLost)
{
    OverlayFixture fx;
    fx.with_window([&](Window& window, App& app) { window.focus(*fx.x, app); });
    fx.frame();
    focus_logs();
    fx.x_shown = false;
    fx.redraw();
    fx.frame();
    EXPECT_EQ(fx.focused(), fx.root_focus->id());
    EXPECT_EQ(focus_logs(), std::vector<std::string> { "INFO focus: its element left the tree; the root takes it" });
}

TEST(ElementFocusHandle, AnElementKeepsOneHandleAcrossFramesWithTheAskedTabStop)
{
    // Declared before the fixture because the callback writes to it on each build.
    std::vector<std::pair<ivra::FocusId, bool>> seen;
    ivra::testing::InputFixture fx([&](Window& window, App& app) {
        // Alternates the request by build: asked for a stop on builds 0 and 2, not on build 1. The
        // id must stay the same while the stop setting follows the latest request.
        bool stop = seen.size() % 2 == 0;
        auto handle = element_focus_handle(ivra::ElementId::name(ivra::SharedString::from_static("switch")), stop, window, app);
        seen.emplace_back(handle.id(), handle.is_tab_stop());
        return ivra::elements::div::div();
    });
    fx.redraw();
    fx.redraw();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, seen[1].first);
    EXPECT_EQ(seen[1].first, seen[2].first);
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(seen[1].second);
}

}
}
