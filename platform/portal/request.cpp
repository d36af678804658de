/*
 * Makes one portal call and blocks until its Response, an error or the end of the wait. The order
 * matters: the request path is predicted from the bus name and a fresh token, the signals on it
 * are subscribed, the call is sent, the returned handle is compared with the prediction, and then
 * messages are read until one settles the request. Requests share only the token counter.
 */
#include "platform/portal/request.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

#include <fmt/format.h>

namespace ulvo_platform::portal {

using base::Error;
using base::dbus::Message;
using base::dbus::Value;

namespace {

constexpr char const* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

// Atomic because requests may run on several threads at once; with the process id it keeps their
// tokens apart.
std::atomic<std::uint32_t> g_next_token { 0 };

}

base::Result<std::optional<Value>> request(base::dbus::Connection& bus, Request asked, base::dbus::Wait wait)
{
    auto token = fmt::format("ulvo{}_{}", ::getpid(), g_next_token.fetch_add(1));
    if (bus.unique_name().empty())
        return Error::other("the bus gave no name");
    // The portal builds the path from the caller's name the same way: ":1.57" becomes "1_57", and
    // with token "ulvo4242_0" the path ends in "/request/1_57/ulvo4242_0".
    std::string sender = bus.unique_name();
    sender.erase(0, sender.find_first_not_of(':'));
    std::replace(sender.begin(), sender.end(), '.', '_');
    auto request_path = fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);

    // Subscribed before the call, so a Response that comes at once is not missed.
    TRY(bus.add_match(base::dbus::match_rule({ { "type", "signal" }, { "sender", PORTAL }, { "path", request_path }, { "interface", REQUEST_INTERFACE },
                          { "member", "Response" } }),
        wait));
    // A portal that ends while its panel is up never answers: its end ends the wait.
    if (asked.what)
        TRY(bus.add_match(base::dbus::match_rule({ { "type", "signal" }, { "sender", "org.freedesktop.DBus" }, { "interface", "org.freedesktop.DBus" },
                              { "member", "NameOwnerChanged" }, { "arg0", PORTAL } }),
            wait));

    asked.options.insert(asked.options.begin(), { "handle_token", token });
    asked.args.push_back(Value::dict(std::move(asked.options)));
    auto call = TRY(Message::method_call(PORTAL, PORTAL_PATH, asked.interface, asked.method));
    TRY(call.append(asked.args));
    auto reply = bus.call(call, wait);
    if (!reply && asked.what)
        return Error::other(fmt::format("no desktop portal for {}", *asked.what)).with_cause(std::move(reply).error());
    if (!reply)
        return std::move(reply).error();
    auto reply_body = TRY(reply->read());
    if (reply_body.size() != 1)
        return Error::invalid_data(fmt::format("{} answered with {}", asked.method, reply->signature()));
    auto handle = TRY(reply_body[0].to<base::dbus::ObjectPath>());
    // The subscription covers the predicted path alone, so a Response at another one would not
    // arrive and the loop would wait for nothing.
    if (handle.value != request_path)
        return Error::invalid_data(fmt::format("the portal answers at {}, not {}", handle.value, request_path));

    // Asked after the call, since the call itself may have started the portal and given the name
    // its owner.
    auto owner = TRY(bus.name_owner(PORTAL, wait));
    for (;;) {
        auto message = bus.receive(wait);
        if (!message) {
            if (message.error().kind() == base::ErrorKind::BrokenPipe)
                return Error::other("the portal closed the request");
            return message.error();
        }
        if (!*message) {
            // An empty receive counts as a stop only when the caller gave a descriptor or a
            // timeout that could cause it.
            if (wait.wake_fd >= 0 || wait.timeout)
                return Error(base::ErrorKind::Interrupted, "the portal request was stopped");
            continue;
        }
        auto const& response = **message;
        if (asked.what && response.is_signal("org.freedesktop.DBus", "NameOwnerChanged") && response.sender() == "org.freedesktop.DBus") {
            auto change = TRY(response.read());
            // The signal carries the name, its old owner and its new one. A late signal of the
            // portal's own start names the current owner and is passed over; when the portal ends,
            // the new owner is empty and differs.
            if (change.size() == 3 && change[0] == Value(PORTAL) && !(change[2] == Value(owner)))
                return Error::other(fmt::format("the desktop portal ended while {} was up", *asked.what));
            continue;
        }
        if (!response.is_signal(REQUEST_INTERFACE, "Response") || response.path() != request_path || response.sender() != owner)
            continue;
        // Checked before the body is indexed: this signature guarantees both the code and the
        // results.
        if (response.signature() != "ua{sv}")
            return Error::invalid_data(fmt::format("a Response of type {} where ua{{sv}} was expected", response.signature()));
        auto body = TRY(response.read());
        auto code = TRY(body[0].to<std::uint32_t>());
        if (code == 0)
            return std::optional<Value>(std::move(body[1]));
        if (code == 1 || (code == 2 && asked.other_end_cancels))
            return std::optional<Value>();
        return Error::other(fmt::format("the portal ended {} ({})", asked.method, code));
    }
}

}
