#pragma once

// A double click of the left button where the pointer is, as four XTest events in one write: the
// server times them itself, so they lie within the double-click interval however loaded the
// machine is. xdotool's clicks are separate requests that a busy machine can spread.
//
// The second press comes SECOND_PRESS_DELAY_MS after the first click, as a hand's does, and
// never in the same instant. A window manager that binds presses on its clients (openbox focuses
// and raises on one) holds each press in a synchronous grab until it replays it to the window;
// a press queued behind the first one's replay was now and then kept by openbox, press and
// release, and the window saw a single click.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace ulvo_ivra_component::shell::testing {

// Well inside the 400 ms in which a second press counts as a double click.
inline constexpr std::uint32_t SECOND_PRESS_DELAY_MS = 120;

inline bool double_click(std::string const& display)
{
    auto* connection = xcb_connect(display.c_str(), nullptr);
    bool sent = xcb_connection_has_error(connection) == 0;
    if (sent) {
        for (std::uint32_t delay : { 0u, SECOND_PRESS_DELAY_MS }) {
            // XTest's time is how long the server waits before it takes the event.
            xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, delay, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // A round trip: the server has taken all four once it answers.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return sent;
}

}
