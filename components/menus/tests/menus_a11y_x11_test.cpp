// A real client (the desktop's own accessibility library, through pyatspi) reads the gallery's
// menus page on X11: the menu bar, its menus and their rows, and both tab strips with their tabs.
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

TEST(MenusAccessibilityX11, AClientSeesTheBarItsMenusAndTheTabStrips)
{
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display) << "no private X server";
    ASSERT_TRUE(display->start_window_manager());
    auto client = Process::start({ "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py", "gallery",
                                     test_program("component_gallery"), "menus" },
        display->name(), true);
    ASSERT_TRUE(client);
    // The client bounds each of its own waits; this only ends a client that hangs outright.
    auto said = client->read_all(280s);
    EXPECT_EQ(client->wait(60s), 0) << said;
}

}
