#pragma once

// A double click of the left button where the pointer is, as four XTest events in one write: the
// server takes them together, so their times lie within the double-click interval however
// loaded the machine is. xdotool's clicks are separate requests that a busy machine can spread.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <string>

namespace ulvo_ivra_component::shell::testing {

inline bool double_click(std::string const& display)
{
    auto* connection = xcb_connect(display.c_str(), nullptr);
    bool sent = xcb_connection_has_error(connection) == 0;
    if (sent) {
        for (int i = 0; i < 2; ++i) {
            xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // A round trip: the server has taken all four once it answers.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return sent;
}

}
