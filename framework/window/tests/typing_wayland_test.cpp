// Keys typed into the typing demo's focused input on weston, which offers no input method to our
// client: weston nested in a private X server, whose keyboard xdotool drives (weston's headless
// backend has no seat).
#include <gtest/gtest.h>

#include "framework/platform/tests/wayland_harness.h"
#include "framework/window/tests/typing_session.h"

namespace ivra::testing {
namespace {

using platform::testing::FIRST_FRAME_PATIENCE;
using platform::testing::NestedCompositor;
using platform::testing::test_program;

TEST(TypingWayland, ALettersTextReachesTheFocusedInputOnceAndABoundKeyRunsItsActionWithoutIt)
{
    auto nested = NestedCompositor::start();
    ASSERT_TRUE(nested);
    // No X display: the demo can only be a Wayland client.
    auto demo = nested->compositor->start_client({ test_program("typing_demo") }, true);
    ASSERT_TRUE(demo);
    ASSERT_EQ(demo->wait_for("ready ", FIRST_FRAME_PATIENCE), "ready wayland");
    // The X server gives its keyboard to the window under the pointer: weston's output.
    nested->xdotool({ "mousemove", "--sync", "400", "300" });
    ASSERT_TRUE(becomes_active(*demo));
    type_letters_and_a_bound_key(*demo, [&](std::string const& key) { nested->xdotool({ "key", key }); });
}

}
}
