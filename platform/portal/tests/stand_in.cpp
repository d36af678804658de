/*
 * Starts a Python script as a desktop portal on a private bus and reads back what it recorded. The
 * scenario goes in and the calls come out as JSON files in one temporary directory. The
 * constructor waits for the script to print "ready" before it returns, while release() speaks to
 * the portal over the bus instead.
 */
#include "platform/portal/tests/stand_in.h"

#include <chrono>
#include <gtest/gtest.h>

#include "base/dbus/connection.h"
#include "base/testing/files.h"

namespace ulvo_platform::testing {

StandInPortal::StandInPortal(nlohmann::json const& scenario)
    : m_env("DBUS_SESSION_BUS_ADDRESS", m_bus.address())
{
    base::testing::write_file(m_dir / "scenario.json", scenario.dump());
    auto script = std::filesystem::path(ULVO_SOURCE_DIR) / "platform/portal/tests/stand_in_portal.py";
    m_portal = std::make_unique<Child>(
        // The Debian python, which has the dbus and GLib modules the packages install.
        std::vector<std::string> { "/usr/bin/python3", script.string(), m_bus.address(), (m_dir / "scenario.json").string(), m_dir.path().string() },
        std::map<std::string, std::optional<std::string>> {}, m_dir.path());
    // A constructor cannot use gtest's fatal assertions, so the test is marked as failed and runs
    // on.
    if (!m_portal->wait_for_out("ready"))
        ADD_FAILURE() << "the stand-in portal did not start: " << m_portal->err();
}

nlohmann::json StandInPortal::calls() const
{
    auto text = base::testing::read_file(m_dir / "calls.json");
    // JSON parsing throws on empty text, so that becomes an empty list.
    return text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text);
}

std::vector<std::string> StandInPortal::methods() const
{
    std::vector<std::string> out;
    for (auto const& call : calls())
        out.push_back(call["method"]);
    return out;
}

bool StandInPortal::release() const
{
    auto connection = base::dbus::Connection::open(m_bus.address());
    if (!connection)
        return false;
    auto call = base::dbus::Message::method_call("org.freedesktop.portal.Desktop", "/org/ulvo/TestPortal", "org.ulvo.TestPortal", "Release");
    return call && connection->call(*call, { std::chrono::seconds(10) });
}

}
