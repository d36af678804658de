/*
 * Drives windows through a fixture to check when views render, which element-id path components
 * leave behind, how state kept under a key is shared, and when listeners bound to a window end.
 * Opening a window already draws once, so render counts start at 1. After that a test makes a
 * change inside an update or window call, draws with frame(), and compares running totals or the
 * last scene. Closures write what they see into locals of the test, which have to outlive the
 * frames that run them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/literal_pattern.h"
#include "framework/element/tests/element_fixture.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra::test_widgets {

// Two components, one rendering the other, the inner one rendering a leaf that notes the
// element-id path it is prepainted under.
struct Inner {
    // Not owned: it points at a vector of the test, which has to stay alive until the leaf is
    // prepainted.
    std::vector<std::string>* path;
    ElementBox render(Window&, App&) &&
    {
        testing::Block leaf { testing::sized(10, 10) };
        leaf.own_id = ElementId::name("leaf");
        // Copies the pointer instead of capturing this, because the component is consumed by
        // render and the callback runs later, in prepaint.
        leaf.on_prepaint = [path = path](Bounds<Pixels>, Window& window, App&) {
            // Starting afresh keeps only the latest prepaint's path, so a second frame would not
            // append to the first.
            path->clear();
            // A view's id is made from its entity, so it is noted as plain "view" to keep the
            // expected path independent of entity numbers.
            for (auto const& id : window.element_id_stack())
                path->push_back(id.kind() == ElementId::Kind::View ? "view" : id.display());
        };
        return ElementBox::make(std::move(leaf));
    }
};

struct Outer {
    std::vector<std::string>* path;
    // Returns a component rather than an element, so the nested type has to be rendered in turn
    // before a leaf is reached.
    Inner render(Window&, App&) && { return Inner { path }; }
};

}

namespace ivra {
namespace {

using testing::Block;
using testing::row;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

// A cached view's layout node comes from its style alone, so the size must be given here; the
// child's own content cannot supply it.
StyleRefinement cached_size(float width, float height)
{
    StyleRefinement style;
    style.size = { Length::pixels(width), Length::pixels(height) };
    return style;
}

// A root that shows `child` as a cached view after a spacer `offset` wide.
struct CachingRoot {
    Entity<TestView> child;
    float offset { 0 };
    ElementBox operator()(Window&, Context<TestView>&) const
    {
        Block tree { row() };
        // Widening the spacer shifts the child's bounds without resizing it: an offset of 20 moves
        // it 20 pixels along the row.
        tree.children.push_back(ElementBox::make(Block { sized(offset, 10) }));
        tree.children.push_back(cached_view(child, cached_size(50, 50)));
        return ElementBox::make(std::move(tree));
    }
};

// Gives a view that paints one coloured block, so each one adds a quad to the scene. The optional
// callback adds a child inside it; an empty function is skipped. It is captured by value because
// the view may render many times after this call returns.
Entity<TestView> painted_view(WindowFixture& fx, std::function<ElementBox(Window&, Context<TestView>&)> inner = {})
{
    return fx.view([inner](Window& window, Context<TestView>& context) {
        Block block { sized(50, 50), Hsla { 0, 1, 0.5f, 1 } };
        if (inner)
            block.children.push_back(inner(window, context));
        return ElementBox::make(std::move(block));
    });
}

TEST(ViewCache, ACachedViewRendersAgainOnlyWhenNotifiedMovedOrRefreshed)
{
    WindowFixture fx;
    auto child = painted_view(fx);
    float offset = 0;
    // The offset is captured by reference and a new CachingRoot is built in each root render, so a
    // later change to the local reaches the next frame.
    auto [handle, root] = fx.open([&](Window& window, Context<TestView>& context) { return CachingRoot { child, offset }(window, context); });
    ASSERT_EQ(fx.renders(child), 1);
    auto quads = [&] { return fx.platform_window().last_scene().quads().size(); };

    struct Step {
        char const* what;
        std::function<void()> change;
        // The total since the window opened, not the renders this step causes; the steps therefore
        // depend on their order.
        int child_renders;
    };
    // The expected totals run 1, 2, 3, 4, 4. The last step repeats the first to show that a
    // refresh forces one render and does not leave the cache disabled.
    std::vector<Step> steps {
        { "the root renders again, the cached child is unchanged", [&] { fx.update([&](App& app) { app.notify(root.entity_id()); }); }, 1 },
        { "the child is notified", [&] { fx.update([&](App& app) { app.notify(child.entity_id()); }); }, 2 },
        { "the child moves", [&] {
             // Changing the local alone draws nothing; the root must also be notified to lay out
             // its row with the new spacer.
             offset = 20;
             fx.update([&](App& app) { app.notify(root.entity_id()); });
         },
            3 },
        { "the window refreshes", [&] { fx.in_window(handle, [](Window& window, App&) { window.refresh(); }); }, 4 },
        { "the root renders again once more", [&] { fx.update([&](App& app) { app.notify(root.entity_id()); }); }, 4 },
    };
    fx.frame();
    ASSERT_EQ(quads(), 1u);
    for (auto const& step : steps) {
        step.change();
        fx.frame();
        EXPECT_EQ(fx.renders(child), step.child_renders) << step.what;
        EXPECT_EQ(quads(), 1u) << step.what << ": a reused paint still shows the child";
    }
}

// First only the root is notified: the outer view is reused, its closure does not run, and both
// counts stay at 1. Then the outer one is notified and both reach 2, although the inner view was
// neither notified nor moved.
TEST(ViewCache, ACachedViewInsideOneThatRendersAgainRendersToo)
{
    WindowFixture fx;
    auto inner = painted_view(fx);
    auto outer = painted_view(fx, [inner](Window&, Context<TestView>&) { return cached_view(inner, cached_size(20, 20)); });
    auto [handle, root] = fx.open([&](Window& window, Context<TestView>& context) { return CachingRoot { outer }(window, context); });
    fx.frame();
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    EXPECT_EQ(fx.renders(outer), 1);
    EXPECT_EQ(fx.renders(inner), 1);

    fx.update([&](App& app) { app.notify(outer.entity_id()); });
    fx.frame();
    EXPECT_EQ(fx.renders(outer), 2);
    EXPECT_EQ(fx.renders(inner), 2) << "its own key is unchanged";
    // One quad from the outer block and one from the inner.
    EXPECT_EQ(fx.platform_window().last_scene().quads().size(), 2u);
}

TEST(ComponentElements, EveryElementAComponentRendersCarriesItsTypeNameOuterFirst)
{
    WindowFixture fx;
    std::vector<std::string> first;
    std::vector<std::string> second;
    auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
        Block tree { row() };
        tree.children.push_back(into_element(test_widgets::Outer { &first }));
        tree.children.push_back(into_element(test_widgets::Outer { &second }));
        return ElementBox::make(std::move(tree));
    });
    // The leading "view" is the root's own id. The row has no id and so adds no entry between it
    // and the outer component.
    std::vector<std::string> expected { "view", "ivra::test_widgets::Outer", "ivra::test_widgets::Inner", "leaf" };
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected) << "two of a kind side by side are told apart only by their own ids";
}

TEST(ComponentElements, AComponentRendersOnceAndAnElementWithAViewIdBehavesAsThatView)
{
    WindowFixture fx;
    auto child = painted_view(fx);
    int renders = 0;
    struct Counted {
        int* renders;
        Block render(Window&, App&) &&
        {
            ++*renders;
            return Block { sized(5, 5) };
        }
    };
    // Empty until the probe is prepainted, so a probe that never ran fails the comparison too.
    std::optional<EntityId> seen_view;
    auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
        // Built by hand instead of through into_element, because view_id has to be set before the
        // element is boxed.
        ComponentElement<Counted> element(Counted { &renders });
        element.view_id = child.entity_id();
        Block tree { row() };
        tree.children.push_back(ElementBox::make(std::move(element)));
        // Placed after the component in the row, so it observes the current view once the
        // component's prepaint is over.
        Block probe { sized(1, 1) };
        probe.on_prepaint = [&](Bounds<Pixels>, Window& window, App&) { seen_view = window.current_view(); };
        tree.children.push_back(ElementBox::make(std::move(probe)));
        return ElementBox::make(std::move(tree));
    });
    // Layout, prepaint and paint of the opening frame all share the output of a single render.
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(seen_view, root.entity_id()) << "the view id is popped after the component's steps";
    // Two results are nested here: the outer check covers the call into the window, the inner one
    // the lookup of the node.
    auto node = fx.in_window(handle, [&](Window& window, App&) { return window.rendered_frame().dispatch.view_node_id(child.entity_id()); });
    ASSERT_TRUE(node);
    EXPECT_TRUE(*node) << "its dispatch node carries the view id";
}

struct Counter {
    int value { 0 };
};

TEST(KeyedState, TheFirstAccessMakesOneEntityWithOneObserverAndItsNotifyRendersTheCreatingView)
{
    WindowFixture fx;
    int made = 0;
    std::vector<Entity<Counter>> seen;
    auto [handle, root] = fx.open([&](Window& window, Context<TestView>& context) {
        // Two accesses per render over two renders give the four handles counted below, while the
        // initialiser runs once.
        for (int access = 0; access < 2; ++access) {
            seen.push_back(keyed_state_entity<Counter>(window, ElementId::name("count"), context.app(), [&](Window&, App&) {
                ++made;
                return Counter { 1 };
            }));
        }
        return ElementBox::make(Block { sized(10, 10) });
    });
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(made, 1);
    for (auto const& entity : seen)
        EXPECT_EQ(entity, seen.front()) << "the same entity in the same and in a later frame";
    EXPECT_EQ(fx.update([&](App& app) { return app.entity_observer_count(seen.front().entity_id()); }), 1u);

    auto renders = fx.renders(root);
    fx.update([&](App& app) { app.update_entity(seen.front(), [](Counter& counter, Context<Counter>& context) {
                                  ++counter.value;
                                  // The observer reacts to the notification; incrementing the
                                  // value by itself would not announce anything.
                                  context.notify();
                              }); });
    fx.frame();
    EXPECT_EQ(fx.renders(root), renders + 1);
}

TEST(KeyedState, AStateOfAnotherTypeUnderTheKeyStopsWithTheHandleTypeQuoted)
{
    // This style runs the death test in a freshly executed process, which is why the fixture is
    // built inside the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testing::ElementFixture fx;
            fx.window.push_rendered_view(EntityId { 1, 1 });
            GlobalElementId id(std::vector { ElementId::name("width") });
            fx.window.put_element_state({ id, type_id<Entity<Pixels>>() }, std::make_unique<ElementStateBox<int>>(3));
            use_keyed_state<Pixels>(fx.window, ElementId::name("width"), fx.app, px(1));
        },
        testing::literally("invalid element state type for id, requested \"ivra::app::entity_map::Entity<ivra::geometry::Pixels>\""));
}

struct Ping {
    int value;
};

TEST(WindowBoundListeners, HearEventsWithTheWindowAndGoOnceTheWindowHasGone)
{
    WindowFixture fx;
    auto [handle, root] = fx.open();
    // A second window makes the handle check in the listener meaningful, and it stays open after
    // the first is removed.
    auto [other, other_root] = fx.open();
    auto emitter = fx.update([](App& app) { return app.new_entity<Counter>([](auto&) { return Counter {}; }); });
    std::vector<int> heard;
    fx.in_window(handle, [&](Window& window, App& app) {
        // Detached, so no subscription handle is kept and only the window's removal is left to end
        // the listener.
        subscribe_in_window<Ping>(window, emitter, app, [&](Entity<Counter> const&, Ping const& ping, Window& window, App&) {
            EXPECT_EQ(window.handle(), handle.any());
            heard.push_back(ping.value);
        }).detach();
    });
    // Each ping is an update of its own, so its event is delivered before the expectation that
    // follows.
    auto ping = [&](int value) { fx.update([&](App& app) { app.update_entity(emitter, [&](Counter&, Context<Counter>& context) { context.emit(Ping { value }); }); }); };
    ping(1);
    EXPECT_EQ(heard, std::vector<int> { 1 });
    fx.in_window(handle, [](Window& window, App&) { window.remove_window(); });
    ping(2);
    ping(3);
    EXPECT_EQ(heard, std::vector<int> { 1 });
    // Silence alone would not show this: the listener must also be gone from the emitter, which is
    // still alive.
    EXPECT_EQ(fx.update([&](App& app) { return app.event_listener_count(emitter.entity_id()); }), 0u);
}

}
}
