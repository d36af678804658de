// Drag and drop between containers, and files dropped onto the window from the desktop.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using elements::div::DragListener;
using elements::div::DropListener;
using testing::at;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;
using testing::TestView;

// The payload the tests drag. Drop listeners get it as a void pointer, so the type id it travels
// with must name this type for their casts to be right.
struct Cargo {
    std::string name;
};

// A source at (0, 0, 100, 100) carrying `Cargo`, and targets built by the test.
struct Dragging : InputFixture {
    std::vector<std::string> clicks;
    std::optional<Entity<TestView>> preview;

    // The base is initialised before clicks and preview, so the render callback handed to it only
    // captures this and leaves both members to the click and drag callbacks, which run later. The
    // preview is made in the constructor body; no drag may start before that, because the drag
    // listener dereferences it.
    explicit Dragging(std::function<Div(Dragging&)> targets)
        : InputFixture([this, targets](Window&, App&) {
            auto source = at(0, 0, 100, 100).id(ElementId::name(SharedString("source"))).on_click([this](ClickEvent const&, Window&, App&) { clicks.push_back("source"); });
            source.interactivity().reactions().drag_listener = DragListener {
                std::make_shared<Cargo const>(Cargo { "crate" }),
                type_id<Cargo>(),
                [this](Window&, App&) { return AnyView::of(*preview); },
            };
            return at(0, 0, 400, 300).child(std::move(source)).child(targets(*this));
        })
    {
        preview = view();
    }

    bool dragging()
    {
        return app.update([](App& app) { return app.has_active_drag(); });
    }
};

// The log is captured by reference and must outlive the window that holds the listener; the name
// is copied. The cast is right only for a drag whose value is a Cargo, whatever type the listener
// is registered under.
DropListener noting(std::vector<std::string>& log, std::string name)
{
    return [&log, name](void const* value, Window&, App&) { log.push_back(name + " " + static_cast<Cargo const*>(value)->name); };
}

// Each case presses at (10, 10), moves dx to the right and releases there. Even the 30 px case
// ends at x = 40, still over the 100 px wide source, so a missing click comes from the drag or the
// button and not from releasing elsewhere.
TEST(Drag, StartsOnlyBeyondTwoPixelsFromTheLeftPressAndThenNeverClicks)
{
    struct Case {
        char const* what;
        MouseButton button;
        float dx;
        bool drags;
        std::vector<std::string> clicks;
    };
    std::vector<Case> cases = {
        { "exactly 2.0 px", MouseButton::Left, 2.0f, false, { "source" } },
        { "2.01 px", MouseButton::Left, 2.01f, true, {} },
        { "the right button", MouseButton::Right, 30.0f, false, {} },
    };
    for (auto const& c : cases) {
        Dragging f([](Dragging&) { return at(200, 0, 100, 100); });
        f.move(10, 10);
        f.down(10, 10, c.button);
        // Only a left press is reported as held during the move; for the right button the event
        // carries no pressed button.
        f.move(10 + c.dx, 10, c.button == MouseButton::Left ? std::optional(MouseButton::Left) : std::nullopt);
        EXPECT_EQ(f.dragging(), c.drags) << c.what;
        f.up(10 + c.dx, 10, c.button);
        EXPECT_FALSE(f.dragging()) << c.what << ": a mouse-up ends any drag";
        EXPECT_EQ(f.clicks, c.clicks) << c.what;
    }
}

TEST(Drag, KeepsTheGrabPointAndAllowsOneDragAtATime)
{
    Dragging f([](Dragging&) { return at(200, 0, 100, 100); });
    f.move(10, 30);
    f.down(10, 30);
    f.move(20, 30, MouseButton::Left);
    // The source lies at the origin, so the offset equals the window position. It is taken from
    // the move to x = 20 that started the drag, not from the press at x = 10.
    auto offset = f.app.update([](App& app) { return app.active_drag()->cursor_offset; });
    EXPECT_EQ(offset, (Point<Pixels> { px(20), px(30) })) << "the pointer's place on the source when the drag began";
    // The address identifies the payload: each render of the source makes a new Cargo with the
    // same name, so comparing names could not show a replacement.
    auto first = f.app.update([](App& app) { return app.active_drag()->value.get(); });
    f.move(60, 30, MouseButton::Left);
    EXPECT_EQ(f.app.update([](App& app) { return app.active_drag()->value.get(); }), first) << "no second drag starts";
}

TEST(Drag, TheDraggedViewFollowsThePointerAtItsGrabPointAboveEverythingUntilTheRelease)
{
    Hsla const red { 0, 1, 0.5f, 1 };
    // A cover over the whole window, painted last in the tree: the dragged view must still show.
    Dragging f([](Dragging&) { return at(0, 0, 400, 300).bg(Hsla::white()); });
    f.update([&](App& app) {
        app.update_entity(*f.preview, [&](TestView& view, auto&) {
            view.body = [red](Window&, Context<TestView>&) { return ElementBox::make(testing::Block { testing::sized(30, 20), red }); };
        });
    });
    auto drawn = [&]() -> std::optional<scene::Quad> {
        std::optional<scene::Quad> last;
        for (auto const& quad : f.platform_window().last_scene().quads())
            if (quad.background.solid == red)
                last = quad;
        return last;
    };
    f.move(10, 30);
    f.down(10, 30);
    f.move(20, 30, MouseButton::Left);
    // The drag began at (20, 30) on a source at the origin, which fixes the grab offset. With the
    // pointer at (120, 80) the view's origin must be (120 - 20, 80 - 30) = (100, 50).
    f.move(120, 80, MouseButton::Left);
    auto quad = drawn();
    ASSERT_TRUE(quad) << "drawn while the drag runs";
    EXPECT_EQ(quad->bounds.origin, (Point<float> { 100, 50 })) << "the grab point stays under the pointer";
    auto const& quads = f.platform_window().last_scene().quads();
    EXPECT_EQ(quad->order, std::ranges::max(quads, {}, &scene::Quad::order).order) << "above the whole tree";
    f.up(120, 80);
    EXPECT_FALSE(drawn()) << "gone with the release";
}

// A drop needs a listener for the dragged type and no refusal from can_drop. The search ends at
// the innermost target under the pointer with a matching listener, whether that target accepts or
// not.
TEST(Drag, DropsReachTheFirstMatchingTargetUnderThePointerWhichMayRefuse)
{
    struct Other {
    };
    struct Case {
        char const* what;
        // Receives the log as an argument because the table is built before the loop creates a log
        // for each case.
        std::function<Div(Dragging&, std::vector<std::string>&)> targets;
        std::vector<std::string> drops;
    };
    std::vector<Case> cases = {
        { "one target", [](Dragging&, std::vector<std::string>& log) {
             auto target = at(200, 0, 100, 100);
             target.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "target"));
             return target;
         },
            { "target crate" } },
        { "a target of another type", [](Dragging&, std::vector<std::string>& log) {
             auto target = at(200, 0, 100, 100);
             // This listener would cast the value to Cargo like the others; the differing type id
             // is what keeps it from being called.
             target.interactivity().reactions().drop_listeners.emplace_back(type_id<Other>(), noting(log, "other"));
             return target;
         },
            {} },
        // The predicate is asked for drag-over styling every frame too, so the cases note drops only.
        { "a target that refuses", [](Dragging&, std::vector<std::string>& log) {
             auto target = at(200, 0, 100, 100);
             target.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "target"));
             target.interactivity().reactions().can_drop = [](void const* value, TypeId type, Window&, App&) {
                 // The type is compared first, so the value is read as a Cargo only when it is
                 // one.
                 return !(type == type_id<Cargo>() && static_cast<Cargo const*>(value)->name == "crate");
             };
             return target;
         },
            {} },
        { "an inner target that refuses keeps the drop from the outer one", [](Dragging&, std::vector<std::string>& log) {
             auto outer = at(200, 0, 150, 150);
             outer.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "outer"));
             // Placed relative to the outer target: it covers (210, 10) to (260, 60) in the
             // window, so the release at (220, 20) lies over both.
             auto inner = at(10, 10, 50, 50);
             inner.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "inner"));
             // Refusing everything here shows that the outer target is no fallback: it has a
             // listener for Cargo and no predicate, and still hears nothing.
             inner.interactivity().reactions().can_drop = [](void const*, TypeId, Window&, App&) { return false; };
             return std::move(outer).child(std::move(inner));
         },
            {} },
        { "nested targets: the inner one only", [](Dragging&, std::vector<std::string>& log) {
             auto outer = at(200, 0, 150, 150);
             outer.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "outer"));
             auto inner = at(10, 10, 50, 50);
             inner.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "inner"));
             return std::move(outer).child(std::move(inner));
         },
            { "inner crate" } },
        { "two listeners of the dragged type on one target: the first decides", [](Dragging&, std::vector<std::string>& log) {
             auto target = at(200, 0, 100, 100);
             target.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "first"));
             target.interactivity().reactions().drop_listeners.emplace_back(type_id<Cargo>(), noting(log, "second"));
             return target;
         },
            { "first crate" } },
    };
    for (auto const& c : cases) {
        // Declared before the fixture, so that it is destroyed after the window whose listeners
        // write to it.
        std::vector<std::string> drops;
        Dragging f([&](Dragging& d) { return c.targets(d, drops); });
        f.move(10, 10);
        f.down(10, 10);
        // The first move starts the drag short of the targets, which all begin at x = 200; the
        // second brings it over them before the release.
        f.move(100, 20, MouseButton::Left);
        f.move(220, 20, MouseButton::Left);
        f.up(220, 20);
        EXPECT_EQ(drops, c.drops) << c.what;
        EXPECT_FALSE(f.dragging()) << c.what;
    }
}

// File drop events reach the tree as ordinary mouse input: Entered and Pending arrive at the
// target as moves with the left button held, and Submit ends in a drop.
TEST(Drag, FilesFromTheDesktopMoveThenDropOnceAndLeaveNoDrag)
{
    std::vector<std::string> seen;
    InputFixture f([&](Window&, App&) {
        auto target = at(100, 100, 100, 100)
                          .on_mouse_move([&](MouseMoveEvent const& event, DispatchPhase phase, Hitbox const&, Window&, App&) {
                              if (phase == DispatchPhase::Bubble)
                                  seen.push_back(std::string("move ") + (event.pressed_button == MouseButton::Left ? "pressed" : "free"));
                          })
                          .on_mouse_up([&](MouseUpEvent const& event, DispatchPhase phase, Hitbox const&, Window&, App&) {
                              // An entry from here would mean that the mouse-up still reached the
                              // target after the drop; the expected list has none.
                              if (phase == DispatchPhase::Bubble)
                                  seen.push_back("up " + std::to_string(event.click_count));
                          });
        target.interactivity().reactions().drop_listeners.emplace_back(type_id<ExternalPaths>(), [&](void const* value, Window&, App&) {
            seen.push_back("drop " + static_cast<ExternalPaths const*>(value)->front().string());
        });
        // The window places its root at its origin whatever the inset; the target sits inside one.
        return at(0, 0, 400, 300).child(std::move(target));
    });
    // Only Entered carries paths. Pending and Submit come with an empty list, so the drop can
    // report /tmp/a.ods only if the paths were kept from the first event.
    f.send(FileDropEvent { FileDropEvent::Kind::Entered, { px(150), px(150) }, { "/tmp/a.ods" } });
    f.send(FileDropEvent { FileDropEvent::Kind::Pending, { px(160), px(150) }, {} });
    f.send(FileDropEvent { FileDropEvent::Kind::Submit, { px(160), px(150) }, {} });
    EXPECT_EQ(seen, (std::vector<std::string> { "move pressed", "move pressed", "drop /tmp/a.ods" })) << "the drop stops the target's own mouse-up";
    EXPECT_FALSE(f.app.update([](App& app) { return app.has_active_drag(); }));

    // A drag from inside the program is not replaced by files coming in.
    seen.clear();
    f.app.update([](App& app) { app.set_active_drag(AnyDrag { std::make_shared<int const>(1), type_id<int>() }); });
    f.send(FileDropEvent { FileDropEvent::Kind::Entered, { px(150), px(150) }, { "/tmp/b.ods" } });
    EXPECT_EQ(f.app.update([](App& app) { return app.active_drag()->value_type; }), type_id<int>());
    EXPECT_EQ(seen, std::vector<std::string> { "move pressed" });
    // Leaving ends whatever drag is active, here the int one set above, and not merely a drag made
    // from files.
    f.send(FileDropEvent { FileDropEvent::Kind::Exited, { px(0), px(0) }, {} });
    EXPECT_FALSE(f.app.update([](App& app) { return app.has_active_drag(); })) << "leaving drops it";
}

TEST(Drag, ADragThatLeavesTheWindowOnX11StaysInside)
{
    // Counts calls of the listener's last callback, the one that may offer a payload for a drag
    // out of the window.
    int exports = 0;
    InputFixture f([&](Window&, App&) {
        auto source = at(0, 0, 100, 100).id(ElementId::name(SharedString("source")));
        source.interactivity().reactions().drag_listener = DragListener {
            std::make_shared<Cargo const>(Cargo { "crate" }),
            type_id<Cargo>(),
            [](Window&, App& app) { return AnyView::of(app.new_entity<TestView>([](auto&) { return TestView {}; })); },
            [&](void const*, Window&, App&) -> std::optional<DragPayload> {
                ++exports;
                return std::nullopt;
            },
        };
        return source;
    });
    f.move(10, 10);
    f.down(10, 10);
    f.move(30, 10, MouseButton::Left);
    // x = -20 is past the left edge while the button is still held. The drag has to stay active
    // through it, since nothing outside takes it over.
    f.move(-20, 10, MouseButton::Left);
    f.move(500, 10, MouseButton::Left);
    EXPECT_EQ(exports, 0) << "the headless window, like X11, starts no drag out";
    EXPECT_TRUE(f.app.update([](App& app) { return app.has_active_drag(); }));
}

}
}
