// Pointer input on container trees: what lies under the pointer, the two-phase walk over the frame's
// listeners, clicks, hover, the cursor and focus on press.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using testing::at;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;

// The names of the hitboxes in a hit test, by their bounds' origin.
std::vector<std::string> names(Window& window, HitTest const& test, std::map<std::pair<float, float>, std::string> const& by_origin)
{
    // The outer loop runs over the ids, so the result keeps the order of the hit test, not that of
    // the frame's hitboxes. Every hit box needs its origin in by_origin, as at() throws for an
    // origin that is not listed.
    std::vector<std::string> out;
    for (auto id : test.ids) {
        for (auto const& hitbox : window.rendered_frame().hitboxes) {
            if (hitbox.id == id)
                out.push_back(by_origin.at({ hitbox.bounds.origin.x.value, hitbox.bounds.origin.y.value }));
        }
    }
    return out;
}

TEST(Pointer, HitTestsTheLastDrawnFrameByEdgesOrderBehaviourAndClip)
{
    struct Case {
        char const* what;
        HitboxBehavior upper;
        float x, y;
        std::vector<std::string> ids;
        // How many of the listed ids count as hovered. It can be smaller than the list: with
        // BlockMouseExceptScroll at (60, 60) both boxes are listed, but the count is 1.
        std::size_t hovered;
    };
    // "lower" covers 0 to 100 both ways and "upper" 50 to 150, so (60, 60) lies in both, while
    // (10, 100) misses "lower" by its bottom edge and "upper" by its left one. The expected ids
    // run from the topmost box down.
    std::vector<Case> cases = {
        { "left and top edges are inside", HitboxBehavior::Normal, 0, 0, { "lower" }, 1 },
        { "right edge is outside", HitboxBehavior::Normal, 100, 10, {}, 0 },
        { "bottom edge is outside", HitboxBehavior::Normal, 10, 100, {}, 0 },
        { "the later one lies on top, both hovered", HitboxBehavior::Normal, 60, 60, { "upper", "lower" }, 2 },
        { "a blocking one hides what lies below", HitboxBehavior::BlockMouse, 60, 60, { "upper" }, 1 },
        { "all but scrolling: below stays listed, unhovered", HitboxBehavior::BlockMouseExceptScroll, 60, 60, { "upper", "lower" }, 1 },
        { "clipped away entirely", HitboxBehavior::Normal, 265, 5, {}, 0 },
    };
    for (auto const& c : cases) {
        // Takes any arguments, so it fits whatever signature a listener has. The listeners are
        // what make these boxes count: the root has none, and a point over the root alone, such as
        // (100, 10), expects an empty list.
        auto noop = [](auto const&...) {};
        InputFixture f([&](Window&, App&) {
            auto upper = at(50, 50, 100, 100).on_mouse_down(noop);
            upper.interactivity().hitbox_behavior = c.upper;
            return div()
                .size(Length::pixels(400), Length::pixels(300))
                .child(at(0, 0, 100, 100).on_mouse_down(noop))
                .child(std::move(upper))
                .child(at(200, 0, 50, 50).overflow_hidden().child(at(60, 0, 20, 20).on_mouse_down(noop)));
        });
        // Origins are in window coordinates: the clipped box sits at 60 inside a parent at 200,
        // hence 260. Its parent ends at 250, so the point (265, 5) would hit the box if the clip
        // were ignored. The keys are floats compared exactly, which works because all positions
        // are small whole numbers.
        std::map<std::pair<float, float>, std::string> by_origin { { { 0, 0 }, "lower" }, { { 50, 50 }, "upper" }, { { 260, 0 }, "clipped" } };
        f.with_window([&](Window& window, App&) {
            auto test = window.hit_test({ px(c.x), px(c.y) });
            EXPECT_EQ(names(window, test, by_origin), c.ids) << c.what;
            EXPECT_EQ(test.hover_count, c.hovered) << c.what;
        });
    }
}

// Three nested elements, each noting both phases of a mouse-down; `stopper` stops the walk in
// `stop_phase`.
struct Nested {
    // An empty name matches none of the listeners, so the walk then runs to its end and stop_phase
    // has no effect.
    std::string stopper;
    DispatchPhase stop_phase { DispatchPhase::Capture };
};

TEST(Pointer, ListenersHearCaptureInRegistrationOrderThenBubbleInReverseUntilStopped)
{
    struct Case {
        char const* what;
        Nested nested;
        std::vector<std::string> heard;
    };
    // The outer element registers first, so the full walk is A, B, C in capture and C, B, A in
    // bubble. Stopping in capture also cuts off the captures still to come: when A stops, neither
    // B nor C hears anything. When B stops in bubble, C has already been called and only A misses
    // out.
    std::vector<Case> cases = {
        { "nobody stops", { "", DispatchPhase::Capture }, { "A capture", "B capture", "C capture", "C bubble", "B bubble", "A bubble" } },
        { "a capture listener stops every bubble call", { "A", DispatchPhase::Capture }, { "A capture" } },
        { "a bubble listener stops only those registered before it", { "B", DispatchPhase::Bubble },
            { "A capture", "B capture", "C capture", "C bubble", "B bubble" } },
    };
    for (auto const& c : cases) {
        // The listeners are made before the fixture that owns the log, so they hold this pointer
        // by reference and see the value assigned after construction. No listener may run before
        // that assignment, as it would write through null.
        std::vector<std::string>* log = nullptr;
        auto listener = [&](std::string name) {
            // The name is captured by copy because the parameter ends when the outer lambda
            // returns. The rest is captured by reference and is declared before the fixture, so it
            // outlives the elements that hold the listener.
            return [&, name](MouseDownEvent const&, DispatchPhase phase, Hitbox const&, Window&, App& app) {
                log->push_back(name + (phase == DispatchPhase::Capture ? " capture" : " bubble"));
                // Comes after the entry is logged, so the stopping listener itself still shows up
                // in the expected list.
                if (name == c.nested.stopper && phase == c.nested.stop_phase)
                    app.set_propagate_event(false);
            };
        };
        InputFixture f([&](Window&, App&) {
            // Offsets add up: A spans 0 to 300, B 10 to 210 and C 20 to 120, so the press at (50,
            // 50) lies inside all three.
            return at(0, 0, 300, 300).on_mouse_down(listener("A")).child(at(10, 10, 200, 200).on_mouse_down(listener("B")).child(at(10, 10, 100, 100).on_mouse_down(listener("C"))));
        });
        log = &f.log;
        f.down(50, 50);
        EXPECT_EQ(f.take_log(), c.heard) << c.what;
    }
}

TEST(Pointer, ClicksNeedPressAndReleaseOnTheElementWithTheListenersOfTheButton)
{
    struct Case {
        char const* what;
        MouseButton button;
        bool secondary_listener;
        bool release_inside;
        // Makes the inner element end the walk in the release's bubble phase. It registers after
        // the button and so is called before it there, which leaves the button without the release
        // it needs for a click.
        bool child_stops_release;
        std::vector<std::string> clicks;
    };
    std::vector<Case> cases = {
        { "left inside", MouseButton::Left, false, true, false, { "primary 1 1" } },
        { "right with only primary listeners", MouseButton::Right, false, true, false, {} },
        { "right with secondary listeners", MouseButton::Right, true, true, false, { "secondary 1 1" } },
        { "released outside", MouseButton::Left, false, false, false, {} },
        { "a child stops the release's bubble", MouseButton::Left, false, true, true, {} },
    };
    for (auto const& c : cases) {
        std::vector<std::string>* log = nullptr;
        auto note = [&](std::string name) {
            return [&, name](ClickEvent const& click, Window&, App&) {
                // Throws if the click did not come from the mouse, so a click of another kind
                // fails the test instead of being logged.
                auto const& mouse = std::get<ClickEvent::Mouse>(click.event);
                // An entry is the listener's name, the click count of the press and that of the
                // release: "primary 1 1" is a single click heard by the primary listener.
                log->push_back(name + " " + std::to_string(mouse.down.click_count) + " " + std::to_string(mouse.up.click_count));
            };
        };
        InputFixture f([&](Window&, App&) {
            auto button = at(0, 0, 100, 100).id(ElementId::name(SharedString("button"))).on_click(note("primary"));
            // Added only when the case asks for it. Without it a right click must stay silent and
            // not fall back to the primary listener.
            if (c.secondary_listener)
                button = std::move(button).on_secondary_click(note("secondary"));
            return std::move(button).child(at(10, 10, 20, 20).on_mouse_up([&](MouseUpEvent const&, DispatchPhase phase, Hitbox const&, Window&, App& app) {
                if (c.child_stops_release && phase == DispatchPhase::Bubble)
                    app.set_propagate_event(false);
            }));
        });
        log = &f.log;
        f.move(15, 15);
        f.down(15, 15, c.button);
        // The button is 100 wide, so 200 is clear of it, while 15 lies in both the button and its
        // child.
        float x = c.release_inside ? 15 : 200;
        f.move(x, 15);
        f.up(x, 15, c.button);
        EXPECT_EQ(f.take_log(), c.clicks) << c.what;
        // Whatever happened, no press is left to click on a later release.
        f.move(15, 15);
        f.up(15, 15, c.button);
        EXPECT_EQ(f.take_log(), std::vector<std::string> {}) << c.what << ": a stale press";
    }
}

// A release reaches only the listeners of what was pressed: each must hear it however many
// elements were pressed and whatever the frames between did.
TEST(Pointer, EveryPressedElementHearsItsReleaseWhateverFramesComeBetween)
{
    struct Case {
        char const* what;
        // Between press and release, at (15, 15) on the inner of two nested buttons.
        void (*between)(InputFixture& f, bool& shown);
        // Whether the press goes through the fixture's down() or straight to the platform window.
        // Only the direct way keeps a frame from being drawn before the release.
        bool frame_after_press;
        std::vector<std::string> clicks;
    };
    // Both buttons expect the click, the inner one first, since it registers later and the bubble
    // phase runs in reverse. A click on the inner button does not use up the outer one's.
    std::vector<Case> cases = {
        { "no frame between", [](InputFixture&, bool&) {}, false, { "inner", "outer" } },
        { "three frames between", [](InputFixture& f, bool&) {
             // Each redraw runs the builder again and makes new elements with new listeners. What
             // stays the same from frame to frame is the ids, so the press has to outlast the
             // objects that first heard it.
             for (int i = 0; i < 3; ++i)
                 f.redraw();
         },
            true, { "inner", "outer" } },
        { "a press released elsewhere first", [](InputFixture& f, bool&) {
             // This release is outside both buttons and clicks nothing. The new press must then
             // count afresh, so that the final release gives one click for each button and not
             // two.
             f.up(300, 200);
             f.down(15, 15);
         },
            true, { "inner", "outer" } },
        // The press went with the elements' state.
        { "gone and back", [](InputFixture& f, bool& shown) {
             shown = false;
             // The frame without the buttons has to be drawn before shown is set back. With a
             // single redraw at the end no frame would lack them, and the press would not be lost.
             f.redraw();
             shown = true;
             f.redraw();
         },
            true, {} },
    };
    for (auto const& c : cases) {
        bool shown = true;
        std::vector<std::string>* log = nullptr;
        auto note = [&](std::string name) { return [&, name](ClickEvent const&, Window&, App&) { log->push_back(name); }; };
        InputFixture f([&](Window&, App&) {
            auto root = div().size(Length::pixels(400), Length::pixels(300));
            if (shown)
                root = std::move(root).child(at(0, 0, 100, 100).id(ElementId::name(SharedString("outer"))).on_click(note("outer")).child(at(10, 10, 20, 20).id(ElementId::name(SharedString("inner"))).on_click(note("inner"))));
            return root;
        });
        log = &f.log;
        f.move(15, 15);
        if (c.frame_after_press)
            f.down(15, 15);
        else
            f.platform_window().simulate_input(MouseDownEvent { { px(15), px(15) }, 1, MouseButton::Left, {}, false });
        c.between(f, shown);
        f.up(15, 15);
        EXPECT_EQ(f.take_log(), c.clicks) << c.what;
        // Whatever the case did to the first press, a full click afterwards must reach both
        // buttons once, so neither a lost nor a finished press may leave anything behind.
        f.click(15, 15);
        EXPECT_EQ(f.take_log(), (std::vector<std::string> { "inner", "outer" })) << c.what << ": the next click";
    }
}

TEST(Pointer, ADoubleClickIsASecondClickWithCountTwo)
{
    std::vector<std::uint64_t> counts;
    InputFixture f([&](Window&, App&) {
        return at(0, 0, 100, 100).id(ElementId::name(SharedString("button"))).on_click([&](ClickEvent const& click, Window&, App&) { counts.push_back(std::get<ClickEvent::Mouse>(click.event).up.click_count); });
    });
    f.move(5, 5);
    // The count travels with the event: the test passes 1 for the first pair and 2 for the second,
    // and the listener is called for both, not once for the whole double click.
    f.down(5, 5, MouseButton::Left, 1);
    f.up(5, 5, MouseButton::Left, 1);
    f.down(5, 5, MouseButton::Left, 2);
    f.up(5, 5, MouseButton::Left, 2);
    EXPECT_EQ(counts, (std::vector<std::uint64_t> { 1, 2 }));
}

TEST(Pointer, TheCursorFollowsWhatIsUnderThePointerAtOnceAndAWindowWideRequestWins)
{
    bool whole_window = false;
    InputFixture f([&](Window& window, App&) {
        auto tree = div()
                        .size(Length::pixels(400), Length::pixels(300))
                        .child(at(0, 0, 100, 100).cursor(CursorStyle::PointingHand))
                        .child(at(100, 0, 100, 100).cursor(CursorStyle::IBeam));
        // The request is made while the tree is built, so changing whole_window does nothing until
        // the redraw below runs this lambda again.
        if (whole_window)
            window.set_window_cursor_style(CursorStyle::ResizeLeftRight);
        return tree;
    });
    auto& platform = *f.app.platform;
    // No frame in between: the pointer event itself sets the cursor.
    f.platform_window().simulate_input(MouseMoveEvent { { px(50), px(50) }, std::nullopt, {} });
    EXPECT_EQ(platform.cursor_style(), CursorStyle::PointingHand);
    f.platform_window().simulate_input(MouseMoveEvent { { px(150), px(50) }, std::nullopt, {} });
    EXPECT_EQ(platform.cursor_style(), CursorStyle::IBeam);
    // Over the root but past both children, which end at 200, so the cursor has to fall back to
    // the arrow and not keep the last child's style.
    f.platform_window().simulate_input(MouseMoveEvent { { px(300), px(50) }, std::nullopt, {} });
    EXPECT_EQ(platform.cursor_style(), CursorStyle::Arrow);
    whole_window = true;
    f.redraw();
    // This point is over the pointing-hand child, so the result shows the window's request beating
    // the element's own cursor.
    f.platform_window().simulate_input(MouseMoveEvent { { px(50), px(50) }, std::nullopt, {} });
    EXPECT_EQ(platform.cursor_style(), CursorStyle::ResizeLeftRight);
}

TEST(Pointer, HoverStylesAndTheHoverListenerFollowThePointerAndVanishAfterTyping)
{
    struct Case {
        char const* what;
        bool keep_hover_while_typing;
        // Everything heard since the start, not just what typing adds. In { true, false, true }
        // the first comes from entering, the second from the key and the third from the next move.
        std::vector<bool> after_typing_and_moving;
    };
    std::vector<Case> cases = {
        { "typing ends hover until the pointer moves", false, { true, false, true } },
        { "unless the listener keeps hover while typing", true, { true } },
    };
    for (auto const& c : cases) {
        std::vector<bool> heard;
        InputFixture f([&](Window&, App&) {
            auto item = at(0, 0, 100, 100).id(ElementId::name(SharedString("item"))).hover([](StyleRefinement& s) { s.opacity = 0.5f; }).on_hover([&](bool hovered, Window&, App&) {
                heard.push_back(hovered);
            });
            item.interactivity().reactions().hover_listener_ignores_keyboard = c.keep_hover_while_typing;
            return div().size(Length::pixels(400), Length::pixels(300)).child(std::move(item));
        });
        f.move(50, 50);
        f.move(60, 60);
        EXPECT_EQ(heard, (std::vector<bool> { true })) << c.what << ": a change is reported once";
        f.key_down("a");
        // Goes to the position the pointer already has: the move event itself brings hover back,
        // without any change of place.
        f.move(60, 60);
        EXPECT_EQ(heard, c.after_typing_and_moving) << c.what;
        // The pointer is over the item in both cases by now, so the log restarts from that state
        // and the checks below can share their expected lists.
        heard = { true };
        f.move(300, 60);
        EXPECT_EQ(heard, (std::vector<bool> { true, false })) << c.what;
        f.move(50, 50);
        f.send(MouseExitedEvent { { px(500), px(50) }, std::nullopt, {} });
        EXPECT_EQ(heard, (std::vector<bool> { true, false, true, false })) << c.what << ": leaving the window ends hover";
    }
}

TEST(Pointer, PressingAFocusableChildInAFocusableParentFocusesTheChildOnly)
{
    std::optional<FocusHandle> parent;
    std::optional<FocusHandle> child;
    InputFixture f([&](Window&, App& app) {
        // The builder runs for each frame, so the handles are made on the first run only. New ones
        // in a later frame would have other ids than the focus taken earlier.
        if (!parent) {
            parent = app.new_focus_handle();
            child = app.new_focus_handle();
        }
        return at(0, 0, 200, 200).track_focus(*parent).child(at(10, 10, 50, 50).track_focus(*child));
    });
    f.move(20, 20);
    f.down(20, 20, MouseButton::Right);
    f.with_window([&](Window& window, App&) { EXPECT_EQ(window.focused(), child->id()) << "any button focuses"; });
    // The child spans 10 to 60, so this point is in the parent alone and the focus moves to it.
    // The press at (20, 20) was inside both, and there the parent must not take the focus from the
    // child.
    f.down(150, 150);
    f.with_window([&](Window& window, App&) { EXPECT_EQ(window.focused(), parent->id()); });
}

TEST(Pointer, AnActiveStyleAppliesWhilePressedOnly)
{
    // An active style alone asks for no hitbox; a press needs something that listens for it.
    InputFixture f([&](Window&, App&) { return at(0, 0, 100, 100).id(ElementId::name(SharedString("button"))).bg(Hsla { 0, 0, 1, 1 }).on_click([](auto const&...) {}).active([](StyleRefinement& s) { s.background = Background::solid_color({ 0, 1, 0.5f, 1 }); }); });
    // Reads the last quad of the drawn frame. The saturation tells the two colours apart: 0 for
    // the plain background, 1 for the active one.
    auto background = [&] {
        return f.with_window([](Window& window, App&) {
            auto const& quads = window.rendered_frame().scene.quads();
            return quads.empty() ? Hsla {} : quads.back().background.solid;
        });
    };
    f.move(10, 10);
    f.down(10, 10);
    EXPECT_EQ(background().s, 1.0f) << "pressed";
    f.up(10, 10);
    EXPECT_EQ(background().s, 0.0f) << "released";
}

TEST(Pointer, SixRedrawingEventsWithin100MsKeepTheFrameRateUpForASecond)
{
    InputFixture f([&](Window&, App&) { return at(0, 0, 100, 100).id(ElementId::name(SharedString("item"))).hover([](StyleRefinement& s) { s.opacity = 0.5f; }); });
    auto sustain = [&] { return f.with_window([](Window& window, App&) { return window.input_rate()->sustain_until; }); };
    // Starts outside the item, whose right edge is at 100, so that the loop's first move to 50
    // already crosses it.
    f.move(150, 50);
    auto start = f.app.dispatcher->now();
    // Each move crosses the element's edge, so each marks the window dirty.
    for (int i = 0; i < 5; ++i) {
        // Goes to 50, 150, 50, 150, 50 and so ends inside, which makes the sixth move to 150 a
        // crossing too. With 10 ms added after each, that one comes 50 ms after the start, well
        // within the 100 ms.
        f.move(i % 2 ? 150.0f : 50.0f, 50);
        f.app.dispatcher->advance_clock(std::chrono::milliseconds(10));
    }
    EXPECT_LT(sustain(), start + std::chrono::milliseconds(100)) << "five do not";
    f.move(150, 50);
    EXPECT_EQ(sustain(), f.app.dispatcher->now() + std::chrono::seconds(1));
}

}
}
