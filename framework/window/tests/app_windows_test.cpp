/*
 * Checks how the App keeps track of its windows: who may reach one, what an old id finds, what
 * closing leaves behind and where a new window is placed. Windows are opened through the fixture
 * and reached by in_window or by a typed handle. Both give back a result that is empty or an error
 * when the window cannot be reached, and the callback then does not run, which the tests confirm
 * with flags. A window removed inside an update is gone once that update has returned, so the
 * checks follow at once.
 */
#include <gtest/gtest.h>

#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using testing::WindowFixture;

TEST(AppWindows, AWindowBeingUpdatedIsNotAvailableToANestedUpdateOfItself)
{
    WindowFixture fx;
    auto [handle, root] = fx.open();
    bool inner_ran = false;
    bool outer_finished = false;
    auto outer = fx.in_window(handle, [&](Window& window, App& app) {
        // The outer update has the window out of its slot, so the nested one finds nothing to work
        // on and returns a failed result without calling its function.
        auto inner = app.update_window(handle.id(), [&](Window&, App&) { inner_ran = true; });
        EXPECT_FALSE(inner) << "the nested update reports the window as not available";
        window.refresh();
        outer_finished = true;
        // The callback's return value comes back inside the result, which shows that the failed
        // nested update did not spoil the outer one.
        return 7;
    });
    EXPECT_FALSE(inner_ran);
    EXPECT_TRUE(outer_finished);
    ASSERT_TRUE(outer);
    EXPECT_EQ(*outer, 7);
    EXPECT_TRUE(fx.in_window(handle, [](Window&, App&) {})) << "the window is back in its slot";
}

// A root view of its own type, to stand in for a window whose root was replaced.
struct OtherView {
    ElementBox render(Window&, Context<OtherView>&) { return ElementBox::make(testing::Block { testing::sized(10, 10) }); }
};

TEST(AppWindows, ATypedHandleReachesOnlyARootOfItsTypeAndNamesWhyNot)
{
    WindowFixture fx;
    auto [handle, root] = fx.open();
    auto reached = fx.update([&](App& app) { return handle.update(app, [](Entity<testing::TestView>& view, Window&, App& app) { return app.read(view).renders; }); });
    ASSERT_TRUE(reached) << reached.error().text();
    EXPECT_EQ(*reached, 1);

    // The window stays open under the same id and only its root changes type, so the next update
    // must fail for a different reason than a closed window does.
    fx.in_window(handle, [](Window& window, App& app) { window.set_root(AnyView::of(app.new_entity<OtherView>([](auto&) { return OtherView {}; }))); });
    bool ran = false;
    auto replaced = fx.update([&](App& app) { return handle.update(app, [&](Entity<testing::TestView>&, Window&, App&) { ran = true; }); });
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().text(), "the type of the window's root view has changed");
    EXPECT_FALSE(ran) << "another view is never read as the handle's type";

    // Now the window itself goes, and the same call must report the missing window and no longer
    // the changed type.
    fx.in_window(handle, [](Window& window, App&) { window.remove_window(); });
    auto gone = fx.update([&](App& app) { return handle.update(app, [&](Entity<testing::TestView>&, Window&, App&) { ran = true; }); });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "window not found");
    EXPECT_FALSE(ran);
}

TEST(AppWindows, AStaleIdOfAReusedSlotReachesNothing)
{
    WindowFixture fx;
    auto [first, first_root] = fx.open();
    // A second window stays open throughout, because closing the last one would ask the platform
    // to quit.
    auto [keeper, keeper_root] = fx.open();
    fx.in_window(first, [](Window& window, App&) { window.remove_window(); });
    auto [reused, reused_root] = fx.open();
    EXPECT_EQ(reused.id().index, first.id().index) << "the vacant slot is taken again";
    // The version tells the two windows apart. With the index alone, the old handle `first` would
    // reach the window that took over its slot.
    EXPECT_NE(reused.id().version, first.id().version);
    bool stale_ran = false;
    EXPECT_FALSE(fx.in_window(first, [&](Window&, App&) { stale_ran = true; }));
    EXPECT_FALSE(stale_ran);
    auto reached = fx.in_window(reused, [](Window& window, App&) { return window.handle(); });
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->id, reused.id());
    EXPECT_EQ(reached->root_type_name, "ivra::testing::TestView");
}

TEST(AppWindows, ClosingTheLastWindowAsksThePlatformToQuitAndOneOfTwoDoesNot)
{
    WindowFixture fx;
    auto [first, first_root] = fx.open();
    auto [second, second_root] = fx.open();
    std::vector<WindowId> closed;
    // Collects the ids in the order of closing, so the comparisons below check order and number as
    // well as presence.
    auto observer = fx.update([&](App& app) { return app.on_window_closed([&](App&, WindowId id) { closed.push_back(id); }); });

    fx.in_window(first, [](Window& window, App&) { window.remove_window(); });
    EXPECT_FALSE(fx.app.platform->quit_requested()) << "one window is left";
    EXPECT_EQ(fx.app.platform->windows().size(), 1u) << "the closed window's platform window went with it";
    EXPECT_EQ(closed, std::vector<WindowId> { first.id() });

    fx.in_window(second, [](Window& window, App&) { window.remove_window(); });
    EXPECT_TRUE(fx.app.platform->quit_requested());
    EXPECT_EQ(closed, (std::vector<WindowId> { first.id(), second.id() })) << "each closed window is announced once";
    EXPECT_FALSE(fx.in_window(second, [](Window&, App&) {})) << "a closed window's handle no longer updates";
    EXPECT_TRUE(fx.update([](App& app) { return app.windows(); }).empty());
}

TEST(AppWindows, AClosedWindowLeavesNothingInThePerWindowMaps)
{
    WindowFixture fx;
    auto child = fx.view();
    // The child is drawn by the first window's root, so it is recorded for that window: two roots
    // and one child make the 3 expected below.
    auto [handle, root] = fx.open([&](Window&, Context<testing::TestView>&) { return into_element(child); });
    auto [other, other_root] = fx.open();
    auto before = fx.update([](App& app) { return app.window_record_counts(); });
    EXPECT_EQ(before.handles, 2u);
    EXPECT_EQ(before.rendered_entities, 3u) << "each window's root, and the child of the first";
    EXPECT_EQ(before.invalidators, 3u);
    EXPECT_EQ(before.entity_windows, 3u);

    // `root` and `child` are still held by the test here, so the records must go because the
    // window closed, not because the entities were released.
    fx.in_window(handle, [](Window& window, App&) { window.remove_window(); });
    auto after = fx.update([](App& app) { return app.window_record_counts(); });
    EXPECT_EQ(after.handles, 1u);
    EXPECT_EQ(after.rendered_entities, 1u) << "only the other window's root is left";
    EXPECT_EQ(after.invalidators, 1u);
    EXPECT_EQ(after.entity_windows, 1u);
}

TEST(AppWindows, AWindowWithoutBoundsCascadesFromTheActiveOneAndStaysOnTheDisplay)
{
    struct Case {
        char const* what;
        std::optional<platform::LogicalBounds> active;
        platform::LogicalBounds expected;
    };
    auto bounds = [](float x, float y, float w, float h) { return platform::LogicalBounds { { px(x), px(y) }, { px(w), px(h) } }; };
    // A new window is placed 25 right of and 25 below its starting point: 100, 100 gives 125, 125.
    // In the second case 1100 + 25 + 800 = 1925 passes the right edge, so x returns to 0 while y
    // still moves to 125. In the third, 435, 205 is 25 past 410, 180, the place of an 1100 by 720
    // window centred on 1920 by 1080.
    for (auto const& c : std::initializer_list<Case> {
             { "below and right of the active window", bounds(100, 100, 800, 600), bounds(125, 125, 800, 600) },
             { "back to the display's left edge only", bounds(1100, 100, 800, 600), bounds(0, 125, 800, 600) },
             { "from the display's default bounds", std::nullopt, bounds(435, 205, 1100, 720) },
         }) {
        WindowFixture fx;
        if (c.active) {
            WindowOptions options;
            options.bounds = WindowBounds { WindowBounds::State::Windowed, *c.active };
            fx.open({}, options);
            // The cascade starts from the active window, so the first window has to be made active
            // before the second is opened.
            fx.platform_window(0).simulate_active_status_change(true);
        }
        WindowOptions cascaded;
        // Without bounds in the options the App has to choose the place itself.
        cascaded.bounds.reset();
        // Serves both the opening and the query below, and is released at the end of each round
        // before the fixture, which was declared earlier, is destroyed.
        auto cell = fx.app.cell->borrow_mut();
        auto handle = cell->open_window<testing::TestView>(cascaded, [](Window&, App& app) { return app.new_entity<testing::TestView>([](auto&) { return testing::TestView {}; }); });
        ASSERT_TRUE(handle) << c.what;
        auto opened = cell->update_window(handle->id(), [](Window& window, App&) { return window.window_bounds(); });
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->bounds, c.expected) << c.what;
    }
}

}
}
