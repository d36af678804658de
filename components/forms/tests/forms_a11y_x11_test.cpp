// A real accessibility client (pyatspi, with the real bus launcher and registry on a session bus
// of the test's own) reads the roles, states, names and values of the form controls on X11.
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

TEST(FormsAccessibilityX11, AClientReadsEachControlsRoleStateAndName)
{
    auto display = PrivateDisplay::start(1200, 1000);
    ASSERT_TRUE(display) << "no private X server";
    ASSERT_TRUE(display->start_window_manager());
    auto client = Process::start({ "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py", "gallery",
                                     test_program("component_gallery"), "forms" },
        display->name(), true);
    ASSERT_TRUE(client);
    auto said = client->read_all(280s);
    EXPECT_EQ(client->wait(60s), 0) << said;
}

}
