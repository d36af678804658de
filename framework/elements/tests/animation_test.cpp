// The animation element on the headless dispatcher's manual clock: the progress each frame hands
// its animator, and the frames it asks for.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/elements/animation.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using elements::animation::Animation;
using elements::animation::AnimationChain;
using elements::animation::with_animation;
using testing::Block;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

using Body = std::function<ElementBox(Window&, Context<TestView>&)>;

// What the animator received in one frame.
struct Seen {
    // Position in the chain, counted from 0.
    std::size_t index;
    // Progress after easing: halfway through a squared animation this is 0.25.
    float eased;
};

// Squares the progress, so a test tells eased values from raw ones.
Animation squared(platform::Duration duration)
{
    return Animation(duration).with_easing([](float t) { return t * t; });
}

// An element under `name` that records what its animator receives.
ElementBox animated(std::string const& name, AnimationChain chain, std::shared_ptr<std::vector<Seen>> seen)
{
    return ElementBox::make(with_animation(Block { sized(10, 10) }, ElementId::name(SharedString(name)), std::move(chain),
        [seen](Block block, std::size_t index, float eased) {
            seen->push_back({ index, eased });
            // The block goes back unchanged, so the animator only records and does not affect the
            // layout.
            return block;
        }));
}

// A window whose root shows one animation; frames are drawn by moving the clock and delivering a
// display frame.
struct Animated {
    // Declared first and so destroyed last, after the root entity and the window handle below.
    WindowFixture fx;
    // Shared, because each animator built by the view holds its own reference.
    std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();
    // Cleared to draw the view without its animation.
    bool shown = true;
    std::optional<Entity<TestView>> root;
    std::optional<AnyWindowHandle> handle;

    explicit Animated(AnimationChain chain, bool reduce_motion = false)
    {
        // Set before the window opens, so that the first layout already runs under it.
        if (reduce_motion)
            fx.update([](App& app) { app.set_reduce_motion(true); });
        // The view's builder keeps this pointer, so an Animated must stay where it was
        // constructed.
        auto opened = fx.open([this, chain](Window&, Context<TestView>&) {
            if (!shown)
                return ElementBox::make(Block { sized(10, 10) });
            return animated("motion", chain, seen);
        });
        handle = opened.first.any();
        root = opened.second;
        fx.frame();
    }

    platform::headless::HeadlessWindow& platform() { return fx.platform_window(); }
    // Moves on by a step, not to an absolute time: 100 ms and then 150 ms make 250 ms. Nothing
    // notifies the view here, so it redraws only if the animation asked for it.
    void at(platform::Duration later)
    {
        fx.app.dispatcher->advance_clock(later);
        fx.frame();
    }
    // Draws again for a reason of the view's own.
    void redraw(platform::Duration later = 0ms)
    {
        fx.app.dispatcher->advance_clock(later);
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        fx.frame();
    }
    // Sees display-frame callbacks only; an animation with a frame rate waits on a timer and reads
    // as false here.
    bool wants_frame()
    {
        return fx.in_window(*handle, [](Window& window, App&) { return window.has_next_frame_callbacks(); }).value();
    }
    // Needs at least one recorded frame, as back() on an empty vector is undefined.
    Seen last() const { return seen->back(); }
};

TEST(Animation, AOneShotHandsEasedProgressThenRestsAtItsEnd)
{
    Animated a(AnimationChain(squared(200ms)));
    ASSERT_FALSE(a.seen->empty());
    EXPECT_EQ(a.last().eased, 0.0f);

    auto frames = a.seen->size();
    a.at(100ms);
    ASSERT_EQ(a.seen->size(), frames + 1) << "the animation frame redrew the view";
    // 100 of 200 ms is 0.5, squared 0.25.
    EXPECT_FLOAT_EQ(a.last().eased, 0.25f);

    // 250 ms in all, past the length of 200, so the progress is held at 1.
    a.at(150ms);
    ASSERT_EQ(a.seen->size(), frames + 2);
    EXPECT_EQ(a.last().eased, 1.0f);
    // Counted after the finishing frame, so that any later request shows up as a difference.
    auto requests = a.platform().frame_request_count();
    EXPECT_FALSE(a.wants_frame()) << "a finished animation asks for no frame";
    a.at(16ms);
    EXPECT_EQ(a.seen->size(), frames + 2);
    EXPECT_EQ(a.platform().frame_request_count(), requests);

    a.redraw(1s);
    ASSERT_EQ(a.seen->size(), frames + 3);
    EXPECT_EQ(a.last().eased, 1.0f) << "later frames keep the end";
}

TEST(Animation, AChainHandsEachEndBeforeTheNextBeginsFromTheHandOver)
{
    Animated a(AnimationChain(squared(100ms), { squared(200ms) }));
    // 50 ms past the end of the first animation, yet this frame still gets index 0 at its end: no
    // animation's final value is skipped.
    a.at(150ms);
    EXPECT_EQ(a.last().index, 0u);
    EXPECT_EQ(a.last().eased, 1.0f);
    EXPECT_TRUE(a.wants_frame()) << "the second animation is still to run";

    a.at(100ms);
    EXPECT_EQ(a.last().index, 1u);
    // The second one began at 150 ms, so 100 of 200 ms squared is 0.25. Had it begun at the first
    // one's nominal end, 150 of 200 ms would give 0.5625.
    EXPECT_FLOAT_EQ(a.last().eased, 0.25f) << "measured from the hand-over 100 ms ago";
    a.at(150ms);
    EXPECT_EQ(a.last().index, 1u);
    EXPECT_EQ(a.last().eased, 1.0f);
    EXPECT_FALSE(a.wants_frame());
}

TEST(Animation, ARepeatingOneWrapsAroundAndNeverStopsAsking)
{
    Animated a(AnimationChain(squared(1s).repeat()));
    a.at(2250ms);
    // 2250 ms leaves 250 ms in the third round: 0.25 squared is 0.0625.
    EXPECT_FLOAT_EQ(a.last().eased, 0.0625f);
    EXPECT_TRUE(a.wants_frame());
    a.at(500ms);
    // 2750 ms in all, so 0.75 squared.
    EXPECT_FLOAT_EQ(a.last().eased, 0.5625f);
    EXPECT_TRUE(a.wants_frame());
}

// Animations that rest at once, whatever time passes: reduced motion, and animations of no length,
// which would otherwise divide by zero.
TEST(Animation, RestsAtOnceUnderReducedMotionAndWithoutLength)
{
    struct Case {
        char const* name;
        AnimationChain chain;
        bool reduce_motion;
        std::size_t index;
        float eased;
    };
    // A chain under reduced motion rests on its last entry, a one-shot at progress 1 and a
    // repeating one at 0. The easing that adds 0.5 tells these apart, 0.5 against 1.5, and shows
    // that easing applies at rest too.
    Case cases[] = {
        { "reduced one-shot chain", AnimationChain(squared(1s), { squared(1s), Animation(1s) }), true, 2, 1.0f },
        { "reduced repeating chain", AnimationChain(squared(1s), { Animation(1s).repeat().with_easing([](float t) { return t + 0.5f; }) }), true, 1,
            0.5f },
        { "one-shot of no length", AnimationChain(squared(0ms)), false, 0, 1.0f },
        { "repeating of no length", AnimationChain(Animation(0ms).repeat()), false, 0, 0.0f },
    };
    for (auto& c : cases) {
        Animated a(c.chain, c.reduce_motion);
        // Three looks spread over 600 ms would catch a one-second animation that was in fact
        // running.
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_FALSE(a.seen->empty()) << c.name;
            EXPECT_EQ(a.last().index, c.index) << c.name;
            EXPECT_EQ(a.last().eased, c.eased) << c.name;
            // NaN would fail the comparison above as well; this check names the cause.
            EXPECT_FALSE(std::isnan(a.last().eased)) << c.name;
            EXPECT_FALSE(a.wants_frame()) << c.name;
            a.redraw(300ms);
        }
    }
}

TEST(Animation, PhaseLockedElementsShowOnePhaseWheneverTheyFirstLaidOut)
{
    WindowFixture fx;
    auto early = std::make_shared<std::vector<Seen>>();
    auto late = std::make_shared<std::vector<Seen>>();
    // Captured by reference and read at each render, so setting it adds the second element at the
    // next draw.
    bool both = false;
    auto locked = AnimationChain(Animation(400ms).repeat().with_phase_lock());
    auto [handle, root] = fx.open([&](Window&, Context<TestView>&) {
        std::vector<ElementBox> children;
        children.push_back(animated("early", locked, early));
        if (both)
            children.push_back(animated("late", locked, late));
        return ElementBox::make(Block { .style = testing::row(), .children = std::move(children) });
    });
    fx.app.dispatcher->advance_clock(100ms);
    fx.frame();
    EXPECT_FLOAT_EQ(early->back().eased, 0.25f) << "counted from the App's start, not the first layout";
    fx.app.dispatcher->advance_clock(230ms);
    both = true;
    fx.update([&](App& app) { app.notify(root.entity_id()); });
    fx.frame();
    ASSERT_EQ(late->size(), 1u);
    // The late element's first layout comes at 100 + 230 = 330 ms and shows 0.825 at once, where
    // an unlocked one would start from 0.
    EXPECT_FLOAT_EQ(late->back().eased, early->back().eased);
    EXPECT_FLOAT_EQ(early->back().eased, 330.0f / 400.0f);
}

TEST(Animation, AFrameRateKeepsOneTimerWaitingAndNotifiesOnceWhenItFires)
{
    Animated a(AnimationChain(Animation(10s).with_frame_rate(30).repeat()));
    auto& dispatcher = *a.fx.app.dispatcher;
    // Lets the spawned task run up to its wait, so that its timer is counted below.
    dispatcher.run_until_parked();
    EXPECT_FALSE(a.wants_frame()) << "a capped animation asks for no animation frames";
    ASSERT_EQ(dispatcher.pending_timer_count(), 1u);
    auto seen = a.seen->size();
    // Three redraws take 15 ms, well inside the 33.3 ms that 30 frames a second allow, so the
    // first timer is still waiting afterwards.
    for (int i = 0; i < 3; ++i) {
        a.redraw(5ms);
        dispatcher.run_until_parked();
    }
    EXPECT_EQ(a.seen->size(), seen + 3) << "the view redrew for its own reasons";
    EXPECT_EQ(dispatcher.pending_timer_count(), 1u) << "still the one timer";

    auto renders = a.fx.renders(*a.root);
    // 15 + 20 = 35 ms, just past the 33.3 ms interval.
    dispatcher.advance_clock(20ms);
    dispatcher.run_until_parked();
    // Firing only notifies the view; the next timer has to wait for a frame to be drawn.
    EXPECT_EQ(dispatcher.pending_timer_count(), 0u);
    a.fx.frame();
    EXPECT_EQ(a.fx.renders(*a.root), renders + 1) << "the timer woke the view";
    // A second display frame without a new notification must not draw the view again.
    a.fx.frame();
    EXPECT_EQ(a.fx.renders(*a.root), renders + 1) << "one notification, one draw";
    dispatcher.run_until_parked();
    EXPECT_EQ(dispatcher.pending_timer_count(), 1u) << "the new frame started the next timer";
}

TEST(Animation, AnElementMissingForAFrameStartsOver)
{
    Animated a(AnimationChain(squared(200ms)));
    a.at(100ms);
    EXPECT_FLOAT_EQ(a.last().eased, 0.25f);
    a.shown = false;
    a.redraw(50ms);
    a.shown = true;
    a.redraw(50ms);
    // 200 ms have passed since the first frame, so an animation that had kept its start would show
    // 1 here.
    EXPECT_EQ(a.last().eased, 0.0f) << "a fresh start at the frame it came back";
    a.at(100ms);
    // Counted from the return: 100 of 200 ms, squared.
    EXPECT_FLOAT_EQ(a.last().eased, 0.25f);
}

}
}
