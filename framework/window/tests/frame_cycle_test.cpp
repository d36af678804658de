/*
 * Drives a headless window frame by frame and checks when views are rendered and presented, and
 * how frame callbacks, deferred elements, tooltips and focus changes fit into that cycle. Opening
 * a window already draws its tree once; the first fx.frame() after it presents that drawing
 * without rendering again. After that a test changes something, notifies an entity inside
 * fx.update(), which requests a frame if the window rendered that entity, and runs it with
 * fx.frame(). Results are read from two sides: renders() counts how often a view's body ran,
 * frames_drawn() what the platform window was given to show.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/literal_pattern.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using testing::Block;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

using Body = std::function<ElementBox(Window&, Context<TestView>&)>;

// A root that shows `child` as a plain view.
Body showing(Entity<TestView> const& child)
{
    return [child](Window&, Context<TestView>&) { return into_element(child); };
}

TEST(FrameCycle, NotifyingARenderedViewGivesOneFrameRequestAndOneDrawAndAnyOtherEntityNone)
{
    WindowFixture fx;
    auto child = fx.view();
    auto bystander = fx.view();
    auto [handle, root] = fx.open(showing(child));
    auto& platform = fx.platform_window();
    fx.frame();
    ASSERT_EQ(platform.frames_drawn(), 1u) << "the first frame is presented";

    auto requests = platform.frame_request_count();
    fx.update([&](App& app) { app.notify(bystander.entity_id()); });
    EXPECT_EQ(platform.frame_request_count(), requests) << "an entity the window did not render";
    fx.frame();
    EXPECT_EQ(platform.frames_drawn(), 1u);
    EXPECT_EQ(fx.renders(child), 1);

    fx.update([&](App& app) {
        app.notify(child.entity_id());
        app.notify(child.entity_id());
    });
    EXPECT_EQ(platform.frame_request_count(), requests + 1);
    fx.frame();
    EXPECT_EQ(platform.frames_drawn(), 2u);
    EXPECT_EQ(fx.renders(child), 2);
    EXPECT_EQ(platform.frame_request_count(), requests + 1) << "a drawn window asks for nothing more";
}

TEST(FrameCycle, AnIdleWindowDrawsAndPresentsNothing)
{
    WindowFixture fx;
    auto [handle, root] = fx.open();
    auto& platform = fx.platform_window();
    fx.frame();
    auto drawn = platform.frames_drawn();
    auto requests = platform.frame_request_count();
    for (int i = 0; i < 10; ++i) {
        fx.app.dispatcher->advance_clock(16ms);
        fx.frame();
    }
    EXPECT_EQ(platform.frames_drawn(), drawn);
    EXPECT_EQ(fx.renders(root), 1);
    EXPECT_EQ(platform.frame_request_count(), requests);
    fx.frame(0, { .require_presentation = true });
    EXPECT_EQ(platform.frames_drawn(), drawn + 1) << "presenting again when the platform needs it";
    EXPECT_EQ(fx.renders(root), 1) << "without drawing";
}

TEST(FrameCycle, AFrameRequestDuringADrawIsDeferredAndCarriesItsForceToTheNext)
{
    for (bool forced : { false, true }) {
        WindowFixture fx;
        bool ask_again = false;
        // Empty while open() draws for the first time, since the platform window is fetched only
        // afterwards. ask_again is false until then, so the body does not dereference it.
        std::optional<std::reference_wrapper<platform::headless::HeadlessWindow>> platform;
        auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
            // The flag is cleared before the nested frame is simulated, so each setting of it asks
            // only once.
            if (std::exchange(ask_again, false))
                platform->get().simulate_frame({ .require_presentation = false, .force_render = forced });
            return ElementBox::make(Block { sized(10, 10) });
        });
        platform = fx.platform_window();
        fx.frame();
        ask_again = true;
        fx.update([&](App& app) { app.notify(root.entity_id()); });
        fx.frame();
        ASSERT_EQ(fx.renders(root), 2);
        // Runs the deferred frame. No entity was notified since the last draw, so a third render
        // can come only from the force carried over.
        fx.frame();
        EXPECT_EQ(fx.renders(root), forced ? 3 : 2) << "forced " << forced;
        fx.frame();
        EXPECT_EQ(fx.renders(root), forced ? 3 : 2) << "the force is used once";
    }
}

// Runs every frame and asks for the next one.
struct Ticker {
    // Shared by each Ticker with the one it registers next, so the count survives the copies.
    std::shared_ptr<int> runs;
    void operator()(Window& window, App&)
    {
        ++*runs;
        window.on_next_frame(Ticker { runs });
    }
};

// The loop makes 63 frames, at 0, 16 and so on up to 992 ms. With at least 250 ms between runs,
// the callbacks get their turn at 0, 256, 512 and 768 ms, which gives 4. The sustained rate lasts
// one second from the start, past the last frame, so there every frame runs them.
TEST(FrameCycle, AnInactiveWindowRunsFrameCallbacksAtMostFourTimesASecondUnlessInputKeepsTheRateUp)
{
    for (bool sustained : { false, true }) {
        WindowFixture fx;
        WindowOptions options;
        options.inactive_frame_interval = 250ms;
        auto [handle, root] = fx.open({}, options);
        auto runs = std::make_shared<int>(0);
        fx.in_window(handle, [&](Window& window, App& app) {
            if (sustained)
                window.input_rate()->sustain_until = app.foreground_executor().now() + 1s;
            window.on_next_frame(Ticker { runs });
        });
        int frames = 0;
        for (auto elapsed = 0ms; elapsed < 1000ms; elapsed += 16ms) {
            fx.frame();
            ++frames;
            fx.app.dispatcher->advance_clock(16ms);
        }
        EXPECT_EQ(*runs, sustained ? frames : 4) << "sustained " << sustained;
    }
}

// A deferred element is laid out by whoever defers it.
ElementBox laid_out(ElementBox element, Window& window, App& app)
{
    // Min-content on both axes is enough here, because the deferred blocks have fixed sizes.
    element.measure({ AvailableSpace::min_content(), AvailableSpace::min_content() }, window, app);
    return element;
}

TEST(FrameCycle, DeferredDrawsPaintOverTheTreeByPriorityInDeferralOrder)
{
    WindowFixture fx;
    std::vector<std::string> painted;
    auto marker = [&](std::string name) {
        Block block { sized(5, 5) };
        block.on_paint = [&painted, name](Bounds<Pixels>, Window&, App&) { painted.push_back(name); };
        return ElementBox::make(std::move(block));
    };
    auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
        Block tree { sized(100, 100) };
        tree.on_prepaint = [&](Bounds<Pixels>, Window& window, App& app) {
            // Deferred in the order a, b, c, yet b and c paint before a: the lower priority goes
            // first, and equal ones keep their order.
            for (auto [name, priority] : { std::pair { "a, priority 2", 2 }, { "b, priority 1", 1 }, { "c, priority 1", 1 } })
                window.defer_draw(laid_out(marker(name), window, app), { px(0), px(0) }, std::size_t(priority));
        };
        tree.on_paint = [&](Bounds<Pixels>, Window&, App&) { painted.push_back("tree"); };
        return ElementBox::make(std::move(tree));
    });
    // No fx.frame() is needed before this, since open() has already painted the tree.
    EXPECT_EQ(painted, (std::vector<std::string> { "tree", "b, priority 1", "c, priority 1", "a, priority 2" }));
}

// Defers a chain of `left` more elements, each from the prepaint of the one before.
ElementBox deferring(int left, int* prepainted)
{
    Block block { sized(1, 1) };
    block.on_prepaint = [left, prepainted](Bounds<Pixels>, Window& window, App& app) {
        ++*prepainted;
        // Each block counts itself, then defers one with left - 1. Starting from 10 this gives 11
        // prepaints, the root and ten deferred ones; starting from 11 it needs an eleventh
        // deferred pass, which is beyond the limit.
        if (left > 0)
            window.defer_draw(laid_out(deferring(left - 1, prepainted), window, app), { px(0), px(0) }, 0);
    };
    return ElementBox::make(std::move(block));
}

TEST(FrameCycle, DeferringFromDeferredElementsStopsBeyondTenPasses)
{
    {
        WindowFixture fx;
        int prepainted = 0;
        fx.open([&](Window&, Context<TestView>&) { return deferring(10, &prepainted); });
        EXPECT_EQ(prepainted, 11) << "the root and ten deferred passes";
    }
    // This style runs the test binary anew for the death statement instead of carrying on from a
    // plain fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture is made inside the statement, so it lives only in the child process that dies.
    // The message goes through literally() because it holds parentheses, which a regular
    // expression would read as a group.
    EXPECT_DEATH(
        {
            WindowFixture fx;
            int prepainted = 0;
            fx.open([&](Window&, Context<TestView>&) { return deferring(11, &prepainted); });
        },
        testing::literally("Exceeded maximum (10) deferred depth"));
}

TEST(Tooltips, SitRightOfAndBelowThePointerAndFlipAtTheViewportEdges)
{
    struct Case {
        char const* what;
        Point<Pixels> mouse;
        Point<Pixels> origin;
    };
    Size<Pixels> size { px(50), px(20) };
    Size<Pixels> viewport { px(200), px(100) };
    // Each axis is decided on its own, with one pixel between pointer and tooltip. At x = 180, 181
    // + 50 passes the width of 200, so the tooltip goes left to 180 - 50 - 1 = 129. At x = 149,
    // 150 + 50 is exactly 200 and still fits.
    for (auto const& c : std::initializer_list<Case> {
             { "room on both sides", { px(10), px(10) }, { px(11), px(11) } },
             { "too wide on the right", { px(180), px(10) }, { px(129), px(11) } },
             { "too tall below", { px(10), px(90) }, { px(11), px(69) } },
             { "exactly fitting on the right", { px(149), px(10) }, { px(150), px(11) } },
         })
        EXPECT_EQ(tooltip_origin(c.mouse, size, viewport), c.origin) << c.what;
    // Flipping would give 30 - 250 - 1 = -221, so the left edge is held at 0 and the tooltip runs
    // out on the right.
    EXPECT_EQ(tooltip_origin({ px(30), px(10) }, { px(250), px(20) }, viewport).x, px(0)) << "wider than the viewport";
}

TEST(Tooltips, TheLastRequestWhoseCheckAcceptsItIsShownAtItsPlace)
{
    WindowFixture fx;
    auto tip = fx.view([](Window&, Context<TestView>&) { return ElementBox::make(Block { sized(50, 20) }); });
    std::vector<std::string> asked;
    auto request = [&](std::string name, bool visible, std::uint64_t id) {
        // The name and the answer are copied into the check, as the window calls it after
        // request() has returned.
        auto check = std::make_shared<std::function<bool(Bounds<Pixels> const&, Window&, App&)> const>(
            [&asked, name, visible](Bounds<Pixels> const&, Window&, App&) {
                asked.push_back(name);
                return visible;
            });
        return TooltipRequest { AnyView::of(tip), check, { px(390), px(10) }, id };
    };
    auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
        Block tree { sized(400, 300) };
        tree.on_prepaint = [&](Bounds<Pixels>, Window& window, App&) {
            window.request_tooltip(request("first", true, 1));
            window.request_tooltip(request("second", true, 2));
            window.request_tooltip(request("third", false, 3));
        };
        return ElementBox::make(std::move(tree));
    });
    // Checks run from the last request backwards and stop at the first that accepts: the third
    // refuses, the second accepts, and the first is never asked.
    EXPECT_EQ(asked, (std::vector<std::string> { "third", "second" }));
    auto shown = fx.in_window(handle, [](Window& window, App&) { return window.tooltip_bounds(); });
    ASSERT_TRUE(shown && *shown);
    EXPECT_EQ((*shown)->id, 2u);
    // To the right of the pointer the tooltip would end at 391 + 50 = 441, so it flips to 390 - 50
    // - 1 = 339. Below there is room, which leaves y at 10 + 1 = 11.
    EXPECT_EQ((*shown)->bounds, (Bounds<Pixels> { { px(339), px(11) }, { px(50), px(20) } })) << "flipped left of the pointer";
}

// A root that records a focus id on its dispatch node while `focused` holds, as a focusable
// element does.
Body focusable(FocusHandle const& handle, bool const& focused)
{
    // Both are held by reference, so a test can flip the flag between frames and the next prepaint
    // sees it. The handle and the flag must therefore outlive the window's draws.
    return [&handle, &focused](Window&, Context<TestView>&) {
        Block block { sized(10, 10) };
        block.on_prepaint = [&](Bounds<Pixels>, Window& window, App&) {
            // With nothing recorded the new frame has an empty focus path, which is how a test
            // lets focus go to nothing without a call to window.focus().
            if (!focused)
                return;
            window.next_frame().dispatch.record_focus_id(handle.id());
            window.next_frame().focus = handle.id();
        };
        return ElementBox::make(std::move(block));
    };
}

TEST(FrameCycle, FocusMovingToNothingCallsTheFocusLostListenersThenTheFocusListeners)
{
    WindowFixture fx;
    auto focus = fx.update([](App& app) { return app.new_focus_handle(); });
    bool focused = true;
    auto [handle, root] = fx.open(focusable(focus, focused));
    fx.platform_window().simulate_active_status_change(true);
    fx.frame();

    // The listeners are added after the first focused frame, so the change from no focus to this
    // one is not heard.
    std::vector<std::string> heard;
    auto subscriptions = fx.in_window(handle, [&](Window& window, App&) {
        return std::pair {
            window.on_focus_lost([&](Window&, App&) {
                heard.push_back("lost");
                return true;
            }),
            window.on_focus_change([&](FocusPathChange const& change, Window&, App&) {
                heard.push_back(fmt::format("changed {} to {}", change.previous_focus_path.size(), change.current_focus_path.size()));
                return true;
            }),
        };
    });
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    EXPECT_TRUE(heard.empty()) << "an unchanged focus path calls nobody";

    focused = false;
    // The path had one entry, the root's focus id, and has none in this frame, hence the change
    // from 1 to 0 below.
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    EXPECT_EQ(heard, (std::vector<std::string> { "lost", "changed 1 to 0" }));
}

TEST(FrameCycle, AFocusListenerThatMovesFocusDrawsOnceMore)
{
    WindowFixture fx;
    auto focus = fx.update([](App& app) { return app.new_focus_handle(); });
    bool focused = false;
    auto [handle, root] = fx.open(focusable(focus, focused));
    fx.platform_window().simulate_active_status_change(true);
    fx.frame();
    auto subscription = fx.in_window(handle, [&](Window& window, App&) {
        return window.on_focus_change([&](FocusPathChange const&, Window& window, App& app) {
            // Moves focus while the frame is still telling its listeners. The request checked
            // below has to come from here, as no entity is notified after that frame.
            window.focus(focus, app);
            return false;
        });
    });
    focused = true;
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    auto renders = fx.renders(root);
    EXPECT_TRUE(fx.platform_window().frame_requested());
    fx.frame();
    EXPECT_EQ(fx.renders(root), renders + 1);
}

TEST(FrameCycle, FrameDurationsAreFormattedInTheirLargestWholeUnit)
{
    struct Case {
        std::chrono::nanoseconds elapsed;
        char const* text;
    };
    // The unit is the largest in which the value is at least 1: 250,000 ns is under a millisecond
    // and so prints as 250µs. Fractions keep every digit they need, as in 1.000000001s, and drop
    // trailing zeros, as in 16.5ms. Zero reaches no larger unit and stays in ns.
    for (auto const& c : std::initializer_list<Case> {
             { 16'500'000ns, "16.5ms" },
             { 1'000'000'001ns, "1.000000001s" },
             { 250'000ns, "250µs" },
             { 999ns, "999ns" },
             { 1'234'567ns, "1.234567ms" },
             { 0ns, "0ns" },
         })
        EXPECT_EQ(format_frame_duration(c.elapsed), c.text);
}

}
}
