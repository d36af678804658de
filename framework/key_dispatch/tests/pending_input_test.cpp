/*
 * Drives the wait for a second keystroke with a dispatcher whose clock moves only when told to, so
 * no real time passes. A first keystroke leaves a pending list, a timer task is stored beside it,
 * and the callback flushes that list through the tree. The first half lets the timer run out, the
 * second drops the task early.
 */
#include <gtest/gtest.h>

#include "framework/key_dispatch/dispatch_tree.h"
#include "framework/key_dispatch/pending_input.h"
#include "framework/platform/headless_dispatcher.h"

using namespace std::chrono_literals;

namespace ivra {
namespace {

struct Kill : UnitAction<Kill> {
    static constexpr std::string_view NAME = "editor::Kill";
};
struct Chord : UnitAction<Chord> {
    static constexpr std::string_view NAME = "editor::Chord";
};

TEST(PendingInput, ATwoKeystrokeBindingWaitsOneSecondThenReplays)
{
    auto dispatcher = std::make_shared<platform::HeadlessDispatcher>(2);
    auto scheduler = std::make_shared<PlatformScheduler>(dispatcher);
    ForegroundExecutor foreground { scheduler };

    auto keymap = std::make_shared<KeymapCell>();
    keymap->write()->add_bindings({ KeyBinding::make("secondary-k", Kill {}), KeyBinding::make("secondary-k secondary-s", Chord {}) });
    DispatchTree tree(keymap);
    auto path = tree.dispatch_path(tree.push_node());

    auto outcome = tree.match_keystroke(Keystroke::parse("ctrl-k").value(), {}, path);
    ASSERT_EQ(outcome.pending.size(), 1u);
    PendingInput pending { outcome.pending, std::nullopt, std::nullopt };
    std::vector<ReplayedKeystroke> replayed;
    // The callback reads the pending keystrokes when the timer fires, not when the wait begins.
    pending.timer = wait_for_rest_of_binding(foreground, [&] { replayed = tree.flush_all_pending(pending.keystrokes, path); });

    // Lets the task reach its timer first, so that the wait is measured from before the clock
    // moves.
    dispatcher->run_until_parked();
    dispatcher->advance_clock(999ms);
    dispatcher->run_until_parked();
    EXPECT_TRUE(replayed.empty()) << "still waiting for the second keystroke";
    // 999 ms plus this 1 ms makes exactly the one-second timeout.
    dispatcher->advance_clock(1ms);
    dispatcher->run_until_parked();
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].keystroke, Keystroke::parse("ctrl-k").value());
    ASSERT_EQ(replayed[0].bindings.size(), 1u);
    EXPECT_EQ(replayed[0].bindings[0].action().name(), "editor::Kill");

    // A keystroke that arrives in time drops the wait.
    replayed.clear();
    pending.timer = wait_for_rest_of_binding(foreground, [&] { replayed = tree.flush_all_pending(pending.keystrokes, path); });
    dispatcher->run_until_parked();
    // Destroying the task cancels it, so moving two seconds on calls nothing back.
    pending.timer.reset();
    dispatcher->advance_clock(2s);
    dispatcher->run_until_parked();
    EXPECT_TRUE(replayed.empty());
}

}
}
