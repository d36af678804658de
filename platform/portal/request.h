#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/dbus/connection.h"
#include "base/error.h"

// One request of the desktop portal, from its call to its Response: the conversation every portal
// this program talks to (the file panel, printing) has the same way.
namespace ulvo_platform::portal {

inline constexpr char const* PORTAL = "org.freedesktop.portal.Desktop";
inline constexpr char const* PORTAL_PATH = "/org/freedesktop/portal/desktop";

struct Request {
    std::string interface;
    std::string method;
    // The call's arguments before its options, which get the request's handle token first.
    std::vector<base::dbus::Value> args;
    std::vector<std::pair<std::string, base::dbus::Value>> options;
    // Code 2, "ended in some other way", as the user's cancel too: the GTK file panel answers its
    // Escape and its close button with it.
    bool other_end_cancels { false };
    // What the request shows, for its errors: named, a call no portal answers fails with "no
    // desktop portal for {what}", and a portal that ends while the request is open ends the wait
    // with "the desktop portal ended while {what} was up". Unnamed, the bus's own errors stand.
    std::optional<std::string> what;
};

// The Response's results, or none when the user cancelled. Only the Response that the portal's
// current owner sends on the request path this connection predicted counts: a signal addressed to
// this connection passes any match rule, so another client could otherwise answer in its place. A
// wait that its wake descriptor or timeout ends gives an error of kind interrupted.
base::Result<std::optional<base::dbus::Value>> request(base::dbus::Connection& bus, Request asked, base::dbus::Wait wait = {});

}
