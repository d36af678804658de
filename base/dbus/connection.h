#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/dbus/message.h"
#include "base/error.h"

struct DBusConnection;

namespace base::dbus {

// How long a wait may last. A wait also ends as soon as the wake descriptor, when given, becomes
// readable, so another thread can end it (an eventfd that stays signalled ends every later wait).
struct Wait {
    std::optional<std::chrono::milliseconds> timeout;
    int wake_fd { -1 };
};

// A private bus connection, used by the one thread that owns it: nothing else in the process
// shares it, so no dispatching thread or callback is involved. Messages are read in order; those
// that arrive while a call waits for its answer are kept for `receive`.
class Connection {
public:
    // The session bus of DBUS_SESSION_BUS_ADDRESS as it is now, or else the library's fallbacks
    // (the runtime folder's bus, then autolaunch).
    static Result<Connection> session();
    // A bus at an address, registered with it so it has a unique name.
    static Result<Connection> open(std::string const& address);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    std::string const& unique_name() const { return m_unique_name; }
    bool can_pass_fds() const;

    // Queues a message for sending; it leaves during the next wait. The serial it was given.
    Result<std::uint32_t> send(Message const& message);
    // Sends a method call and waits for its answer. An error answer becomes an error named after
    // it; a time-out is a timed-out error and a wake an interrupted one.
    Result<Message> call(Message const& call, Wait wait = {});
    // The next message: a kept one first, else one read from the bus. None when the time ran out
    // or the wake descriptor became readable; an error once the connection is closed.
    Result<std::optional<Message>> receive(Wait wait = {});

    // The bus daemon's own methods.
    Result<void> add_match(std::string const& rule, Wait wait = {});
    Result<void> remove_match(std::string const& rule, Wait wait = {});
    Result<std::string> name_owner(std::string_view name, Wait wait = {});

private:
    explicit Connection(DBusConnection* raw);
    Result<std::optional<Message>> next_from_bus(Wait wait);

    DBusConnection* m_raw { nullptr };
    std::string m_unique_name;
    std::deque<Message> m_kept;
};

}
