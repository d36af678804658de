// The gallery's chrome page on a private X server, as a person sees it: the band around the frame
// shows none of the window's background, the title bar and the update strip their own colours,
// and the strip's progress ends where 42.6 % of its width does.
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 360;
// The band the frame leaves around the window at a 16 px rem.
constexpr int BAND = 10;

TEST(ChromeGalleryX11, TheFrameStripAndProgressShowWhereTheyBelong)
{
    auto display = PrivateDisplay::start(1280, 800);
    ASSERT_TRUE(display) << "no private X server";
    auto gallery = Process::start({ test_program("component_gallery"), "chrome", "light" }, display->name(), true);
    ASSERT_TRUE(gallery);
    auto ready = gallery->wait_for("ready ", FIRST_FRAME_PATIENCE);
    ASSERT_TRUE(ready) << "the gallery never drew";
    gallery->write_line("colours");
    auto colours = gallery->wait_for("colours ");
    ASSERT_TRUE(colours);
    unsigned bg = 0, surface = 0, fg = 0, border = 0;
    ASSERT_EQ(std::sscanf(colours->c_str(), "colours bg=%x surface=%x fg=%x border=%x", &bg, &surface, &fg, &border), 4);
    ASSERT_NE(fg, border) << "the fill and the track tell apart";
    gallery->write_line("sync");
    ASSERT_TRUE(gallery->wait_for("sync"));
    auto shot = display->screenshot();
    ASSERT_TRUE(shot);
    auto info = window_info(*display, ready->substr(6));
    ASSERT_TRUE(info && info->width == WIDTH && info->height == HEIGHT);
    auto at = [&](int x, int y) { return shot->pixel(info->x + x, info->y + y); };

    EXPECT_NE(at(BAND / 2, HEIGHT / 2), bg) << "the band is no part of the frame";
    EXPECT_NE(at(WIDTH / 2, BAND / 2), bg);
    // The title bar's empty leading side, under the top band.
    EXPECT_EQ(at(BAND + 40, BAND + 19), bg) << "the title bar";

    // Down the strip's empty middle: the strip's surface, then the progress along its bottom edge.
    int const inner_left = BAND + 1, inner_width = WIDTH - 2 * BAND - 2;
    std::optional<int> strip, edge;
    for (int y = BAND + 40; y < HEIGHT / 2 && !edge; ++y) {
        if (!strip && at(300, y) == surface)
            strip = y;
        else if (strip && at(inner_left + 20, y) == fg)
            edge = y;
    }
    ASSERT_TRUE(strip) << "the update strip shows its surface";
    ASSERT_TRUE(edge) << "the progress shows along the strip's foot";
    EXPECT_EQ(at(inner_left + inner_width - 20, *edge), border) << "the rest of the track";
    int end = inner_left + 20;
    while (end < inner_left + inner_width && at(end, *edge) == fg)
        ++end;
    EXPECT_NEAR(end - inner_left, 0.426 * inner_width, 3) << "the fill ends at 42.6 %";
}

}
