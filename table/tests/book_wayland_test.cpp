#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/tests/wayland_harness.h"
#include "table/tests/table_program.h"

// `ulvo-table FILE` as a client of weston, which offers no input method to it: keys typed there
// reach the cells. Weston runs nested in a private X server, whose keyboard xdotool drives (its
// headless backend has no seat).
namespace ulvo_table {
namespace {

using namespace program;
using ivra::platform::testing::NestedCompositor;

// Kiosk-shell gives the window the whole 800 x 600 output at the screen's origin, so its drawn
// Close button stands at a known place: the title bar's right end.
constexpr int CLOSE_X = 779;
constexpr int CLOSE_Y = 19;
// The close question's Cancel and its dark Save button, the dialog centred in that window.
constexpr int CANCEL_X = 387;
constexpr int SAVE_X = 565;
constexpr int BUTTONS_Y = 334;

// From A1 the arrows walk to B3, where digits go in as typed text and Return enters them; Ctrl+S
// saves, and the saved file holds them. A further edit, then a click on the window's own drawn
// Close asks about the unsaved tab; Cancel keeps the window, the tab and its edit, which the next
// Ctrl+S writes.
TEST(DocumentWindowOnWayland, TypedDigitsLandInTheCell)
{
    Scratch scratch;
    auto nested = NestedCompositor::start("us", "kiosk-shell.so");
    ASSERT_TRUE(nested);
    auto book = packaged(scratch, GRID, "grid.ods");
    auto before = cells(book);
    // No X display: the program can only be a Wayland client. Its protocol log shows when the
    // compositor has given it the keyboard.
    auto environment = nested->compositor->environment();
    environment.insert(environment.end(), { "DISPLAY", "WAYLAND_DEBUG=client" });
    App app(scratch, "", book, PROGRAM, environment);
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();
    // The X server gives its keyboard to the window under the pointer: weston's output.
    auto display = nested->x_server->name();
    ASSERT_TRUE(xdotool(display, { "mousemove", "--sync", "400", "300" }));
    std::regex const entered(R"(wl_keyboard@\d+\.enter\()");
    ASSERT_TRUE(eventually([&] { return std::regex_search(app.err(), entered); }, 30s)) << app.log();

    ASSERT_TRUE(xdotool(display, { "key", "--delay", "30", "Down", "Down", "Right" }));
    ASSERT_TRUE(xdotool(display, { "type", "--delay", "30", "42" }));
    ASSERT_TRUE(xdotool(display, { "key", "--delay", "30", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B3\t42" }));

    ASSERT_TRUE(xdotool(display, { "type", "--delay", "30", "77" }));
    ASSERT_TRUE(xdotool(display, { "key", "Return" }));
    ASSERT_TRUE(xdotool(display, { "mousemove", "--sync", std::to_string(CLOSE_X), std::to_string(CLOSE_Y) }));
    ASSERT_TRUE(xdotool(display, { "click", "1" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: closing tab 0 asked, then Window") != std::string::npos; }, 30s)) << app.log();
    EXPECT_NE(app.log().find("window controls: Close"), std::string::npos) << "the drawn button took the click";
    // The question is drawn a frame after it is asked for: its Cancel is clicked once the screen
    // shows its Save button where the grid's white cells were.
    ASSERT_TRUE(eventually([&] {
        auto shot = nested->x_server->screenshot();
        if (!shot)
            return false;
        auto pixel = shot->pixel(SAVE_X, BUTTONS_Y);
        return (pixel >> 16 & 0xff) < 80 && (pixel >> 8 & 0xff) < 80 && (pixel & 0xff) < 80;
    },
        30s))
        << "the question shows";
    ASSERT_TRUE(xdotool(display, { "mousemove", "--sync", std::to_string(CANCEL_X), std::to_string(BUTTONS_Y) }));
    ASSERT_TRUE(xdotool(display, { "click", "1" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: the quit stopped") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(app.wait(0ms), std::nullopt) << "the window stays";
    EXPECT_EQ(cells(book), with(before, { "B3\t42" })) << "nothing was written";
    ASSERT_TRUE(xdotool(display, { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 2); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B3\t42", "B4\t77" })) << "the edit stayed in the tab";
}

}
}
