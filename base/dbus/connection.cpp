/*
 * Opens private connections to a D-Bus bus and moves messages over them by polling the socket on
 * the calling thread. `session` and `open` build a `Connection`; `send` hands a message to the
 * library's outgoing queue, and `next_from_bus`, which both `receive` and `call` use, writes out
 * what is still queued and reads what has come in. While `call` looks for the answer to its
 * serial, it puts other messages in `m_kept`, which `receive` empties before it reads from the bus
 * again. The bus daemon's own methods are ordinary calls made through `bus_call`.
 */
#include "base/dbus/connection.h"

#include <cerrno>
#include <cstdlib>
#include <dbus/dbus.h>
#include <poll.h>

namespace base::dbus {

namespace {

// The library's error, freed here.
Error take_error(DBusError& error, std::string_view fallback)
{
    // The text is built before the error is freed, because `name` and `message` belong to the
    // error. The fallback covers a failure for which the library set no error.
    std::string text = dbus_error_is_set(&error) ? fmt::format("{}: {}", error.name, error.message) : std::string(fallback);
    dbus_error_free(&error);
    return Error::other(std::move(text));
}

Error closed() { return Error(ErrorKind::BrokenPipe, "the bus connection closed"); }

// A function-local static is initialised once even when several threads arrive together, so both
// ways of connecting can call this first.
void init_threads()
{
    // Connections live on different threads; the library's global state needs its locks.
    static bool const ready = dbus_threads_init_default();
    (void)ready;
}

using Clock = std::chrono::steady_clock;

}

Connection::Connection(DBusConnection* raw)
    : m_raw(raw)
{
    // A bus connection from the library ends the process when the bus goes; this one reports it.
    dbus_connection_set_exit_on_disconnect(m_raw, FALSE);
    // Null until the connection is registered with the bus, which is why `open` registers before
    // it constructs the object.
    if (char const* name = dbus_bus_get_unique_name(m_raw))
        m_unique_name = name;
}

// An address that is set but empty counts as unset and leaves the choice to the library.
Result<Connection> Connection::session()
{
    init_threads();
    // Read at every call: the library keeps the first address it read for the whole process.
    if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return open(address);
    DBusError error;
    dbus_error_init(&error);
    // Private, so the destructor may close it; a shared connection of the library must not be
    // closed by its users.
    DBusConnection* raw = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!raw)
        return take_error(error, "no session bus");
    return Connection(raw);
}

Result<Connection> Connection::open(std::string const& address)
{
    init_threads();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* raw = dbus_connection_open_private(address.c_str(), &error);
    if (!raw)
        return take_error(error, "cannot reach the bus");
    // From here the raw connection has no owner yet, so a refusal must close it and then drop its
    // reference by hand.
    if (!dbus_bus_register(raw, &error)) {
        dbus_connection_close(raw);
        dbus_connection_unref(raw);
        return take_error(error, "the bus refused the connection");
    }
    return Connection(raw);
}

Connection::Connection(Connection&& other) noexcept
    : m_raw(std::exchange(other.m_raw, nullptr))
    , m_unique_name(std::move(other.m_unique_name))
    , m_kept(std::move(other.m_kept))
{
}

Connection::~Connection()
{
    // Null after a move: the new owner closes the connection.
    if (!m_raw)
        return;
    m_kept.clear();
    dbus_connection_close(m_raw);
    dbus_connection_unref(m_raw);
}

bool Connection::can_pass_fds() const { return dbus_connection_can_send_type(m_raw, DBUS_TYPE_UNIX_FD); }

// Returns without waiting for an answer. The serial returned is the one to match answers against:
// when a copy was sent, the caller's message still carries its old serial.
Result<std::uint32_t> Connection::send(Message const& message)
{
    if (!dbus_connection_get_is_connected(m_raw))
        return closed();
    // A message that left once keeps its serial; sent again, it goes as a fresh copy, since the bus
    // refuses a second call under a serial whose answer is still awaited.
    Message fresh = message;
    // Zero means never sent. `fresh` shares the library's message with the caller, so a first send
    // also marks the caller's message with a serial, and that is how a repeat is noticed here.
    if (dbus_message_get_serial(message.raw()) != 0) {
        auto* copy = dbus_message_copy(message.raw());
        if (!copy)
            return Error::other("the bus library ran out of memory");
        fresh = Message(copy);
    }
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(m_raw, fresh.raw(), &serial))
        return Error::other("the bus library ran out of memory");
    return serial;
}

// Gives a message, or none on time-out or wake. A message at hand is returned before the deadline
// and the wake descriptor are looked at, so even a zero time-out picks up what has already
// arrived.
Result<std::optional<Message>> Connection::next_from_bus(Wait wait)
{
    std::optional<Clock::time_point> deadline;
    if (wait.timeout)
        deadline = Clock::now() + *wait.timeout;
    for (;;) {
        // Reads and writes what the socket allows without blocking, then takes a whole message.
        bool open = dbus_connection_read_write(m_raw, 0);
        if (DBusMessage* raw = dbus_connection_pop_message(m_raw)) {
            Message message(raw);
            if (message.is_signal(DBUS_INTERFACE_LOCAL, "Disconnected"))
                return closed();
            return message;
        }
        // Checked only after the queue, so messages received before the connection dropped are
        // still handed out.
        if (!open || !dbus_connection_get_is_connected(m_raw))
            return closed();

        int fd = -1;
        if (!dbus_connection_get_unix_fd(m_raw, &fd))
            return closed();
        pollfd fds[2] = {};
        fds[0].fd = fd;
        // Writability is asked for only while something is queued; a socket is nearly always
        // writable, and the loop would otherwise spin instead of sleeping.
        fds[0].events = POLLIN | (dbus_connection_has_messages_to_send(m_raw) ? POLLOUT : 0);
        fds[1].fd = wait.wake_fd;
        fds[1].events = POLLIN;
        int timeout = -1;
        if (deadline) {
            // Rounded up: with 0.4 ms left this waits 1 ms, where rounding down would give 0 and
            // end the wait early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            // Capped to fit poll's int, at about 12 days; a longer wait goes round the loop again
            // with the time recomputed.
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        int ready = ::poll(fds, wait.wake_fd >= 0 ? 2 : 1, timeout);
        // A signal that interrupts the poll is no failure: the loop goes round with the same
        // deadline.
        if (ready < 0 && errno != EINTR)
            return Error::from_errno(errno, "cannot wait for the bus");
        if (wait.wake_fd >= 0 && (fds[1].revents & POLLIN))
            return std::nullopt;
    }
}

Result<std::optional<Message>> Connection::receive(Wait wait)
{
    if (!m_kept.empty()) {
        Message message = std::move(m_kept.front());
        m_kept.pop_front();
        return message;
    }
    return next_from_bus(wait);
}

// Reads through `next_from_bus` and not `receive`, which would hand back the messages just put in
// `m_kept` and never reach the answer.
Result<Message> Connection::call(Message const& call, Wait wait)
{
    auto serial = TRY(send(call));
    std::optional<Clock::time_point> deadline;
    if (wait.timeout)
        deadline = Clock::now() + *wait.timeout;
    for (;;) {
        Wait left { std::nullopt, wait.wake_fd };
        // The time left is worked out anew each round, so a stream of unrelated messages cannot
        // stretch the deadline.
        if (deadline)
            left.timeout = std::max(std::chrono::milliseconds(0),
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()));
        auto message = TRY(next_from_bus(left));
        if (!message) {
            // None stands for both time-out and wake; the clock decides, so a wake at or after the
            // deadline is reported as a time-out.
            if (deadline && Clock::now() >= *deadline)
                return Error::timed_out(fmt::format("no answer to {} in time", call.member()));
            return Error(ErrorKind::Interrupted, fmt::format("the wait for {} was ended", call.member()));
        }
        bool answer = message->type() == MessageType::MethodReturn || message->type() == MessageType::Error;
        // An answer to another call is kept too: if call 7 timed out and call 8 is waiting, a late
        // answer to 7 goes to `m_kept` and later comes out of `receive`.
        if (!answer || message->reply_serial() != serial) {
            m_kept.push_back(std::move(*message));
            continue;
        }
        if (message->type() == MessageType::Error)
            return message->as_error();
        return std::move(*message);
    }
}

static Result<Message> bus_call(Connection& connection, char const* member, std::vector<Value> args, Wait wait)
{
    auto message = TRY(Message::method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, member));
    TRY(message.append(args));
    return connection.call(message, wait);
}

// Waits for the daemon's answer, so a rule it refuses is an error here, and once this succeeds the
// rule is in force.
Result<void> Connection::add_match(std::string const& rule, Wait wait)
{
    TRY(bus_call(*this, "AddMatch", { rule }, wait));
    return {};
}

Result<void> Connection::remove_match(std::string const& rule, Wait wait)
{
    TRY(bus_call(*this, "RemoveMatch", { rule }, wait));
    return {};
}

Result<std::string> Connection::name_owner(std::string_view name, Wait wait)
{
    auto reply = TRY(bus_call(*this, "GetNameOwner", { name }, wait));
    auto body = TRY(reply.read());
    if (body.empty())
        return Error::invalid_data("GetNameOwner gave no name");
    return body[0].to<std::string>();
}

}
