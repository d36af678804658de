#include <algorithm>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/wayland_harness.h"

// The demo on a headless sway, which offers what weston 10 does not: decorations negotiated
// through xdg-decoration and text input through text-input-v3.
using namespace ivra;
using namespace ivra::platform::testing;

namespace {

int count(std::vector<ProtocolLine> const& lines, std::regex const& pattern)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return std::regex_search(line.text, pattern); }));
}

TEST(WaylandOnSway, AsksForDecorationsAndReportsWhatTheCompositorChose)
{
    auto compositor = PrivateCompositor::start_sway();
    ASSERT_TRUE(compositor) << "sway does not start";
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    // The window asks to draw its own frame; sway draws every window's frame itself.
    auto demo = start_demo(*compositor, "", { "--client-decorations" }, log);
    ASSERT_TRUE(demo);
    std::regex const chosen(R"(^zxdg_toplevel_decoration_v1@\d+\.configure\(2\))");
    for (int attempt = 0; attempt < 100 && count(read_protocol_log(log), chosen) == 0; ++attempt)
        std::this_thread::sleep_for(50ms);
    demo->write_line("decorated");
    EXPECT_EQ(demo->wait_for("decorated "), "decorated server");
    auto lines = read_protocol_log(log);
    EXPECT_EQ(count(lines, std::regex(R"(^-> zxdg_toplevel_decoration_v1@\d+\.set_mode\(1\))")), 1) << "client-side asked for";
    EXPECT_EQ(count(lines, chosen), 1) << "server-side answered";

    // The seat's text input is taken; with no input method running, sway never turns it on for
    // the window, which goes on taking text from keys.
    EXPECT_EQ(count(lines, std::regex(R"(^-> zwp_text_input_manager_v3@\d+\.get_text_input\(new id zwp_text_input_v3@\d+, wl_seat@\d+\))")), 1);
    EXPECT_EQ(count(lines, std::regex(R"(^-> zwp_text_input_v3@\d+\.enable\(\))")), 0);
}

}
