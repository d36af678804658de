// Keys along the focus path: focus operations, the keymap of the focused context, bindings that
// wait for their rest, the focused text input, keyboard clicks, and actions in two phases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::Block;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;

// Go and GoGo carry no data and are told apart by type alone: bindings hold a value of one of
// them, and listeners are registered under its type_id.
struct Go : UnitAction<Go> {
    static constexpr std::string_view NAME = "test::Go";
};
struct GoGo : UnitAction<GoGo> {
    static constexpr std::string_view NAME = "test::GoGo";
};

// A text input that records what it is given.
struct Typed : platform::InputHandler {
    std::vector<std::string> texts;
    // Answered by accepts_text_input. Set to false it makes a focused input refuse text, so a
    // bound letter goes to its binding instead.
    bool accepts = true;
    std::optional<platform::TextSelection> selected_text_range(bool) override { return std::nullopt; }
    std::optional<platform::TextRange> marked_text_range() override { return std::nullopt; }
    void replace_text_in_range(std::optional<platform::TextRange>, std::string const& text) override { texts.push_back(text); }
    // Marked text is dropped, so `texts` holds just what came through replace_text_in_range.
    void replace_and_mark_text_in_range(std::optional<platform::TextRange>, std::string const&, std::optional<platform::TextRange>) override { }
    void unmark_text() override { }
    std::optional<platform::LogicalBounds> bounds_for_range(platform::TextRange) override { return std::nullopt; }
    std::optional<platform::LogicalBounds> ime_cursor_bounds() override { return std::nullopt; }
    bool accepts_text_input() override { return accepts; }
};

// Adapts a short body to the shared callable that action_listeners holds, leaving out the action
// and the window. The body is called in the capture phase and in the bubble phase, so a caller
// that wants one entry per dispatch must check the phase itself.
ActionListener listener(std::function<void(DispatchPhase, App&)> body)
{
    return std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>(
        [body = std::move(body)](Action const&, DispatchPhase phase, Window&, App& app) { body(phase, app); });
}

// Two focusable fields side by side in a context "Form"; the second takes text when `typed` is set.
struct Form : InputFixture {
    // Both handles live as long as the fixture, so every rebuilt tree tracks the same two ids and
    // the focus survives a redraw.
    FocusHandle first;
    FocusHandle second;
    std::shared_ptr<Typed> typed;
    std::vector<std::string> ran;

    // Goes through the protected default constructor of the base, which opens no window. The tree
    // reads `first`, `second` and `typed`, so the window may open only in the body, when all
    // members exist.
    explicit Form(std::shared_ptr<Typed> input = nullptr)
        : first(app.update([](App& app) { return app.new_focus_handle().tab_stop(true); }))
        , second(app.update([](App& app) { return app.new_focus_handle().tab_stop(true); }))
        , typed(std::move(input))
    {
        // The stored builder captures `this` and runs again on later draws, so a Form must stay
        // where it was constructed.
        open_tree([this](Window&, App&) { return tree(); });
    }

    // Builds the whole tree anew for a draw, listeners included. The root is the parent of both
    // fields, so its context and its action listeners are on the focus path whichever field has
    // the focus.
    Div tree()
    {
        auto root = at(0, 0, 400, 300).key_context("Form");
        // The listener hears the action twice when nothing stops it, on the way down and on the
        // way up. Recording the bubble phase alone gives one "go" per dispatch.
        root.interactivity().reactions().action_listeners.emplace_back(type_id<Go>(), listener([this](DispatchPhase phase, App&) {
            if (phase == DispatchPhase::Bubble)
                ran.push_back("go");
        }));
        root.interactivity().reactions().action_listeners.emplace_back(type_id<GoGo>(), listener([this](DispatchPhase phase, App&) {
            if (phase == DispatchPhase::Bubble)
                ran.push_back("gogo");
        }));
        auto second_field = at(120, 0, 100, 50).track_focus(second);
        if (typed) {
            second_field = std::move(second_field).child(Block { testing::sized(10, 10), std::nullopt, {}, {}, {}, [this](Bounds<Pixels>, Window& window, App&) {
                                                                    // Runs while a frame is being made and registers the
                                                                    // input for that frame, if the second field has the
                                                                    // focus by then. A focus change therefore needs a
                                                                    // frame before the input can receive text.
                                                                    if (window.focused() == second.id())
                                                                        window.next_frame().input_handlers.push_back(typed);
                                                                } });
        }
        return std::move(root).child(at(0, 0, 100, 50).track_focus(first)).child(std::move(second_field));
    }

    void bind(std::vector<KeyBinding> bindings)
    {
        app.update([&](App& app) { app.keymap()->write()->add_bindings(std::move(bindings)); });
    }
    // Draws after changing the focus, so that the rendered frame, its input handlers included,
    // matches the new focus before a test sends keys.
    void focus(FocusHandle const& handle)
    {
        with_window([&](Window& window, App& app) { window.focus(handle, app); });
        frame();
    }
    std::optional<FocusId> focused()
    {
        return with_window([](Window& window, App&) { return window.focused(); });
    }
};

TEST(Keys, ALoneModifierPressedAndReleasedIsAKeystrokeOfItsOwn)
{
    struct Case {
        // `reports` lists the full set of modifiers held after each change, not the one that
        // changed, and ends with none held. `keystrokes` is what the observer should have heard by
        // then.
        char const* what;
        std::vector<Modifiers> reports;
        bool other_key_between;
        std::vector<std::string> keystrokes;
    };
    Modifiers none;
    Modifiers shift { .shift = true };
    Modifiers control { .control = true };
    Modifiers both { .control = true, .shift = true };
    std::vector<Case> cases = {
        { "shift alone", { shift, none }, false, { "shift" } },
        { "control alone", { control, none }, false, { "control" } },
        { "shift while typing a letter", { shift, none }, true, { "A" } },
        { "shift together with control", { shift, both, shift, none }, false, {} },
    };
    for (auto const& c : cases) {
        Form f;
        std::vector<std::string> heard;
        auto subscription = f.app.update([&](App& app) {
            return app.observe_keystrokes([&](KeystrokeEvent const& event, Window&, App&) {
                // A letter is heard by the text it produces and a lone modifier by its key name,
                // which is why shift with the a key is noted as "A" and shift alone as "shift".
                heard.push_back(event.keystroke.produced_text.value_or(event.keystroke.key));
                return true;
            });
        });
        f.focus(f.first);
        // The letter goes in right after the first report, while the modifier is still down. For
        // shift with a letter the order is shift down, "A", shift up, and the release must add no
        // "shift" of its own. In the last case two modifiers were down together, so none of the
        // four reports yields a keystroke.
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            f.send(ModifiersChangedEvent { c.reports[i], false });
            if (i == 0 && c.other_key_between)
                f.send(KeyDownEvent { Keystroke { shift, "a", "A" }, false, false });
        }
        EXPECT_EQ(heard, c.keystrokes) << c.what;
    }
}

TEST(Keys, ABindingOfTwoKeystrokesWaitsForItsRestAsLongAsItMust)
{
    // The last two fields describe the state exactly one second after the first "g". If both are
    // empty, the keystroke is still waiting for its rest.
    struct Case {
        char const* what;
        bool single_binding;
        bool text_input;
        std::vector<std::string> ran_after_wait;
        std::vector<std::string> typed_after_wait;
    };
    std::vector<Case> cases = {
        { "nothing else bound and no text input: waits on", false, false, {}, {} },
        { "\"g\" bound alone too: after a second it runs", true, false, { "go" }, {} },
        { "a text input focused: after a second \"g\" is typed", false, true, {}, { "g" } },
    };
    for (auto const& c : cases) {
        Form f(c.text_input ? std::make_shared<Typed>() : nullptr);
        // A later binding of the first keystroke alone would override the longer one.
        std::vector<KeyBinding> bindings;
        if (c.single_binding)
            bindings.push_back(KeyBinding::make("g", Go {}, "Form"));
        bindings.push_back(KeyBinding::make("g g", GoGo {}, "Form"));
        f.bind(std::move(bindings));
        // The second field is the one that holds the text input, when the case has one.
        f.focus(f.second);
        f.send(KeyDownEvent { Keystroke { {}, "g", "g" }, false, true });
        EXPECT_TRUE(f.with_window([](Window& window, App&) { return window.has_pending_keystrokes(); })) << c.what;
        // 999 ms and then 1 ms check both sides of the limit: at 999 ms nothing has run, at 1000
        // ms the waiting keystroke is resolved.
        f.wait(999ms);
        EXPECT_EQ(f.ran, std::vector<std::string> {}) << c.what << ": nothing before the second";
        f.wait(1ms);
        EXPECT_EQ(f.ran, c.ran_after_wait) << c.what;
        // `typed` is null in the cases without a text input, which then count as having typed
        // nothing.
        EXPECT_EQ(f.typed ? f.typed->texts : std::vector<std::string> {}, c.typed_after_wait) << c.what;
        if (c.ran_after_wait.empty() && c.typed_after_wait.empty()) {
            // Reached by the first case alone. Eleven seconds after the first "g" the second one
            // still completes "g g", so no timeout applies when there is neither a shorter binding
            // nor an input to fall back on.
            f.wait(10s);
            f.send(KeyDownEvent { Keystroke { {}, "g", "g" }, false, true });
            EXPECT_EQ(f.ran, std::vector<std::string> { "gogo" }) << c.what << ": the rest completes it however late";
        }
    }
}

TEST(Keys, TheRestOfABindingAfterAFocusChangeStartsAfresh)
{
    Form f;
    f.bind({ KeyBinding::make("g g", GoGo {}, "Form") });
    f.focus(f.first);
    f.send(KeyDownEvent { Keystroke { {}, "g", "g" }, false, true });
    f.focus(f.second);
    EXPECT_FALSE(f.with_window([](Window& window, App&) { return window.has_pending_keystrokes(); })) << "focus clears it";
    // This "g" is the first keystroke of a new sequence. Had the one sent to the first field
    // survived the focus change, the two would complete "g g" and `ran` would hold "gogo".
    f.send(KeyDownEvent { Keystroke { {}, "g", "g" }, false, true });
    EXPECT_EQ(f.ran, std::vector<std::string> {});
}

TEST(Keys, DispatchingAKeystrokeTypesItsTextWhenNoBindingTakesIt)
{
    auto typed = std::make_shared<Typed>();
    Form f(typed);
    f.focus(f.second);
    // The result tells whether something took the keystroke. Nothing is bound here, so "a" is
    // taken by the input as text, while the same key with the secondary modifier types nothing and
    // is reported as not taken.
    EXPECT_TRUE(f.with_window([](Window& window, App& app) { return window.dispatch_keystroke(*Keystroke::parse("a"), app); }));
    EXPECT_FALSE(f.with_window([](Window& window, App& app) { return window.dispatch_keystroke(*Keystroke::parse("secondary-a"), app); }));
    EXPECT_EQ(typed->texts, std::vector<std::string> { "a" });
}

// Keys as the platforms send them: one that types prefers the text input.
TEST(Keys, AKeysTextReachesTheFocusedInputOnceUnlessABindingTakesTheKey)
{
    struct Case {
        char const* what;
        bool accepts;
        char const* key;
        // In each case exactly one of `typed` and `ran` has an entry: a key is either text or a
        // command, not both.
        std::vector<std::string> typed;
        std::vector<std::string> ran;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "an unbound letter", true, "a", { "a" }, {} },
             { "a bound letter while the input takes text: the input first", true, "g", { "g" }, {} },
             { "a bound letter while the input takes none: the binding alone", false, "g", {}, { "go" } },
         }) {
        auto typed = std::make_shared<Typed>();
        // Set before the window opens, so the input gives the same answer from the first frame on.
        typed->accepts = c.accepts;
        Form f(typed);
        f.bind({ KeyBinding::make("g", Go {}, "Form") });
        f.focus(f.second);
        f.send(KeyDownEvent { Keystroke { {}, c.key, c.key }, false, true });
        // The release carries the same text as the press. It must not be typed again, so a single
        // entry is expected after both events.
        f.send(KeyUpEvent { Keystroke { {}, c.key, c.key } });
        EXPECT_EQ(typed->texts, c.typed) << c.what;
        EXPECT_EQ(f.ran, c.ran) << c.what;
    }
}

TEST(Keys, EnterOrSpaceClicksTheFocusedElementOnKeyUpUnlessFocusMovedOrAModifierIsHeld)
{
    struct Case {
        char const* what;
        std::string key;
        // Moves the focus after the press and before the release, to show that the press alone
        // does not click and that the release needs the same element focused.
        bool move_focus_between;
        int clicks;
    };
    std::vector<Case> cases = {
        { "enter", "enter", false, 1 },
        { "space", "space", false, 1 },
        { "shift-enter", "shift-enter", false, 0 },
        { "enter, then focus moves before the release", "enter", true, 0 },
    };
    for (auto const& c : cases) {
        int clicks = 0;
        // The handles are made during the first build, which happens inside the fixture's
        // constructor, and are reused by later builds. A new pair per build would lose the focus
        // at every redraw. They are declared before the fixture because its builder refers to
        // them.
        std::optional<FocusHandle> button;
        std::optional<FocusHandle> other;
        InputFixture f([&](Window&, App& app) {
            if (!button) {
                button = app.new_focus_handle().tab_stop(true);
                other = app.new_focus_handle().tab_stop(true);
            }
            return at(0, 0, 400, 300)
                .child(at(0, 0, 100, 50).id(ElementId::name(SharedString("button"))).track_focus(*button).on_click([&](ClickEvent const& click, Window&, App&) {
                    // A click event holds either a pointer or a keyboard variant, and a click made
                    // by a key must arrive as the latter.
                    EXPECT_TRUE(std::holds_alternative<ClickEvent::Keyboard>(click.event));
                    ++clicks;
                }))
                .child(at(200, 0, 100, 50).track_focus(*other));
        });
        f.with_window([&](Window& window, App& app) { window.focus(*button, app); });
        // The key travels along the rendered frame, so the focused button has to be drawn as such
        // before the press.
        f.frame();
        f.key_down(c.key);
        if (c.move_focus_between)
            f.with_window([](Window& window, App& app) { window.focus_next(app); });
        // With "shift-enter" the modifier is held at the release too. In the last case the focus
        // is on the other element by now, so the button gets no click.
        f.key_up(c.key);
        EXPECT_EQ(clicks, c.clicks) << c.what;
    }
}

TEST(Keys, TabStopsAreVisitedInOrderBothWaysAndWrap)
{
    Form f;
    std::vector<std::optional<FocusId>> seen;
    auto step = [&](bool forward) {
        f.with_window([&](Window& window, App& app) { forward ? window.focus_next(app) : window.focus_prev(app); });
        f.frame();
        seen.push_back(f.focused());
    };
    // Nothing is focused at first, so the steps give first, second, then first again by wrapping
    // forward. The step back from the first wraps to the second.
    step(true);
    step(true);
    step(true);
    step(false);
    EXPECT_EQ(seen, (std::vector<std::optional<FocusId>> { f.first.id(), f.second.id(), f.first.id(), f.second.id() }));

    // A tree without a focusable element: moving the focus finds no stop and must leave the change
    // count alone.
    InputFixture empty([](Window&, App&) { return at(0, 0, 10, 10); });
    empty.with_window([](Window& window, App& app) {
        auto count = window.focus_change_count();
        window.focus_next(app);
        EXPECT_EQ(window.focus_change_count(), count) << "no tab stop, no change";
    });
}

TEST(Keys, FocusAndBlurCountOnlyRealChangesButAlwaysDropPendingKeystrokes)
{
    Form f;
    f.bind({ KeyBinding::make("g g", GoGo {}, "Form") });
    f.focus(f.first);
    f.with_window([&](Window& window, App& app) {
        auto count = window.focus_change_count();
        window.focus(f.first, app);
        EXPECT_EQ(window.focus_change_count(), count) << "the focused handle again";
    });
    // Half of the bound "g g", so a keystroke is pending when the next update starts.
    f.send(KeyDownEvent { Keystroke { {}, "g", "g" }, false, true });
    f.with_window([&](Window& window, App& app) {
        window.focus(f.first, app);
        EXPECT_TRUE(window.has_pending_keystrokes()) << "refocusing keeps them";
        window.blur(app);
        // Taken after the first blur, which was a real change, so that the comparison below
        // measures the second blur alone.
        auto count = window.focus_change_count();
        EXPECT_FALSE(window.has_pending_keystrokes());
        window.blur(app);
        EXPECT_EQ(window.focus_change_count(), count) << "nothing to blur";
        EXPECT_TRUE(window.invalidator().is_dirty()) << "yet it redraws";
    });
}

TEST(Keys, DroppingTheLastHandleOfTheFocusedElementBlursAtTheNextFlush)
{
    InputFixture f([](Window&, App&) { return at(0, 0, 10, 10); });
    // Held in an optional so that the test can drop the last handle at a moment of its choosing.
    auto handle = std::make_optional(f.app.update([](App& app) { return app.new_focus_handle(); }));
    f.with_window([&](Window& window, App& app) { window.focus(*handle, app); });
    // The id is a plain value that does not keep the focus alive, so it can still be compared once
    // the handle is gone.
    auto id = handle->id();
    // Inside one update: the handle goes, the window is asked before the flush.
    f.app.update([&](App& app) {
        // The outer update is still running, so the flush has not happened when the window is
        // asked. focused() looks at whether a handle is left, while focus_id() returns the stored
        // id.
        handle.reset();
        app.update_window(f.handle->id(), [&](Window& window, App&) {
            EXPECT_EQ(window.focused(), std::nullopt) << "a dead focus is none at once";
            EXPECT_EQ(window.focus_id(), id) << "the window keeps it until the flush";
        });
    });
    f.with_window([&](Window& window, App&) { EXPECT_EQ(window.focus_id(), std::nullopt) << "the flush blurred it"; });
    // Kept in a variable so that the freed slot stays taken while the old id is looked up. The old
    // id must not resolve to this new handle.
    auto reused = f.app.update([](App& app) { return app.new_focus_handle(); });
    EXPECT_EQ(FocusHandle::for_id(id, f.app.update([](App& app) { return app.focus_handles(); })), std::nullopt) << "a reused slot has another version";
}

TEST(Keys, AKeyPressMeetsAnUpToDateFrameWhileAClickDoesNot)
{
    int renders = 0;
    InputFixture f([&](Window&, App&) {
        ++renders;
        return at(0, 0, 10, 10);
    });
    // Opening the window has already rendered the tree, so the count is compared with this value
    // rather than with zero.
    auto before = renders;
    f.with_window([](Window& window, App&) { window.refresh(); });
    // Goes to the platform window directly, because send() draws a frame after the input and would
    // hide whether the input itself caused the render.
    f.platform_window().simulate_input(MouseDownEvent { { px(1), px(1) }, 1, MouseButton::Left, {}, false });
    EXPECT_EQ(renders, before) << "pointer input never draws first";
    f.platform_window().simulate_input(KeyDownEvent { *Keystroke::parse("x"), false, false });
    EXPECT_EQ(renders, before + 1) << "the dirty window drew before the key";
}

TEST(Keys, TypingHidesTheCursorUnlessTheModeSaysNever)
{
    // A new Form for each mode starts the platform's count of hides at zero. In modes 1 and 2 "x"
    // hides the cursor once and "ctrl-x" adds nothing, which gives 1. In mode 0 neither hides it.
    for (std::uint8_t mode : { 0, 1, 2 }) {
        Form f;
        f.app.update([&](App& app) { app.set_cursor_hide_mode(mode); });
        f.key_down("x");
        f.key_down("ctrl-x");
        EXPECT_EQ(f.app.platform->cursor_hides(), mode == 0 ? 0u : 1u) << int(mode) << ": only keys that type hide it";
    }
}

TEST(Actions, TravelCaptureDownThePathThenBubbleUpThenToTheAppWideListeners)
{
    struct Case {
        char const* what;
        // The name of the node whose listener stops the action in `stop_phase`. An empty name
        // matches no node, so `stop_phase` then has no effect.
        std::string stopper;
        DispatchPhase stop_phase;
        // Passed to the root's listener as well as to the child's, so when true the action leaves
        // the child, passes the root and reaches the app-wide listener.
        bool child_bubble_lets_go;
        std::vector<std::string> heard;
        bool handled;
    };
    std::vector<Case> cases = {
        { "a bubble listener that does nothing handles it", "", DispatchPhase::Bubble, false, { "root capture", "child capture", "child bubble" }, true },
        { "a capture listener that stops it", "root", DispatchPhase::Capture, false, { "root capture" }, true },
        { "every node lets it go: the app-wide listener handles it", "", DispatchPhase::Bubble, true,
            { "root capture", "child capture", "child bubble", "root bubble", "global bubble" }, true },
    };
    for (auto const& c : cases) {
        std::vector<std::string> heard;
        auto note = [&](std::string name, bool lets_go) {
            // `name` and `lets_go` are copied because the listener outlives this call. `heard` and
            // the case are taken by reference and outlive the fixture.
            return listener([&, name, lets_go](DispatchPhase phase, App& app) {
                heard.push_back(name + (phase == DispatchPhase::Capture ? " capture" : " bubble"));
                // The two phases have opposite defaults. A capture listener must turn propagation
                // off to stop the action, while a bubble listener counts as having handled it
                // unless it turns propagation on again.
                if (name == c.stopper && phase == c.stop_phase)
                    app.set_propagate_event(false);
                if (lets_go && phase == DispatchPhase::Bubble)
                    app.set_propagate_event(true);
            });
        };
        std::optional<FocusHandle> child;
        InputFixture f([&](Window&, App& app) {
            if (!child)
                child = app.new_focus_handle();
            auto root = at(0, 0, 100, 100);
            root.interactivity().reactions().action_listeners.emplace_back(type_id<Go>(), note("root", c.child_bubble_lets_go));
            auto inner = at(0, 0, 50, 50).track_focus(*child);
            inner.interactivity().reactions().action_listeners.emplace_back(type_id<Go>(), note("child", c.child_bubble_lets_go));
            return std::move(root).child(std::move(inner));
        });
        f.app.update([&](App& app) {
            // Heard in the last case alone, where both nodes let the action go. It does not touch
            // propagation, so the action ends as handled.
            app.on_action<Go>([&](Go const&, App&) { heard.push_back("global bubble"); });
        });
        f.with_window([&](Window& window, App& app) { window.focus(*child, app); });
        f.frame();
        bool handled = f.with_window([&](Window& window, App& app) {
            // The node comes from the rendered frame, so the child must have been drawn before
            // this lookup. Dispatching on a node runs the listeners at once, which lets the
            // propagation flag be read in the same update.
            auto node = *window.rendered_frame().dispatch.focusable_node_id(child->id());
            window.dispatch_action_on_node(node, Go {}, app);
            return !app.propagate_event();
        });
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_EQ(handled, c.handled) << c.what;
    }
}

TEST(Actions, AKeyBindingRunsTheActionOfTheFocusedContextAndHidesTheCursorOnlyWhenAsked)
{
    // Mode 1 hides the cursor for typing but not for a key that runs an action. Mode 2 hides it
    // for both.
    for (std::uint8_t mode : { 1, 2 }) {
        Form f;
        f.bind({ KeyBinding::make("ctrl-g", Go {}, "Form"), KeyBinding::make("ctrl-h", GoGo {}, "Elsewhere") });
        f.app.update([&](App& app) { app.set_cursor_hide_mode(mode); });
        f.focus(f.first);
        // A binding that ran consumes the key, so the event does not propagate. The next key
        // matches a binding whose context is absent from the focus path, so it runs nothing and
        // passes on.
        EXPECT_FALSE(f.key_down("ctrl-g").propagate);
        EXPECT_TRUE(f.key_down("ctrl-h").propagate) << "bound in a context not on the path";
        EXPECT_EQ(f.ran, std::vector<std::string> { "go" });
        // In mode 2 the single hide comes from "ctrl-g". "ctrl-h" neither runs an action nor
        // types, so it adds none.
        EXPECT_EQ(f.app.platform->cursor_hides(), mode == 2 ? 1u : 0u) << int(mode);
        // The same action chosen with the pointer never hides it.
        f.move(300, 200);
        // The last input is now a pointer move, so this dispatch does not count as coming from the
        // keyboard. The focus is still on the first field, whose node starts the path.
        f.with_window([](Window& window, App& app) {
            auto node = *window.rendered_frame().dispatch.focusable_node_id(*window.focused());
            window.dispatch_action_on_node(node, Go {}, app);
        });
        EXPECT_EQ(f.app.platform->cursor_hides(), mode == 2 ? 1u : 0u) << int(mode);
    }
}

TEST(Actions, ADeferredActionRunsAfterTheUpdateAtTheElementFocusedWhenAsked)
{
    Form f;
    f.focus(f.first);
    f.app.update([&](App& app) {
        // The action is handed over by unique_ptr because it is run later than this call. The
        // surrounding update delays the flush, so nothing may have run when the inner call
        // returns.
        app.update_window(f.handle->id(), [&](Window& window, App& app) { window.dispatch_action(std::make_unique<Go>(), app); });
        EXPECT_EQ(f.ran, std::vector<std::string> {}) << "not while the update runs";
    });
    EXPECT_EQ(f.ran, std::vector<std::string> { "go" });
    // Available because the root, on the path of the focused field, listens for Go.
    EXPECT_TRUE(f.with_window([](Window& window, App& app) { return window.is_action_available(Go {}, app); }));

    ASSERT_TRUE(ivra::testing::capture_logs());
    // Empties the captured log, so the search at the end sees just what the removed window causes.
    ivra::testing::take_logs();
    f.app.update([&](App& app) {
        app.update_window(f.handle->id(), [&](Window& window, App& app) {
            // The action is queued first and the window removed in the same update, so by the time
            // the action is due its window is gone. It is then dropped with a logged error, and
            // `ran` keeps the one entry from before.
            window.dispatch_action(std::make_unique<Go>(), app);
            window.remove_window();
        });
    });
    EXPECT_EQ(f.ran, std::vector<std::string> { "go" });
    auto logs = ivra::testing::take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "ERROR ivra::window: window not found"), logs.end()) << ::testing::PrintToString(logs);
}

}
}
