// A real client (the desktop's own accessibility library, through pyatspi) reads the demo form on
// X11, with the real bus launcher and registry of a session bus of the test's own.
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
        // The window manager also keeps a client on the server, which would reset without one.
        ASSERT_TRUE(display->start_window_manager());
        auto client = Process::start({ "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py",
                                         test_program("a11y_demo"), std::to_string(scale) },
            display->name(), true);
        ASSERT_TRUE(client);
        auto said = client->read_all(180s);
        auto status = client->wait(30s);
        EXPECT_EQ(status, 0) << "at scale " << scale << ":\n"
                             << said;
    }
}

}
