// Drag and drop between containers, and files dropped onto the window from the desktop.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/app.h"
#include "framework/window/tests/input_fixture.h"

namespace ivra {
namespace {

using elements::div::DragListener;
using testing::at;
using testing::ClickEvent;
using testing::Div;
using testing::div;
using testing::InputFixture;
using testing::TestView;

struct Cargo {
    std::string name;
};

// A source at (0, 0, 100, 100) carrying `Cargo`, and targets built by the test.
struct Dragging : InputFixture {
    std::vector<std::string> clicks;
    std::optional<Entity<TestView>> preview;

    explicit Dragging(std::function<Div(Dragging&)> targets)
        : InputFixture([this, targets](Window&, App&) {
            auto source = at(0, 0, 100, 100).id(ElementId::name(SharedString("source"))).on_click([this](ClickEvent const&, Window&, App&) { clicks.push_back("source"); });
            source.interactivity().drag_listener = DragListener {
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
    auto offset = f.app.update([](App& app) { return app.active_drag()->cursor_offset; });
    EXPECT_EQ(offset, (Point<Pixels> { px(20), px(30) })) << "the pointer's place on the source when the drag began";
    auto first = f.app.update([](App& app) { return app.active_drag()->value.get(); });
    f.move(60, 30, MouseButton::Left);
    EXPECT_EQ(f.app.update([](App& app) { return app.active_drag()->value.get(); }), first) << "no second drag starts";
}

TEST(Drag, ADragThatLeavesTheWindowOnX11StaysInside)
{
    int exports = 0;
    InputFixture f([&](Window&, App&) {
        auto source = at(0, 0, 100, 100).id(ElementId::name(SharedString("source")));
        source.interactivity().drag_listener = DragListener {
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
    f.move(-20, 10, MouseButton::Left);
    f.move(500, 10, MouseButton::Left);
    EXPECT_EQ(exports, 0) << "the headless window, like X11, starts no drag out";
    EXPECT_TRUE(f.app.update([](App& app) { return app.has_active_drag(); }));
}

}
}
