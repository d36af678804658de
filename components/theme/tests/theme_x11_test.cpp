/*
 * Runs the theme demo as a separate process on a private X display and compares the pixels of its
 * window with the palettes. open_demo starts both and waits for the line that carries the window
 * id. The test then writes a command, waits for the demo to report the fade's end, and lets
 * expect_palette poll screenshots until the probed pixels match or time runs out.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/theme/palette.h"
#include "framework/platform/tests/x11_harness.h"

namespace {

using namespace ivra::platform::testing;
using namespace ulvo_ivra_component::theme;

// The 8-bit sRGB a colour of the palette is drawn with.
std::uint32_t srgb(ivra::Hsla color)
{
    auto c = color.to_rgba();
    // Clamping comes before rounding because a channel above 255 would spill into its neighbour
    // when packed. For example 1, 0.5, 0 packs to 0xFF8000.
    auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Coordinates count from the window's corner; the window's place on the screen is added when a
// pixel is read.
struct Probe {
    std::string what;
    int x;
    int y;
    std::uint32_t rgb;
};

// Where the demo puts each colour: the background in a corner, the swatch row along the top (40 px
// squares from x 20 in its order), the panel's surface and its border.
std::vector<Probe> probes(Palette const& p)
{
    std::vector<Probe> out { { "bg", 5, 5, srgb(p.bg) }, { "panel surface", 400, 240, srgb(p.surface) }, { "panel border", 20, 180, srgb(p.border) } };
    // The position in this list decides the x that is probed, so the order has to follow the
    // demo's row. Each probe takes the middle of its square: x 40 for the first, 440 for the last.
    char const* swatches[] = { "surface", "sunken", "border", "border_strong", "fg", "fg_muted", "fg_subtle", "accent", "focus", "danger", "success" };
    for (int i = 0; i < 11; ++i)
        out.push_back({ std::string("swatch ") + swatches[i], 20 + 40 * i + 20, 40, srgb(p.color(swatches[i])) });
    return out;
}

// Members are destroyed in reverse order, so the process goes before the display it draws on. A
// null app means the demo did not start.
struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    std::string window_id;
};

Session open_demo()
{
    Session session;
    session.display = PrivateDisplay::start(640, 480);
    if (!session.display)
        return session;
    session.app = Process::start({ test_program("theme_demo") }, session.display->name(), true);
    auto ready = session.app ? session.app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    // "ready " is six characters long, and the window id follows it.
    if (ready)
        session.window_id = ready->substr(6);
    else
        session.app.reset();
    return session;
}

// The screen once every probe shows its colour exactly, else the last screenshot taken.
std::optional<Image> screen_showing(Session const& session, WindowInfo const& at, std::vector<Probe> const& probes)
{
    std::optional<Image> shot;
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    do {
        // At least one screenshot is tried, even if the deadline has passed.
        shot = session.display->screenshot();
        if (shot && std::ranges::all_of(probes, [&](Probe const& p) { return shot->pixel(at.x + p.x, at.y + p.y) == p.rgb; }))
            return shot;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return shot;
}

void expect_palette(Session const& session, Palette const& palette, std::string const& when)
{
    auto at = window_info(*session.display, session.window_id);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(at);
    auto all = probes(palette);
    auto shot = screen_showing(session, *at, all);
    ASSERT_TRUE(shot) << when;
    // After a timeout this names each probe that still differs, instead of one failure for the
    // whole screen.
    for (auto const& p : all)
        EXPECT_EQ(shot->pixel(at->x + p.x, at->y + p.y), p.rgb) << when << ": " << p.what << std::hex << " wants " << p.rgb;
    // The line of text and each row of chord labels put ink on the surface.
    for (int y : { 129, 167, 201, 235 }) {
        int inked = 0;
        for (int x = 40; x < 400; ++x)
            inked += shot->pixel(at->x + x, at->y + y) != srgb(palette.surface) ? 1 : 0;
        EXPECT_GT(inked, 3) << when << ": nothing drawn along y " << y;
    }
}

}

TEST(ThemeX11, ShowsEachPalettesExactColoursInLightInDarkAfterTheFadeAndInHighContrast)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app) << "the demo never drew";
    expect_palette(session, palette::light(false), "light");

    session.app->write_line("dark");
    ASSERT_TRUE(session.app->wait_for("faded Dark"));
    expect_palette(session, palette::dark(false), "dark");

    // The contrast command keeps the mode, so the demo reports Dark again, and the flag stays on
    // for the light palette below.
    session.app->write_line("contrast");
    ASSERT_TRUE(session.app->wait_for("faded Dark"));
    expect_palette(session, palette::dark(true), "dark, high contrast");

    session.app->write_line("light");
    ASSERT_TRUE(session.app->wait_for("faded Light"));
    expect_palette(session, palette::light(true), "light, high contrast");

    session.app->write_line("quit");
    EXPECT_EQ(session.app->wait(), 0);
}
