// An animated GIF of one frame per second in an image element on a real X server: the window draws
// about once a second, when a frame ends, and the program stays nearly idle in between.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

namespace {

// Processor time the kernel has counted for the process, user and system, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long used = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15)
            used += std::stol(field);
    return used;
}

TEST(ImgX11, AOneFramePerSecondGifDrawsOnceASecondAndStaysNearlyIdle)
{
    base::testing::TempDir dir;
    auto gif = dir / "slow.gif";
    // Four 64 × 64 frames of a second each (GIF delays are in hundredths), looping.
    auto make = fmt::format("convert -delay 100 -size 64x64 xc:red xc:lime xc:blue xc:yellow -loop 0 '{}'", gif.string());
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    auto display = PrivateDisplay::start(800, 600);
    ASSERT_TRUE(display) << "no private X server";
    // A window manager hands the window the focus, so it counts as active and animates.
    ASSERT_TRUE(display->start_window_manager());
    auto app = Process::start({ test_program("gif_demo"), gif.string() }, display->name(), true);
    ASSERT_TRUE(app);
    // The window reports being drawn and being active in either order.
    bool ready = false, active = false;
    auto deadline = std::chrono::steady_clock::now() + FIRST_FRAME_PATIENCE;
    while (!(ready && active) && std::chrono::steady_clock::now() < deadline) {
        auto line = app->read_line(1s);
        if (!line)
            std::this_thread::sleep_for(50ms);
        ready = ready || (line && line->rfind("ready ", 0) == 0);
        active = active || line == "active yes";
    }
    ASSERT_TRUE(ready) << "the window never drew";
    ASSERT_TRUE(active) << "the window never became active";
    // Past start-up: the decode and the first draws are not the steady state.
    ASSERT_TRUE(app->wait_for("render ", 5s));

    constexpr auto span = 8s;
    auto ticks_before = cpu_ticks(app->pid());
    auto start = std::chrono::steady_clock::now();
    int renders = 0;
    while (std::chrono::steady_clock::now() - start < span) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(span - (std::chrono::steady_clock::now() - start));
        auto line = app->read_line(std::max(left, 1ms));
        if (line && line->rfind("render ", 0) == 0)
            ++renders;
        EXPECT_NE(line.value_or(""), "active no") << "the window lost the focus; the count below means nothing";
    }
    double seconds = double(cpu_ticks(app->pid()) - ticks_before) / double(sysconf(_SC_CLK_TCK));
    EXPECT_GE(renders, 6) << "draws in 8 s of a 1 frame per second GIF";
    EXPECT_LE(renders, 10) << "draws in 8 s of a 1 frame per second GIF; one per display frame would be about 480";
    EXPECT_LT(seconds, 0.02 * 8) << "seconds of processor time in 8 s (2% of a core)";
}

}
