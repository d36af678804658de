// The container: its style by state, its children's layout, scrolling, hitboxes, what it registers
// with the frame and what it paints.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/app/tests/literal_pattern.h"
#include "framework/element/tests/element_fixture.h"
#include "framework/elements/div.h"
#include "framework/value/tests/allocation_counter.h"

namespace ivra {
namespace {

using elements::div::div;
using elements::div::Div;
using elements::div::GroupHitboxes;
using elements::div::InteractiveElementState;
using elements::div::Interactivity;
using elements::div::ScrollHandle;
using elements::div::ScrollStrategy;
using testing::definite;

// Three hues a third of the circle apart, so that a quad can be traced to its element by colour
// alone.
Hsla const RED { 0, 1, 0.5f, 1 };
Hsla const GREEN { 1 / 3.0f, 1, 0.5f, 1 };
Hsla const BLUE { 2 / 3.0f, 1, 0.5f, 1 };

// A box of fixed size that paints nothing until it is given a background or a border.
Div block(float width, float height)
{
    return div().size(Length::pixels(width), Length::pixels(height));
}

// A window and an App on which frames of one root are drawn by hand.
struct Frames : testing::ElementFixture {
    EntityId view { 1, 1 };

    // A drag in progress changes the styles an element computes, so each test starts without one.
    Frames() { app.set_active_drag(std::nullopt); }

    // Lays out, prepaints and paints the root, then keeps the frame's lists for reading.
    Scene const& draw(ElementBox root, float width = 400, float height = 300)
    {
        // Both passes run inside the rendered view, prepaint first. The returned scene belongs to
        // the window's next frame, so a test reads it before it calls next().
        window.with_rendered_view(view, [&] {
            root.prepaint_as_root({ px(0), px(0) }, definite(width, height), window, app);
            root.paint(window, app);
        });
        return window.next_frame().scene;
    }
    Scene const& draw(Div root, float width = 400, float height = 300) { return draw(ElementBox::make(std::move(root)), width, height); }
    Frame& frame() { return window.next_frame(); }
    // Called between two draws when the second is to count as a new frame, as the scroll tests do.
    void next() { end_frame(); }
};

TEST(DivStyle, AFreshDivComputesTheDefaultStyle)
{
    Frames f;
    Interactivity record;
    // Both pointers may be null: no hitbox means no pointer to ask about, and no state means
    // nothing remembered.
    EXPECT_EQ(record.compute_style(nullptr, nullptr, f.window, f.app).background, Style {}.background);
    Style computed = record.compute_style(nullptr, nullptr, f.window, f.app);
    Style expected;
    EXPECT_EQ(computed.display, expected.display);
    EXPECT_TRUE(computed.size == expected.size);
    EXPECT_FALSE(computed.mouse_cursor);
    EXPECT_FALSE(record.element_id);
    // Computing a style must not create the reactions of an element that has none.
    EXPECT_FALSE(record.reactions_if_any());
}

// One record with a style for every state, each setting the background to its own colour, so the
// background tells which applied last.
struct Styled {
    Interactivity record;
    Hitbox hitbox;
    FocusHandle handle;

    // The hitbox goes straight into the window, so a test can put its id into a hit test without
    // drawing a frame.
    Styled(Frames& f)
        : hitbox(f.window.insert_hitbox({ { px(0), px(0) }, { px(10), px(10) } }, HitboxBehavior::Normal))
        , handle(f.app.new_focus_handle())
    {
        auto colour = [](float hue) {
            auto style = std::make_unique<StyleRefinement>();
            style->background = Background::solid_color({ hue, 1, 0.5f, 1 });
            return style;
        };
        // The hues rise in steps of a tenth, so a result of 0.4 names the focus style. Tests reset
        // the styles that would cover the one they look at.
        record.base_style = colour(0.0f);
        record.reactions().hover_style = colour(0.1f);
        record.reactions().active_style = colour(0.2f);
        record.reactions().in_focus_style = colour(0.3f);
        record.reactions().focus_style = colour(0.4f);
        record.reactions().focus_visible_style = colour(0.5f);
        // Links the record to the handle, so that focusing the handle counts as focus on this
        // element.
        record.reactions().tracked_focus_handle = handle;
    }
    float hue(Frames& f, bool with_hitbox = true, InteractiveElementState* state = nullptr)
    {
        // The background is dereferenced without a check because the base style sets one.
        return record.compute_style(with_hitbox ? &hitbox : nullptr, state, f.window, f.app).background->solid.h;
    }
};

TEST(DivStyle, AppliesHoverOnlyWhilePointedAtAndNotAfterTypingOrTouch)
{
    Frames f;
    Styled s(f);
    // The focus styles are taken away so that the only hues left to see are the base's and the
    // hover's. The pressed style may stay, as nothing is pressed.
    s.record.reactions().in_focus_style.reset();
    s.record.reactions().focus_style.reset();
    s.record.reactions().focus_visible_style.reset();
    EXPECT_EQ(s.hue(f), 0.0f) << "nothing under the pointer";
    f.window.set_mouse_hit_test(HitTest { { s.hitbox.id }, 1 });
    EXPECT_EQ(s.hue(f), 0.1f);
    f.window.set_input_modality(InputModality::Keyboard);
    EXPECT_EQ(s.hue(f), 0.0f) << "typing hides hover";
    f.window.set_input_modality(InputModality::Touch);
    EXPECT_EQ(s.hue(f), 0.0f) << "touch shows none";
    // Back to the pointer, so that the blocking hitbox is the only reason left for the missing
    // hover.
    f.window.set_input_modality(InputModality::Pointer);
    // The second value says how many of the leading ids count as hovered. Here that is 99 alone,
    // although this hitbox is listed behind it.
    f.window.set_mouse_hit_test(HitTest { { 99, s.hitbox.id }, 1 });
    EXPECT_EQ(s.hue(f), 0.0f) << "under a blocking hitbox";

    // Without a hitbox (layout and prepaint) the state's remembered hover decides.
    InteractiveElementState state;
    EXPECT_EQ(s.hue(f, false, &state), 0.0f);
    // The first flag stands for the group's hover and the second for the element's own.
    state.hover_state = std::make_shared<elements::div::ElementHoverState>(elements::div::ElementHoverState { false, true });
    EXPECT_EQ(s.hue(f, false, &state), 0.1f);
}

TEST(DivStyle, LaysFocusStylesInFocusThenFocusThenFocusVisible)
{
    Frames f;
    Styled s(f);
    // With hover and pressed gone, what remains above the base is the three focus styles.
    s.record.reactions().hover_style.reset();
    s.record.reactions().active_style.reset();
    EXPECT_EQ(s.hue(f), 0.0f);
    f.window.focus(s.handle, f.app);
    EXPECT_EQ(s.hue(f), 0.4f) << "focus wins over in-focus";
    // Nothing but the input modality changes, so the step from 0.4 to 0.5 comes from the
    // focus-visible style.
    f.window.set_input_modality(InputModality::Keyboard);
    EXPECT_EQ(s.hue(f), 0.5f) << "focus-visible only after keyboard input";
}

TEST(DivStyle, AppliesPressedStylesByTheClickedFlags)
{
    Frames f;
    Styled s(f);
    s.record.reactions().hover_style.reset();
    s.record.reactions().focus_style.reset();
    s.record.reactions().in_focus_style.reset();
    s.record.reactions().focus_visible_style.reset();
    auto group_style = std::make_unique<StyleRefinement>();
    group_style->background = Background::solid_color({ 0.7f, 1, 0.5f, 1 });
    // No group called row is ever pushed in this test: the pressed style of a group depends on the
    // clicked flags and not on a group's hitbox.
    s.record.reactions().group_active_style = elements::div::GroupStyle { SharedString::from_static("row"), std::move(group_style) };
    InteractiveElementState state;
    // The state arrives without a clicked_state, and computing the style fills it in. The flags
    // are then set through that same object.
    EXPECT_EQ(s.hue(f, true, &state), 0.0f);
    ASSERT_TRUE(state.clicked_state) << "made on first use";
    state.clicked_state->group = true;
    EXPECT_EQ(s.hue(f, true, &state), 0.7f);
    // Both flags are now set, and the element's own pressed style at 0.2 goes over the group's at
    // 0.7.
    state.clicked_state->element = true;
    EXPECT_EQ(s.hue(f, true, &state), 0.2f);
}

TEST(DivStyle, FallsBackToTheRememberedGroupHoverWhenTheGroupIsNotPainting)
{
    Frames f;
    Interactivity record;
    auto style = std::make_unique<StyleRefinement>();
    // Visibility serves as the marker here, since the record has no base background to compare
    // with.
    style->visibility = Visibility::Hidden;
    record.reactions().group_hover_style = elements::div::GroupStyle { SharedString::from_static("tab"), std::move(style) };
    EXPECT_EQ(record.compute_style(nullptr, nullptr, f.window, f.app).visibility, Visibility::Visible);
    InteractiveElementState state;
    // Only the group flag is set, and it is enough for the group's hover style to apply.
    state.hover_state = std::make_shared<elements::div::ElementHoverState>(elements::div::ElementHoverState { true, false });
    EXPECT_EQ(record.compute_style(nullptr, &state, f.window, f.app).visibility, Visibility::Hidden);

    // While the group paints, its hitbox decides.
    GroupHitboxes::push(SharedString::from_static("tab"), 42, f.app);
    EXPECT_EQ(record.compute_style(nullptr, &state, f.window, f.app).visibility, Visibility::Visible);
    // With the group's hitbox under the pointer no remembered state is needed, hence the null.
    f.window.set_mouse_hit_test(HitTest { { 42 }, 1 });
    EXPECT_EQ(record.compute_style(nullptr, nullptr, f.window, f.app).visibility, Visibility::Hidden);
    f.window.set_input_modality(InputModality::Touch);
    EXPECT_EQ(record.compute_style(nullptr, nullptr, f.window, f.app).visibility, Visibility::Visible);
}

// Its type id is what pairs a drag with the drag-over style registered for it.
struct Payload {
    int value;
};

TEST(DivStyle, DuringADragAppliesDragOverStylesAndTheDragsCursorButNoHover)
{
    Frames f;
    Styled s(f);
    s.record.reactions().focus_style.reset();
    s.record.reactions().in_focus_style.reset();
    s.record.reactions().focus_visible_style.reset();
    s.record.base_style->extras().mouse_cursor = CursorStyle::PointingHand;
    // The payload comes without a type. The cast holds because the style is registered under
    // Payload's type id and the drag below carries that same id.
    s.record.reactions().drag_over_styles.emplace_back(type_id<Payload>(), [](void const* payload, Window&, App&) {
        StyleRefinement style;
        // The alpha is taken from the payload, 5 / 10 = 0.5, which proves that the dragged value
        // itself reaches the callable.
        style.background = Background::solid_color({ 0.9f, 1, 0.5f, static_cast<Payload const*>(payload)->value / 10.0f });
        return style;
    });
    f.window.set_mouse_hit_test(HitTest { { s.hitbox.id }, 1 });
    f.window.set_input_modality(InputModality::Touch);
    f.app.set_active_drag(AnyDrag { std::make_shared<Payload const>(Payload { 5 }), type_id<Payload>(), std::nullopt });
    Style style = s.record.compute_style(&s.hitbox, nullptr, f.window, f.app);
    EXPECT_EQ(style.background->solid.h, 0.9f) << "touch does not stop drag-over styles";
    EXPECT_EQ(style.background->solid.a, 0.5f);
    EXPECT_FALSE(style.mouse_cursor) << "a drag without a cursor clears the element's";
    ASSERT_TRUE(f.app.active_drag()) << "the drag is put back";

    // The hitbox is still under the pointer and the modality allows hover again, so only the drag
    // can be keeping the hue at 0 instead of 0.1.
    f.window.set_input_modality(InputModality::Pointer);
    s.record.reactions().drag_over_styles.clear();
    EXPECT_EQ(s.record.compute_style(&s.hitbox, nullptr, f.window, f.app).background->solid.h, 0.0f) << "no hover during a drag";

    // The drop is refused, yet the drag's cursor still replaces the pointing hand of the base
    // style.
    s.record.reactions().can_drop = [](void const*, TypeId, Window&, App&) { return false; };
    s.record.reactions().drag_over_styles.emplace_back(type_id<Payload>(), [](void const*, Window&, App&) { return StyleRefinement {}; });
    f.app.set_active_drag(AnyDrag { std::make_shared<Payload const>(Payload { 5 }), type_id<Payload>(), CursorStyle::Crosshair });
    EXPECT_EQ(s.record.compute_style(&s.hitbox, nullptr, f.window, f.app).mouse_cursor, CursorStyle::Crosshair);
}

TEST(GroupHitboxes, ShadowOuterGroupsAndEmptyOnPop)
{
    Frames f;
    SharedString name = SharedString::from_static("g");
    // Each name has its own stack: the inner group hides the outer one until it is popped, and
    // then the outer one is found again.
    GroupHitboxes::push(name, 1, f.app);
    GroupHitboxes::push(name, 2, f.app);
    EXPECT_EQ(GroupHitboxes::get(name, f.app), 2u);
    GroupHitboxes::pop(name, f.app);
    EXPECT_EQ(GroupHitboxes::get(name, f.app), 1u);
    GroupHitboxes::pop(name, f.app);
    GroupHitboxes::pop(name, f.app);
    // A name whose stack has run empty and a name that was not pushed both give no hitbox, so
    // callers need not tell them apart.
    EXPECT_EQ(GroupHitboxes::get(name, f.app), std::nullopt);
    EXPECT_EQ(GroupHitboxes::get(SharedString::from_static("never"), f.app), std::nullopt);
    // EXPECT_DEATH takes a regular expression, so the message goes through literally to be matched
    // as it stands.
    EXPECT_DEATH(GroupHitboxes::pop(SharedString::from_static("never"), f.app), testing::literally("the group \"never\" was pushed before it is popped"));
}

TEST(Div, LaysOutItsChildrenAndPaintsBoxAroundThem)
{
    Frames f;
    auto const& scene = f.draw(div()
                                   .flex()
                                   .style([](StyleRefinement& s) { s.padding = Edges<Maybe<DefiniteLength>>::all(DefiniteLength::pixels(10)); })
                                   .bg(RED)
                                   .border(2, BLUE)
                                   .child(block(30, 20).bg(GREEN))
                                   .child(block(40, 20).bg(GREEN)));
    // The children start after the border and the padding, at 2 + 10 = 12. The second follows the
    // first at 12 + 30 = 42. The root's height is 2 + 10 + 20 + 10 + 2 = 44.
    std::vector<std::pair<scene::ScaledBounds, Hsla>> quads;
    for (auto const& q : scene.quads())
        quads.emplace_back(q.bounds, q.background.solid);
    ASSERT_GE(quads.size(), 4u);
    // The root fills the window's width; its height is border, padding and the children's 20.
    EXPECT_EQ(quads[0], (std::pair { scene::ScaledBounds { { 0, 0 }, { 400, 44 } }, RED }));
    EXPECT_EQ(quads[1], (std::pair { scene::ScaledBounds { { 12, 12 }, { 30, 20 } }, GREEN }));
    EXPECT_EQ(quads[2], (std::pair { scene::ScaledBounds { { 42, 12 }, { 40, 20 } }, GREEN }));
    for (std::size_t i = 3; i < quads.size(); ++i)
        EXPECT_EQ(scene.quads()[i].border_color, BLUE) << "the border is drawn over the children";
}

TEST(Div, AHiddenElementPaintsAndRegistersNothing)
{
    // The root is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        char const* what;
        Div (*root)();
        std::size_t quads;
        std::size_t listeners;
    };
    // Static, so that the table's lambdas can call it without a capture.
    static auto with_child = [] { return block(50, 50).bg(RED).border(1, BLUE).on_mouse_down([](auto&&...) {}).child(block(10, 10).bg(GREEN)); };
    // The visible case counts one background, four border quads and the child's background, six in
    // all.
    for (auto const& [what, root, quads, listeners] : std::initializer_list<Case> {
             { "visible", [] { return with_child(); }, 1 + 4 + 1, 1 },
             { "hidden", [] { return with_child().invisible(); }, 0, 0 },
             // Laid out as nothing, yet still listening.
             { "not displayed", [] { return with_child().style([](StyleRefinement& s) { s.display = Display::None; }); }, 0, 1 },
         }) {
        // A new window for each case, so that the counts start from nothing.
        Frames f;
        auto const& scene = f.draw(div().child(root()));
        EXPECT_EQ(scene.quads().size(), quads) << what;
        EXPECT_EQ(f.frame().mouse_listeners.size(), listeners) << what;
    }
}

TEST(Div, GetsAHitboxOnlyWhenSomethingReactsToThePointer)
{
    // The table gives the hitboxes and mouse listeners that one element adds to the frame. A group
    // needs a hitbox for its members to ask about but listens to nothing itself. A click needs
    // five listeners: the press recorder, the drag starter, the click listener, and the
    // pressed-state clearer and setter.
    struct Case {
        char const* what;
        Div (*root)();
        std::size_t hitboxes;
        std::size_t listeners;
    };
    for (auto const& [what, root, hitboxes, listeners] : std::initializer_list<Case> {
             { "only a base style", [] { return block(10, 10).bg(RED); }, 0, 0 },
             { "scrolls without an id", [] { return block(10, 10).overflow_scroll(); }, 0, 0 },
             { "a cursor", [] { return block(10, 10).cursor(CursorStyle::PointingHand); }, 1, 1 },
             { "a hover style", [] { return block(10, 10).hover([](StyleRefinement& s) { s.opacity = 0.5f; }); }, 1, 1 },
             { "a group", [] { return block(10, 10).group("g"); }, 1, 0 },
             // With state: the pressed-state clearer and setter, and the wheel listener.
             { "scrolls with an id", [] { return block(10, 10).overflow_scroll().id(ElementId::name("list")); }, 1, 3 },
             { "a click", [] { return block(10, 10).id(ElementId::name("b")).on_click([](auto&&...) {}); }, 1, 5 },
         }) {
        // Drawn in a window of its own, so that no other case adds to the counts.
        Frames f;
        f.draw(root());
        EXPECT_EQ(f.frame().hitboxes.size(), hitboxes) << what;
        EXPECT_EQ(f.frame().mouse_listeners.size(), listeners) << what;
    }
}

// Which pointer list each registered listener relays, found by handing each one event of every kind.
std::string relayed(Frame& frame, Window& window, App& app, std::string& fired)
{
    // The result has at least one character per listener, in the order of registration. A listener
    // that the test did not supply leaves fired empty and shows as a dot.
    std::string order;
    MouseDownEvent down;
    MouseUpEvent up;
    PinchEvent pinch;
    MouseMoveEvent move;
    MouseExitedEvent exited;
    FileDropEvent drop;
    ScrollWheelEvent wheel;
    TouchPanEvent pan;
    for (auto& listener : frame.mouse_listeners) {
        // Cleared for each listener, so that what it holds afterwards comes from this one alone.
        fired.clear();
        (*listener)(&down, type_id<MouseDownEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&up, type_id<MouseUpEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&pinch, type_id<PinchEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&move, type_id<MouseMoveEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&exited, type_id<MouseExitedEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&drop, type_id<FileDropEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&wheel, type_id<ScrollWheelEvent>(), DispatchPhase::Bubble, window, app);
        (*listener)(&pan, type_id<TouchPanEvent>(), DispatchPhase::Bubble, window, app);
        order += fired.empty() ? "." : fired;
    }
    return order;
}

TEST(Div, RegistersItsListenersInTheirOrderParentBeforeChild)
{
    Frames f;
    std::string fired;
    // Makes a listener that appends its letter and ignores the event, the phase and the hitbox, so
    // the order can be read from the string.
    auto note = [&fired](char c) { return [&fired, c](auto const&, DispatchPhase, Hitbox const&, Window&, App&) { fired += c; }; };
    // The eight lists get consecutive letters from first on, a to h for the parent and A to H for
    // the child. The id, the focus handle, the hover style and the click are there to bring in the
    // framework's own listeners.
    auto element = [&](char first) {
        Div d = block(20, 20).id(ElementId::name(std::string(1, first))).track_focus(f.app.new_focus_handle());
        d.interactivity().reactions().mouse_down_listeners.emplace_back(note(first));
        d.interactivity().reactions().mouse_up_listeners.emplace_back(note(char(first + 1)));
        d.interactivity().reactions().pinch_listeners.emplace_back(note(char(first + 2)));
        d.interactivity().reactions().mouse_move_listeners.emplace_back(note(char(first + 3)));
        d.interactivity().reactions().mouse_exited_listeners.emplace_back(note(char(first + 4)));
        d.interactivity().reactions().file_drop_listeners.emplace_back(note(char(first + 5)));
        d.interactivity().reactions().scroll_wheel_listeners.emplace_back(note(char(first + 6)));
        d.interactivity().reactions().touch_drag_listeners.emplace_back(note(char(first + 7)));
        return std::move(d).hover([](StyleRefinement& s) { s.opacity = 0.5f; }).on_click([](auto&&...) {});
    };
    f.draw(element('a').child(element('A')));
    // Per element: focus on press, the eight relays, the hover notifier, the press recorder, the
    // drag starter, the click listener, and the pressed-state clearer and setter.
    EXPECT_EQ(relayed(f.frame(), f.window, f.app, fired), ".abcdefgh......"
                                                          ".ABCDEFGH......");
}

TEST(Div, RegistersKeyListenersAndItsContextOnItsDispatchNode)
{
    Frames f;
    int down = 0;
    // The second context has an unclosed bracket. It must not cost the node the context it got
    // from the first.
    Div root = block(20, 20).key_context("Editor mode=vim").key_context("(broken").on_key_down([&down](KeyDownEvent const&, DispatchPhase, Window&, App&) { ++down; });
    f.draw(std::move(root));
    auto const& dispatch = f.frame().dispatch;
    // The root is the first element to be drawn, so its dispatch node has index 0.
    auto const& node = dispatch.node(0);
    ASSERT_TRUE(node.context);
    EXPECT_EQ(node.key_listeners.size(), 1u);
    KeyDownEvent event;
    (*node.key_listeners[0])(&event, type_id<KeyDownEvent>(), DispatchPhase::Bubble, f.window, f.app);
    // Handed to the same listener, which has to look at the type id and leave the count at 1.
    KeyUpEvent other;
    (*node.key_listeners[0])(&other, type_id<KeyUpEvent>(), DispatchPhase::Bubble, f.window, f.app);
    EXPECT_EQ(down, 1) << "a listener hears only its own kind";
}

TEST(DivScroll, ClampsTheOffsetToWhatTheContentAllows)
{
    Frames f;
    Interactivity record;
    // The offset is shared and clamping works on it in place; the tests set it through the pointer
    // before each call. Offsets run from minus the scrollable length up to zero.
    record.scrolling().scroll_offset = std::make_shared<Point<Pixels>>(Point<Pixels> { px(-5), px(-5) });
    Style style;
    Bounds<Pixels> bounds { {}, { px(100), px(100) } };
    // 0.004 px over its box rounds to no room to scroll.
    record.scrolling().content_size = { px(100.004f), px(100.004f) };
    EXPECT_EQ(record.clamp_scroll_position(bounds, style, f.window), (Point<Pixels> { px(0), px(0) }));
    // Padding counts as content: 20 + 10 % of 100 on the bottom.
    style.padding.top = DefiniteLength::pixels(20);
    style.padding.bottom = DefiniteLength::fraction(0.1f);
    record.scrolling().content_size = { px(100), px(150) };
    *record.scrolling().scroll_offset = { px(3), px(-500) };
    // Down, 20 + 150 + 10 of content in a box of 100 leaves 80 to scroll, so -500 becomes -80.
    // Across there is no room, and the positive 3 becomes 0.
    EXPECT_EQ(record.clamp_scroll_position(bounds, style, f.window), (Point<Pixels> { px(0), px(-80) }));
}

TEST(DivScroll, ClampsAgainWhenChildrenGoAndScrollsRequestedItemsIntoView)
{
    Frames f;
    ScrollHandle handle;
    // Builds the same list anew for each frame, with one id and one handle, so that only the
    // number of rows changes.
    auto list = [&](int rows) {
        Div root = div().id(ElementId::name("list")).size(Length::pixels(100), Length::pixels(100)).track_scroll(handle).style([](StyleRefinement& s) {
            s.display = Display::Flex;
            s.flex_direction = FlexDirection::Column;
            s.overflow_y = Overflow::Scroll;
        });
        std::vector<Div> children;
        // Without a shrink factor of 0 the column would squeeze the rows into its 100 px and there
        // would be nothing to scroll.
        for (int i = 0; i < rows; ++i)
            children.push_back(block(100, 50).style([](StyleRefinement& s) { s.flex_shrink = 0; }));
        return std::move(root).children(std::move(children));
    };
    f.draw(list(10));
    // Ten rows of 50 px in a box of 100 leave 500 - 100 = 400 to scroll.
    EXPECT_EQ(handle.max_offset(), (Size<Pixels> { px(0), px(400) }));
    EXPECT_EQ(handle.bounds().size, (Size<Pixels> { px(100), px(100) }));
    EXPECT_EQ(handle.child_bounds().size(), 10u);

    // The far end for ten rows. Three rows allow only 150 - 100 = 50, so the next draw has to pull
    // the offset back.
    handle.set_offset({ px(0), px(-400) });
    f.next();
    f.draw(list(3));
    EXPECT_EQ(handle.offset(), (Point<Pixels> { px(0), px(-50) })) << "back inside what three rows allow";

    struct Case {
        float offset;
        std::size_t item;
        ScrollStrategy strategy;
        float expected;
    };
    // Row n covers 50n to 50n + 50. Row 4 ends at 250, so showing its bottom edge takes 250 - 100
    // = 150. At offset -300 the box shows 300 to 400, and row 2 lies above it, so its top at 100
    // decides.
    for (auto [offset, item, strategy, expected] : std::initializer_list<Case> {
             { 0, 1, ScrollStrategy::Nearest, 0 }, // already shown
             { 0, 1, ScrollStrategy::Top, -50 },
             { 0, 4, ScrollStrategy::Nearest, -150 }, // bottom to the bottom
             { -300, 2, ScrollStrategy::Nearest, -100 }, // top to the top
         }) {
        handle.set_offset({ px(0), px(offset) });
        // Only notes the request. The offset changes in the following draw, once the rows have
        // been laid out.
        handle.scroll_to_item(item, strategy);
        f.next();
        f.draw(list(10));
        EXPECT_EQ(handle.offset().y, px(expected)) << item;
    }

    // Five rows have no row 7, so the request has to outlive that frame. With ten rows it ends at
    // 400, and bringing its bottom into the box gives -(400 - 100) = -300.
    handle.scroll_to_item(7);
    f.next();
    f.draw(list(5));
    EXPECT_TRUE(handle.state().requested_item) << "kept until the child exists";
    f.next();
    f.draw(list(10));
    EXPECT_FALSE(handle.state().requested_item);
    EXPECT_EQ(handle.offset().y, px(-300));
}

TEST(DivScroll, TwoClonesOfAHandleShareOneOffset)
{
    ScrollHandle a;
    ScrollHandle b = a;
    // A handle that no element has been drawn with reports empty bounds and no room to scroll.
    EXPECT_EQ(a.bounds(), Bounds<Pixels> {});
    EXPECT_EQ(a.max_offset(), Size<Pixels> {});
    b.set_offset({ px(-3), px(-4) });
    EXPECT_EQ(a.offset(), (Point<Pixels> { px(-3), px(-4) }));
}

TEST(DivScroll, ShiftsTheChildrenByTheOffsetAndClipsThem)
{
    Frames f;
    ScrollHandle handle;
    // Set before the first draw. The content allows 300 - 100 = 200, so -30 comes through the
    // clamp unchanged.
    handle.set_offset({ px(0), px(-30) });
    auto const& scene = f.draw(div()
                                   .id(ElementId::name("list"))
                                   .size(Length::pixels(100), Length::pixels(100))
                                   .track_scroll(handle)
                                   .overflow_scroll()
                                   .child(block(100, 300).bg(GREEN)));
    // The list has no background, so the child's quad is the only one. It keeps its full bounds,
    // shifted, and the mask does the cutting.
    ASSERT_EQ(scene.quads().size(), 1u);
    EXPECT_EQ(scene.quads()[0].bounds.origin.y, -30);
    EXPECT_EQ(scene.quads()[0].content_mask, (scene::ScaledBounds { { 0, 0 }, { 100, 100 } }));
}

// A hundred-pixel window onto twenty rows of 50 px scrolled by 75 px: rows 1 to 3 show, row 1
// and row 3 in part.
TEST(DivScroll, LeavesOutOfPrepaintAndPaintOnlyRowsThatWouldDrawOutOfSight)
{
    Frames f;
    ScrollHandle handle;
    // Row n is drawn at 50n - 75: row 0 ends at -25 and row 4 starts at 125, both outside the box,
    // while rows 1 to 3 land at -25, 25 and 75.
    handle.set_offset({ px(0), px(-75) });
    FocusHandle focus = std::move(f.app.new_focus_handle()).tab_stop(true);
    int clicks = 0;
    Div list = div().id(ElementId::name("list")).size(Length::pixels(100), Length::pixels(100)).track_scroll(handle).style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.overflow_y = Overflow::Scroll;
    });
    for (int i = 0; i < 20; ++i) {
        // A pointer cursor gives every row a hitbox: the count of hitboxes tells which were prepainted.
        Div row = block(100, 50).bg(GREEN).cursor(CursorStyle::PointingHand).style([](StyleRefinement& s) { s.flex_shrink = 0; });
        // This row and the two special ones after it are all out of sight, and each has a
        // different reason for not being left out altogether.
        if (i == 10)
            row = std::move(row).track_focus(focus);
        if (i == 12)
            row = std::move(row).on_click([&](elements::div::ClickEvent const&, Window&, App&) { ++clicks; });
        // Row 15 lands at 750 - 75 = 675. Its child is moved up by 635 from there and so shows at
        // 40.
        if (i == 15) {
            // Laid out far below, drawn back up inside the window.
            row = std::move(row).child(block(100, 10).bg(RED).style([](StyleRefinement& s) {
                s.position = Position::Absolute;
                s.extras().inset.top = Length::pixels(-635);
            }));
        }
        list = std::move(list).child(std::move(row));
    }
    auto const& scene = f.draw(std::move(list));

    std::vector<std::pair<float, Hsla>> drawn;
    for (auto const& quad : scene.quads())
        drawn.emplace_back(quad.bounds.origin.y, quad.background.solid);
    // The red child comes last because its row does. The green background of that row, at 675,
    // adds no quad, although the row itself was visited.
    EXPECT_EQ(drawn, (std::vector<std::pair<float, Hsla>> { { -25, GREEN }, { 25, GREEN }, { 75, GREEN }, { 40, RED } }))
        << "the rows in sight, and the one out of sight whose child is drawn in sight";
    // The list, the three rows in sight, and the rows that register something: the focused row,
    // the clickable row and the row that draws in sight.
    EXPECT_EQ(f.frame().hitboxes.size(), 7u);
    EXPECT_EQ(f.frame().tab_stops.steps().size(), 1u) << "a row out of sight keeps its tab stop";
    EXPECT_TRUE(f.frame().dispatch.focusable_node_id(focus.id()));
}

TEST(Div, AppendsChildrenFromSequencesInOrder)
{
    Frames f;
    // Each block has a height of its own, so the heights read back from the quads give the order
    // of the children.
    std::vector<Div> three;
    for (int i = 0; i < 3; ++i)
        three.push_back(block(10, float(i + 1)).bg(GREEN));
    // Takes in a single child, a vector, an empty optional and a filled one. The empty one adds no
    // child, which makes 1 + 3 + 0 + 1 = 5.
    Div root = div().child(block(10, 9).bg(GREEN)).children(std::move(three)).children(std::optional<Div> {}).children(std::optional(block(10, 4).bg(GREEN)));
    ASSERT_EQ(root.children_list().size(), 5u);
    auto const& scene = f.draw(std::move(root).flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; }));
    std::vector<float> heights;
    for (auto const& quad : scene.quads())
        heights.push_back(quad.bounds.size.height);
    EXPECT_EQ(heights, (std::vector<float> { 9, 1, 2, 3, 4 }));
}

// Trees are often grown in a loop by assigning a builder's result back to the element it was
// called on.
TEST(Div, KeepsEverythingWhenABuildersResultIsAssignedBackToIt)
{
    // Kept in an optional so that it can be compared directly with the optional handle in the
    // scrolling record.
    auto handle = std::make_optional(ScrollHandle {});
    Div root = div();
    // Source and target are the same object here. Should the builder hand back a reference to
    // root, the assignment is a move onto itself, and it must not lose what was set before.
    root = std::move(root).id(ElementId::name(SharedString("root")));
    root = std::move(root).on_click([](auto const&...) {});
    root = std::move(root).on_secondary_click([](auto const&...) {});
    root = std::move(root).track_scroll(*handle);
    root = std::move(root).key_context("Root");
    // Children are added the same way, one at a time, and all three have to survive the next
    // assignment.
    for (int i = 0; i < 3; ++i)
        root = std::move(root).child(block(10, 10));
    auto const& kept = root.interactivity();
    EXPECT_EQ(kept.element_id, ElementId::name(SharedString("root")));
    ASSERT_TRUE(kept.reactions_if_any());
    EXPECT_EQ(kept.reactions_if_any()->click_listeners.size(), 1u);
    EXPECT_EQ(kept.reactions_if_any()->secondary_click_listeners.size(), 1u);
    ASSERT_TRUE(kept.scrolling_if_any());
    EXPECT_EQ(kept.scrolling_if_any()->tracked_scroll_handle, handle);
    EXPECT_TRUE(kept.reactions_if_any()->key_context.has_value());
    EXPECT_EQ(root.children_list().size(), 3u);
}

// Four children live inside the container; a list of known length moves them out in one growth.
TEST(Div, KeepsFourChildrenInsideAndGrowsOnceForAListOfKnownLength)
{
    Frames f;
    // An empty optional neither adds a child nor makes the list leave its inner storage.
    Div none = div().children(std::optional<Div> {});
    EXPECT_TRUE(none.children_list().empty());
    EXPECT_FALSE(none.children_list().spilled());

    Div four = div().child(block(1, 1)).children(std::optional(block(2, 2))).children(std::optional<Div> {}).child(block(3, 3)).child(block(4, 4));
    EXPECT_EQ(four.children_list().size(), 4u);
    EXPECT_FALSE(four.children_list().spilled()) << "an absent child moves nothing out";
    // The fifth child is the first that does not fit inside.
    Div five = std::move(four).children(std::optional(block(5, 5)));
    EXPECT_TRUE(five.children_list().spilled());

    // The boxes and the container are made before counting starts, so that only the growth of the
    // child list is counted.
    std::vector<ElementBox> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(ElementBox::make(block(10, float(i + 1)).bg(GREEN)));
    Div one = div().child(block(10, 9).bg(GREEN));
    // Optional for two reasons: some builds cannot count, and the counting has to start late and
    // stop early. Where it is not available, the order of the children is still checked.
    std::optional<ivra_test::AllocationCounter> counter;
    if (ivra_test::AllocationCounter::available())
        counter.emplace();
    // One old child and four new ones do not fit in four places. As the length of the list is
    // known, room for all is made at once and not child by child.
    Div grown = std::move(one).children(std::move(boxes));
    if (counter) {
        EXPECT_EQ(counter->allocations(), 1u) << "one growth for four children";
    }
    // Ends the counting before the drawing below allocates for itself.
    counter.reset();
    ASSERT_EQ(grown.children_list().size(), 5u);
    auto const& scene = f.draw(std::move(grown).flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; }));
    std::vector<float> heights;
    for (auto const& quad : scene.quads())
        heights.push_back(quad.bounds.size.height);
    EXPECT_EQ(heights, (std::vector<float> { 9, 1, 2, 3, 4 })) << "the old child, then the list in order";
}

TEST(Div, TextEllipsisSetsOnlyTheOverflowMarker)
{
    // Applied twice to show that repeating it changes nothing, and after a text colour to show
    // that the colour is kept.
    Div d = div().text_color(RED).text_ellipsis().text_ellipsis();
    auto const& text = d.interactivity().base_style->text();
    ASSERT_TRUE(text.text_overflow);
    EXPECT_EQ(text.text_overflow->kind, 0);
    EXPECT_EQ(text.text_overflow->ellipsis.view(), "\u2026");
    EXPECT_EQ(text.color, RED);
}

}
}

namespace ivra {
namespace {

TEST(Div, MultipliesOpacityDownTheTreeAndRestoresItAfterAChild)
{
    Frames f;
    // The first child gets 0.5 * 0.5 = 0.25. The second sets no opacity and has to show the root's
    // 0.5 again; 0.25 there would mean that the first child's factor had leaked to its sibling.
    auto const& scene = f.draw(div()
                                   .opacity(0.5f)
                                   .bg(RED)
                                   .child(block(10, 10).opacity(0.5f).bg(GREEN))
                                   .child(block(10, 10).bg(BLUE)));
    ASSERT_EQ(scene.quads().size(), 3u);
    EXPECT_FLOAT_EQ(scene.quads()[0].background.solid.a, 0.5f);
    EXPECT_FLOAT_EQ(scene.quads()[1].background.solid.a, 0.25f);
    EXPECT_FLOAT_EQ(scene.quads()[2].background.solid.a, 0.5f);
    // After the root is painted, the window's own factor is back at 1 for whatever is drawn next.
    EXPECT_EQ(f.window.element_opacity(), 1.0f);
}

TEST(Div, RecordsItsFocusHandleAndTabStop)
{
    Frames f;
    // The tab stop is asked for on the handle, and that is what gives the frame its one tab step
    // below.
    FocusHandle handle = std::move(f.app.new_focus_handle()).tab_stop(true);
    // Focus is set on the window before the draw. The frame takes it over because an element
    // tracking this handle is drawn.
    f.window.focus(handle, f.app);
    f.draw(div().child(block(10, 10).track_focus(handle)));
    EXPECT_EQ(f.frame().focus, handle.id()) << "the focused element was drawn";
    EXPECT_TRUE(f.frame().dispatch.focusable_node_id(handle.id()));
    EXPECT_EQ(f.frame().tab_stops.steps().size(), 1u);
}

// Runs `body` on a thread whose whole stack is `size` bytes.
void on_small_stack(std::size_t size, void (*body)())
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    pthread_t thread;
    // The body travels through the thread's void pointer argument, so it has to be a plain
    // function or a lambda without captures. Joining makes the call synchronous, and the caller
    // may read what the body wrote.
    ASSERT_EQ(pthread_create(
                  &thread, &attr, [](void* run) -> void* { reinterpret_cast<void (*)()>(run)(); return nullptr; }, reinterpret_cast<void*>(body)),
        0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Div, DrawsATwentyThousandDeepChainOnAOneMebibyteStack)
{
    // Static, because the lambda below may not capture and still has to hand its count back to the
    // test.
    static std::size_t quads = 0;
    // 1 << 20 bytes shared by 20000 levels is about 52 bytes a level, less than nested calls would
    // need. So building, laying out, drawing and freeing the chain must all do without recursion
    // by depth.
    on_small_stack(1 << 20, [] {
        Frames f;
        // The innermost box is the only one with a background, so one quad proves that painting
        // got all the way down.
        Div chain = block(4, 4).bg(GREEN);
        // Starts at 1 because the block above is already the first level, which makes 20000 boxes
        // in the chain.
        for (int depth = 1; depth < 20000; ++depth)
            chain = div().child(ElementBox::make(std::move(chain)));
        // Inside a clipping box, which asks the chain where it draws.
        quads = f.draw(div().overflow_hidden().child(ElementBox::make(std::move(chain)))).quads().size();
    });
    EXPECT_EQ(quads, 1u) << "the innermost box was painted";
}

}
}
