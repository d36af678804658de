// A real client (the desktop's own accessibility library, through pyatspi) reads the demo form on
// X11 and drives it, with the real bus launcher and registry on a session bus of the test's own.
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

TEST(AccessibilityX11, AClientReadsTheFormAndDrivesIt)
{
    for (int scale : { 1, 2 }) {
        auto display = PrivateDisplay::start(1200, 1000);
        ASSERT_TRUE(display) << "no private X server";
        // The window manager gives the window the keyboard, and keeps a client on the server, which
        // would reset without one.
        ASSERT_TRUE(display->start_window_manager());
        auto client = Process::start({ "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py", "demo",
                                         test_program("a11y_demo"), std::to_string(scale) },
            display->name(), true);
        ASSERT_TRUE(client);
        // The client bounds each of its own waits; this only ends a client that hangs outright.
        auto said = client->read_all(280s);
        auto status = client->wait(60s);
        EXPECT_EQ(status, 0) << "at scale " << scale << ":\n"
                             << said;
    }
}

}
