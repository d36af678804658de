// A window on a private headless weston, seen over the accessibility bus with the real registry,
// as a screen reader's library asks: Wayland tells no window where it stands, so its frame and its
// nodes are placed within the surface, in device pixels at every output scale.
#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/bus.h"
#include "framework/platform/tests/atspi_registry.h"
#include "framework/platform/tests/wayland_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
namespace dbus = base::dbus;
using dbus::Value;

namespace {

constexpr char const* ROOT = "/org/a11y/atspi/accessible/root";
constexpr char const* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr char const* COMPONENT = "org.a11y.atspi.Component";
constexpr unsigned ACTIVE = 1;
constexpr std::uint32_t SCREEN = 0;
constexpr std::uint32_t WINDOW = 1;

Value box(int x, int y, int width, int height)
{
    return dbus::Struct { { Value(x), Value(y), Value(width), Value(height) } };
}

// A client on a bus of its own with the real registry, for a demo told to publish its window there.
struct Bus {
    base::testing::PrivateBus bus;
    AtspiRegistry registry { bus.address() };
    AtspiClient client { *dbus::Connection::open(bus.address()) };
    std::string app;
    std::string frame;

    std::vector<std::string> environment() const { return { "AT_SPI_BUS_ADDRESS=" + bus.address() }; }
    // Finds the demo's application through the registry and its one frame, as a client does.
    void find()
    {
        ASSERT_TRUE(eventually([&] {
            auto listed = client.call("org.a11y.atspi.Registry", ROOT, ACCESSIBLE, "GetChildren");
            if (!listed || listed->at(0).get_if<dbus::Array>()->items.empty())
                return false;
            app = object_of(listed->at(0).get_if<dbus::Array>()->items[0]).first;
            return true;
        }));
        auto frames = client.call(app, ROOT, ACCESSIBLE, "GetChildren");
        ASSERT_TRUE(frames) << frames.error().text();
        ASSERT_EQ(frames->at(0).get_if<dbus::Array>()->items.size(), 1u) << "the window is the application's one frame";
        frame = object_of(frames->at(0).get_if<dbus::Array>()->items[0]).second;
    }
    bool frame_is_active() { return client.has_state(app, frame, ACTIVE); }
};

TEST(AtspiWayland, AWindowsFrameAndNodesStandWithinItsSurfaceAtEveryScale)
{
    for (int scale : { 1, 2 }) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        Bus a11y;
        auto compositor = PrivateCompositor::start_headless({ .width = 640, .height = 480, .scale = scale });
        ASSERT_TRUE(compositor) << "weston does not start";
        auto demo = start_demo(*compositor, "", {}, std::nullopt, a11y.environment());
        ASSERT_TRUE(demo);
        // The surface learns its scale from its output once it is shown.
        ASSERT_TRUE(eventually([&] {
            demo->write_line("scale");
            return demo->wait_for("scale ") == "scale " + std::to_string(scale);
        }));
        demo->write_line("bounds");
        auto bounds = demo->wait_for("bounds ");
        ASSERT_TRUE(bounds);
        std::istringstream words(bounds->substr(7));
        float left = 0, top = 0, width = 0, height = 0;
        words >> left >> top >> width >> height;
        demo->write_line("accessible");
        ASSERT_TRUE(demo->wait_for("accessible-set"));
        ASSERT_NO_FATAL_FAILURE(a11y.find());
        auto& client = a11y.client;
        auto const& app = a11y.app;
        auto const& frame = a11y.frame;
        EXPECT_EQ(*client.get(app, frame, ACCESSIBLE, "Name"), Value("ivra demo"));

        auto frame_box = box(0, 0, int(width) * scale, int(height) * scale);
        EXPECT_EQ(client.call(app, frame, COMPONENT, "GetExtents", { Value(SCREEN) })->at(0), frame_box);
        // The client's first question activated the window, whose tree then holds the button.
        std::string button;
        ASSERT_TRUE(eventually([&] {
            auto child = client.call(app, frame, ACCESSIBLE, "GetChildAtIndex", { Value(0) });
            if (child)
                button = object_of(child->at(0)).second;
            return child && button != "/org/a11y/atspi/null";
        }));
        EXPECT_EQ(*client.get(app, button, ACCESSIBLE, "Name"), Value("Press"));
        for (auto coords : { SCREEN, WINDOW })
            EXPECT_EQ(client.call(app, button, COMPONENT, "GetExtents", { Value(coords) })->at(0), box(10 * scale, 20 * scale, 80 * scale, 30 * scale))
                << "coordinates " << coords;

        EXPECT_TRUE(client.call(app, button, "org.a11y.atspi.Action", "DoAction", { Value(0) }));
        EXPECT_TRUE(demo->wait_for("a11y-action Click 1"));

        // Active exactly as the compositor made the window (headless weston, without a seat, does not).
        demo->write_line("active");
        auto active = demo->wait_for("active ");
        ASSERT_TRUE(active);
        EXPECT_EQ(a11y.frame_is_active(), *active == "active 1");
        demo->write_line("quit");
    }
}

// A compositor with a seat gives the window the keyboard, and its frame becomes active.
TEST(AtspiWayland, TheFrameOfTheWindowWithTheKeyboardIsActive)
{
    Bus a11y;
    auto nested = NestedCompositor::start();
    ASSERT_TRUE(nested) << "nested weston does not start";
    auto demo = nested->start_demo({}, std::nullopt, a11y.environment());
    ASSERT_TRUE(demo);
    demo->write_line("accessible");
    ASSERT_TRUE(demo->wait_for("accessible-set"));
    ASSERT_NO_FATAL_FAILURE(a11y.find());
    ASSERT_TRUE(eventually([&] {
        demo->write_line("active");
        return demo->wait_for("active ") == "active 1";
    }));
    EXPECT_TRUE(eventually([&] { return a11y.frame_is_active(); }));
    demo->write_line("quit");
}

}
