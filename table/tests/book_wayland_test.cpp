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

// From A1 the arrows walk to B3, where digits go in as typed text and Return enters them; Ctrl+S
// saves, and the saved file holds them.
TEST(DocumentWindowOnWayland, TypedDigitsLandInTheCell)
{
    Scratch scratch;
    auto nested = NestedCompositor::start();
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
}

}
}
