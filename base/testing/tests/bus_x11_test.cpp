#include <gtest/gtest.h>

#include "base/dbus/connection.h"
#include "base/testing/bus.h"
#include "base/testing/processes.h"
#include "base/testing/x_server.h"

namespace base::testing {
namespace {

using namespace std::chrono_literals;
using dbus::Connection;
using dbus::Message;

// Tests run side by side, each with a bus of its own, on the one display the test command started,
// and the accessibility bus's launcher may write its bus's address on that display's root window,
// where the registry looks first. Another test's address written there after this test's bus came
// up: the registry this bus starts still serves this bus, and answers its first question.
TEST(PrivateBus, ItsAccessibilityRegistryServesItsOwnBusWhateverTheSharedDisplayNames)
{
    auto const& shared = process_x_server();
    PrivateBus other(PrivateBus::Services::None);
    PrivateBus bus;
    auto session = Connection::open(bus.address());
    ASSERT_TRUE(session) << session.error().text();
    auto ask = Message::method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    ASSERT_TRUE(ask);
    auto answer = session->call(*ask, { 30s });
    ASSERT_TRUE(answer) << answer.error().text();
    auto body = answer->read();
    ASSERT_TRUE(body && !body->empty());
    auto address = body->front().to<std::string>();
    ASSERT_TRUE(address && !address->empty());

    command_output("xprop -display " + shared.display() + " -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + other.address() + "'");
    ASSERT_NE(command_output("xprop -display " + shared.display() + " -root AT_SPI_BUS").find(other.address()), std::string::npos);

    auto accessibility = Connection::open(*address);
    ASSERT_TRUE(accessibility) << accessibility.error().text();
    // The first question to the registry starts it.
    auto name = Message::method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties", "Get");
    ASSERT_TRUE(name);
    ASSERT_TRUE(name->append({ "org.a11y.atspi.Accessible", "Name" }));
    auto reply = accessibility->call(*name, { 20s });
    EXPECT_TRUE(reply) << reply.error().text();
}

}
}
