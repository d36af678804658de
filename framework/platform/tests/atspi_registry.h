#pragma once

// The real accessibility registry (at-spi2-registryd) on a bus of the caller's own, stopped with
// the object.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/dbus/connection.h"
#include "base/dbus/message.h"
#include "base/error.h"

namespace ivra::platform::testing {

// A client of the accessibility bus, asking as a screen reader's library does.
struct AtspiClient {
    base::dbus::Connection connection;
    // Long enough for a loaded machine; a wait, never a measure of speed.
    std::chrono::milliseconds patience { std::chrono::seconds(30) };

    base::Result<std::vector<base::dbus::Value>> call(std::string const& to, std::string const& path, char const* interface, char const* member,
        std::vector<base::dbus::Value> args = {})
    {
        auto message = TRY(base::dbus::Message::method_call(to, path, interface, member));
        TRY(message.append(args));
        auto reply = TRY(connection.call(message, base::dbus::Wait { patience }));
        return reply.read();
    }
    base::Result<base::dbus::Value> get(std::string const& to, std::string const& path, char const* interface, char const* name)
    {
        auto body = TRY(call(to, path, "org.freedesktop.DBus.Properties", "Get", { base::dbus::Value(interface), base::dbus::Value(name) }));
        return body.at(0).unwrapped();
    }
    // Whether the object's state set holds the state of this number (the protocol's own).
    bool has_state(std::string const& to, std::string const& path, unsigned state)
    {
        auto states = call(to, path, "org.a11y.atspi.Accessible", "GetState");
        if (!states)
            return false;
        auto const* word = states->at(0).get_if<base::dbus::Array>()->items.at(state / 32).get_if<std::uint32_t>();
        return (*word & (1u << (state % 32))) != 0;
    }
};

// Polls until `holds`, for at most `patience`: a wait for another process, never a measure.
template<typename F>
bool eventually(F&& holds, std::chrono::milliseconds patience = std::chrono::seconds(30))
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The bus name and path of an object reference.
inline std::pair<std::string, std::string> object_of(base::dbus::Value const& value)
{
    auto const& fields = value.get_if<base::dbus::Struct>()->fields;
    return { *fields.at(0).get_if<std::string>(), fields.at(1).get_if<base::dbus::ObjectPath>()->value };
}

class AtspiRegistry {
public:
    explicit AtspiRegistry(std::string const& address)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            // With a display it cannot open, the registry is never seen on the bus; it needs none.
            ::unsetenv("DISPLAY");
            ::execl("/usr/libexec/at-spi2-registryd", "at-spi2-registryd", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~AtspiRegistry()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    AtspiRegistry(AtspiRegistry const&) = delete;
    AtspiRegistry& operator=(AtspiRegistry const&) = delete;

private:
    pid_t m_pid { -1 };
};

}
