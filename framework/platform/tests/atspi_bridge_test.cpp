// The bridge against a real accessibility bus (a dbus-daemon of the test's own) and the real
// registry, queried the way a client does over the bus.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/dbus/connection.h"
#include "base/testing/bus.h"
#include "framework/app/tests/log_capture.h"
#include "framework/platform/atspi/bridge.h"
#include "framework/platform/tests/atspi_registry.h"

namespace ivra::platform::atspi {
namespace {

namespace dbus = base::dbus;
using accessibility::Action;
using accessibility::ActionRequest;
using accessibility::Node;
using accessibility::NodeId;
using accessibility::Role;
using accessibility::TreeUpdate;
using dbus::Value;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;

constexpr char const* ROOT = "/org/a11y/atspi/accessible/root";
constexpr char const* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr char const* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr unsigned ACTIVE = 1;
// Long enough for a loaded machine to start a daemon; a wait, never a measure of speed.
constexpr auto PATIENCE = 30s;

// What the bridge asked of the window, from its thread.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    int activations { 0 };
    int deactivations { 0 };
    std::vector<ActionRequest> requests;

    // The handlers capture this recorder, so it must outlive the window they are attached to; the
    // fixture keeps to that by declaring it before the window.
    accessibility::AdapterHandlers handlers()
    {
        accessibility::AdapterHandlers handlers;
        handlers.activated = [this] {
            std::lock_guard lock(mutex);
            ++activations;
            // The first tree is a lone root without children. The frame's child count therefore
            // goes from 0 to 6 when form() replaces it, which is what show_form waits for.
            TreeUpdate initial;
            Node root;
            root.role = Role::Window;
            root.label = "Demo";
            initial.nodes.emplace_back(0, root);
            initial.tree = accessibility::TreeDescription {};
            return initial;
        };
        handlers.deactivated = [this] {
            std::lock_guard lock(mutex);
            ++deactivations;
        };
        handlers.action = [this](ActionRequest request) {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(request));
        };
        return handlers;
    }
    // Runs `look` under the lock and returns its result by value, so a list taken from here is a
    // copy that later requests cannot change.
    template<typename F>
    auto read(F&& look)
    {
        std::lock_guard lock(mutex);
        return look(*this);
    }
};

using Client = platform::testing::AtspiClient;
using platform::testing::eventually;
using platform::testing::object_of;

// The bounds are left, top, right and bottom, not a size: { 10, 20, 90, 50 } is 80 wide and 30
// high.
Node node(Role role, std::string label, std::array<double, 4> bounds, std::vector<NodeId> children = {})
{
    Node made;
    made.role = role;
    made.label = std::move(label);
    made.bounds = bounds;
    made.children = std::move(children);
    return made;
}

// The form the window shows once activated.
TreeUpdate form(std::string label_text = "Ready")
{
    TreeUpdate update;
    update.tree = accessibility::TreeDescription {};
    update.nodes.emplace_back(0, node(Role::Window, "Demo", { 0, 0, 0, 0 }, { 1, 2, 3, 4, 5 }));
    auto button = node(Role::Button, "Save", { 10, 20, 90, 50 });
    // The client reaches these by index: 0 clicks and 1 focuses, so 2 is the first index past the
    // end.
    button.actions = accessibility::action_bit(Action::Click) | accessibility::action_bit(Action::Focus);
    update.nodes.emplace_back(1, button);
    auto slider = node(Role::Slider, "Zoom", { 0, 60, 100, 70 });
    slider.numeric_value = 3;
    slider.min_numeric_value = 0;
    slider.max_numeric_value = 10;
    slider.actions = accessibility::action_bit(Action::SetValue);
    update.nodes.emplace_back(2, slider);
    auto field = node(Role::TextInput, "Name", { 0, 80, 100, 100 });
    field.value = "Ada Lovelace";
    field.actions = accessibility::action_bit(Action::Focus);
    update.nodes.emplace_back(3, field);
    auto secret = node(Role::PasswordInput, "Password", { 0, 100, 100, 120 });
    // The masked input carries a value so that a test can tell hidden text from text that is not
    // there.
    secret.value = "hunter2";
    update.nodes.emplace_back(4, secret);
    auto gauge = node(Role::ProgressIndicator, "Load", { 0, 120, 100, 130 });
    // The gauge has a value but no SetValue action, so a client's attempt to write it is to be
    // refused.
    gauge.numeric_value = 0.5;
    update.nodes.emplace_back(5, gauge);
    update.nodes.emplace_back(6, node(Role::Label, label_text, { 0, 0, 10, 10 }));
    update.nodes[0].second.children.push_back(6);
    return update;
}

// Sets up a bus, a registry and a client for each test, then a bridge with one window. The members
// are built top to bottom and destroyed in reverse: the registry and the client need the bus
// address, and the window must go before the recorder its handlers point to. The bus sits behind a
// pointer, which lets a test end it early.
struct AtspiBridge : ::testing::Test {
    std::unique_ptr<base::testing::PrivateBus> bus = std::make_unique<base::testing::PrivateBus>();
    platform::testing::AtspiRegistry registry { bus->address() };
    Client client { *dbus::Connection::open(bus->address()) };
    std::shared_ptr<Bridge> bridge;
    Recorder recorder;
    std::unique_ptr<BridgeWindow> window;
    std::string name;
    std::string frame;

    void SetUp() override
    {
        // The registry owns its name before anyone embeds.
        ASSERT_TRUE(eventually([&] { return client.connection.name_owner("org.a11y.atspi.Registry").has_value(); }));
        start({ bus->address(), "demo" });
    }
    void start(Bridge::Options options)
    {
        // A test may call this again with other options; the window still attached to the former
        // bridge goes first. In SetUp there is none and the reset does nothing.
        window.reset();
        bridge = Bridge::start(std::move(options));
        // The placement is the window's place and size on the screen: a node at 10, 20 in the
        // window is at 210, 120 on the screen.
        window = bridge->attach(recorder.handlers(), [] { return Placement { 200, 100, 640, 480 }; });
        ASSERT_TRUE(eventually([&] { return bridge->registered(); }));
    }
    void TearDown() override
    {
        window.reset();
        bridge.reset();
    }

    // Finds the application through the registry, as a client does; this first request activates.
    void connect()
    {
        auto children = client.call("org.a11y.atspi.Registry", ROOT, ACCESSIBLE, "GetChildren");
        ASSERT_TRUE(children) << children.error().text();
        auto const& list = children->at(0).get_if<dbus::Array>()->items;
        ASSERT_EQ(list.size(), 1u) << "the registry lists the application";
        auto [app, path] = object_of(list[0]);
        ASSERT_EQ(path, ROOT);
        name = app;
        // With one window attached the application's root has one child, the frame. Its path ends
        // in the root node's id, 0, which the tests of bad paths build on.
        auto frames = client.call(name, ROOT, ACCESSIBLE, "GetChildren");
        ASSERT_TRUE(frames) << frames.error().text();
        ASSERT_EQ(frames->at(0).get_if<dbus::Array>()->items.size(), 1u);
        frame = object_of(frames->at(0).get_if<dbus::Array>()->items[0]).second;
    }
    // Positions count from 0, so node n of form() is at n - 1: the slider, node 2, is child 1. A
    // failed call gives an empty path.
    std::string child(std::string const& parent, std::int32_t index)
    {
        auto reply = client.call(name, parent, ACCESSIBLE, "GetChildAtIndex", { Value(index) });
        return reply ? object_of(reply->at(0)).second : std::string();
    }
    // The next `count` events the bridge sends, each as its path, interface, kind and first number.
    std::vector<std::string> listen(std::size_t count)
    {
        // The caller must have added its match before the signals are sent, since the bus passes a
        // broadcast signal only to connections that asked for it. When too few come, the shorter
        // list makes the caller's expectation fail.
        std::vector<std::string> heard;
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (heard.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of 100 ms so that the deadline is looked at even when the bus is
            // quiet. A slice without a message goes round again; a failed receive ends the loop.
            auto message = client.connection.receive(dbus::Wait { 100ms });
            if (!message)
                break;
            if (!*message || (*message)->type() != dbus::MessageType::Signal || (*message)->sender() != name)
                continue;
            auto body = (*message)->read();
            auto interface = (*message)->interface();
            // The interface is cut to its last part: org.a11y.atspi.Event.Object with member
            // StateChanged, kind focused and number 1 reads as the path, then
            // Object.StateChanged:focused 1.
            heard.push_back(fmt::format("{} {}.{}:{} {}", (*message)->path(), interface.substr(interface.rfind('.') + 1), (*message)->member(),
                *body->at(0).get_if<std::string>(), *body->at(1).get_if<std::int32_t>()));
        }
        return heard;
    }
    // Needs connect first, for the name and the frame. The bridge takes the tree on its own
    // thread, so the child count is asked for until it is 6.
    void show_form()
    {
        window->update(form());
        ASSERT_TRUE(eventually([&] {
            auto count = client.get(name, frame, ACCESSIBLE, "ChildCount");
            return count && *count->get_if<std::int32_t>() == 6;
        }));
    }
};

TEST_F(AtspiBridge, TheRegistryListsTheApplicationAndNoTreeIsBuiltBeforeAClientAsks)
{
    EXPECT_EQ(recorder.read([](auto& r) { return r.activations; }), 0);
    connect();
    EXPECT_EQ(recorder.read([](auto& r) { return r.activations; }), 1);
    EXPECT_EQ(*client.get(name, ROOT, ACCESSIBLE, "Name"), Value("demo"));
    // A second application on the bus gets another id from the registry.
    auto second = Bridge::start({ bus->address(), "second" });
    ASSERT_TRUE(eventually([&] { return second->registered(); }));
    auto ids = [&](std::string const& app) {
        auto id = client.get(app, ROOT, "org.a11y.atspi.Application", "Id");
        return id ? *id->get_if<std::int32_t>() : -1;
    };
    auto listed = client.call("org.a11y.atspi.Registry", ROOT, ACCESSIBLE, "GetChildren");
    ASSERT_EQ(listed->at(0).get_if<dbus::Array>()->items.size(), 2u);
    auto other = object_of(listed->at(0).get_if<dbus::Array>()->items[1]).first;
    EXPECT_TRUE(eventually([&] { return ids(other) != ids(name); })) << "the registry sets each application's id";
    EXPECT_EQ(*client.get(name, frame, ACCESSIBLE, "Name"), Value("Demo")) << "the frame is named by the title";
    auto role = client.call(name, frame, ACCESSIBLE, "GetRole");
    EXPECT_EQ(role->at(0), Value(std::uint32_t(23)));
    EXPECT_EQ(object_of(*client.get(name, frame, ACCESSIBLE, "Parent")).second, ROOT);
}

TEST_F(AtspiBridge, NodesShowTheirRolesStatesExtentsValueAndText)
{
    connect();
    show_form();
    auto button = child(frame, 0);
    EXPECT_EQ(*client.get(name, button, ACCESSIBLE, "Name"), Value("Save"));
    EXPECT_EQ(client.call(name, button, ACCESSIBLE, "GetRole")->at(0), Value(std::uint32_t(43)));
    // States come as 32-bit words, so the first holds states 0 to 31; focusable is bit 11. The
    // button has it from its Focus action.
    auto states = client.call(name, button, ACCESSIBLE, "GetState")->at(0).get_if<dbus::Array>()->items;
    EXPECT_TRUE(*states.at(0).get_if<std::uint32_t>() & (1u << 11)) << "focusable";
    // Argument 0 asks for screen coordinates, 1 for those of the window. The screen gets 200 + 10
    // and 100 + 20, and both get a size of 90 - 10 by 50 - 20.
    auto screen = client.call(name, button, "org.a11y.atspi.Component", "GetExtents", { Value(std::uint32_t(0)) });
    EXPECT_EQ(screen->at(0), Value(dbus::Struct { { Value(210), Value(120), Value(80), Value(30) } })) << "the window's place plus the bounds";
    auto inside = client.call(name, button, "org.a11y.atspi.Component", "GetExtents", { Value(std::uint32_t(1)) });
    EXPECT_EQ(inside->at(0), Value(dbus::Struct { { Value(10), Value(20), Value(80), Value(30) } }));
    EXPECT_EQ(object_of(*client.get(name, button, ACCESSIBLE, "Parent")).second, frame);

    auto slider = child(frame, 1);
    EXPECT_EQ(*client.get(name, slider, "org.a11y.atspi.Value", "CurrentValue"), Value(3.0));
    EXPECT_EQ(*client.get(name, slider, "org.a11y.atspi.Value", "MaximumValue"), Value(10.0));

    auto field = child(frame, 2);
    // Offset 4 skips "Ada " and -1 stands for the end of the text.
    auto text = client.call(name, field, "org.a11y.atspi.Text", "GetText", { Value(4), Value(-1) });
    EXPECT_EQ(text->at(0), Value("Lovelace"));
    EXPECT_EQ(*client.get(name, field, "org.a11y.atspi.Text", "CharacterCount"), Value(12));

    auto secret = child(frame, 3);
    // Text must be missing from the list of interfaces and also refused to a client that asks
    // without looking there. The label stays readable.
    auto interfaces = client.call(name, secret, ACCESSIBLE, "GetInterfaces")->at(0);
    EXPECT_THAT(interfaces.get_if<dbus::Array>()->items, Not(Contains(Value("org.a11y.atspi.Text"))));
    EXPECT_FALSE(client.call(name, secret, "org.a11y.atspi.Text", "GetText", { Value(0), Value(-1) })) << "a masked input has no text";
    EXPECT_EQ(*client.get(name, secret, ACCESSIBLE, "Name"), Value("Password"));
}

TEST_F(AtspiBridge, RequestsReachTheWindowOnlyWhenTheyAreSound)
{
    connect();
    show_form();
    auto button = child(frame, 0);
    auto slider = child(frame, 1);
    auto field = child(frame, 2);
    auto gauge = child(frame, 4);
    // Index 1 of the button and GrabFocus on the field take different ways over the bus but reach
    // the window as the same action, Focus.
    EXPECT_TRUE(client.call(name, button, "org.a11y.atspi.Action", "DoAction", { Value(0) }));
    EXPECT_TRUE(client.call(name, button, "org.a11y.atspi.Action", "DoAction", { Value(1) }));
    EXPECT_TRUE(client.call(name, field, "org.a11y.atspi.Component", "GrabFocus"));
    EXPECT_TRUE(client.call(name, slider, PROPERTIES, "Set", { Value("org.a11y.atspi.Value"), Value("CurrentValue"), Value::variant(Value(7.5)) }));

    struct Refused {
        char const* name;
        std::string path;
        char const* interface;
        char const* member;
        std::vector<Value> args;
        char const* error;
    };
    // The frame's path ends in 0, the root node's id, so cutting one character and adding another
    // id names another node of the same window. 01 would be the button if leading zeros were
    // skipped, and 18446744073709551616 is 2 to the 64th, which would wrap to 0, the root, in 64
    // bits. Were either let through, the call would find a real node.
    std::vector<Refused> refused {
        { "an action index past the end", button, "org.a11y.atspi.Action", "DoAction", { Value(2) }, "InvalidArgs" },
        { "a negative action index", button, "org.a11y.atspi.Action", "DoAction", { Value(-1) }, "InvalidArgs" },
        { "a value that is not finite", slider, PROPERTIES, "Set", { Value("org.a11y.atspi.Value"), Value("CurrentValue"), Value::variant(Value(NAN)) },
            "InvalidArgs" },
        { "a value no handler takes", gauge, PROPERTIES, "Set", { Value("org.a11y.atspi.Value"), Value("CurrentValue"), Value::variant(Value(1.0)) },
            "NotSupported" },
        { "a node that is not in the tree", frame.substr(0, frame.size() - 1) + "77", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
        { "a node id with a leading zero", frame.substr(0, frame.size() - 1) + "01", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
        { "a node id past 64 bits", frame.substr(0, frame.size() - 1) + "18446744073709551616", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
        { "a path with a part too many", frame + "/1", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
        { "a window that is not there", "/org/a11y/atspi/accessible/999/0", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
        { "a path without a node", "/org/a11y/atspi/accessible/1", ACCESSIBLE, "GetRole", {}, "UnknownObject" },
    };
    for (auto const& r : refused) {
        auto reply = client.call(name, r.path, r.interface, r.member, r.args);
        ASSERT_FALSE(reply) << r.name;
        EXPECT_THAT(reply.error().text(), HasSubstr(r.error)) << r.name;
    }

    // The four accepted calls were made first, so they fill the list in order; a refused one that
    // got through would make a fifth entry.
    auto requests = recorder.read([](auto& r) { return r.requests; });
    ASSERT_EQ(requests.size(), 4u) << "nothing refused reached the window";
    EXPECT_EQ(requests[0].action, Action::Click);
    EXPECT_EQ(requests[0].target, 1u);
    EXPECT_EQ(requests[1].action, Action::Focus);
    EXPECT_EQ(requests[2].action, Action::Focus);
    EXPECT_EQ(requests[2].target, 3u);
    EXPECT_EQ(requests[3].action, Action::SetValue);
    EXPECT_EQ(requests[3].target, 2u);
    EXPECT_EQ(requests[3].data, accessibility::ActionData(7.5));
}

TEST_F(AtspiBridge, AClientHearsWhatChangedBetweenTwoTrees)
{
    connect();
    show_form();
    // The match goes in before the update, as the bus does not replay earlier signals.
    ASSERT_TRUE(client.connection.add_match("type='signal',interface='org.a11y.atspi.Event.Object'"));
    auto label = child(frame, 5);
    auto changed = form("Saved");
    // Two things differ from the form already shown: the text of node 6 and the focus, now on the
    // field. That makes the two events to listen for, in either order.
    changed.focus = 3;
    window->update(changed);

    auto heard = listen(2);
    EXPECT_THAT(heard, Contains(fmt::format("{} Object.PropertyChange:accessible-name 0", label)));
    EXPECT_THAT(heard, Contains(fmt::format("{} Object.StateChanged:focused 1", child(frame, 2))));
    EXPECT_EQ(*client.get(name, label, ACCESSIBLE, "Name"), Value("Saved"));
}

TEST_F(AtspiBridge, AClientHearsTheWindowGainAndLoseTheKeyboard)
{
    connect();
    show_form();
    ASSERT_TRUE(client.connection.add_match("type='signal',interface='org.a11y.atspi.Event.Object'"));
    ASSERT_TRUE(client.connection.add_match("type='signal',interface='org.a11y.atspi.Event.Window'"));
    auto frame_is_active = [&] { return client.has_state(name, frame, ACTIVE); };
    EXPECT_FALSE(frame_is_active());
    window->set_active(true);
    ASSERT_TRUE(eventually(frame_is_active));
    // Told again, nothing changes.
    window->set_active(true);
    window->set_active(false);
    ASSERT_TRUE(eventually([&] { return !frame_is_active(); }));
    // The second set_active(true) is judged here: had it sent its pair again, that pair would take
    // the third and fourth places and the loss would be missing from the four.
    EXPECT_EQ(listen(4),
        (std::vector<std::string> {
            fmt::format("{} Object.StateChanged:active 1", frame),
            fmt::format("{} Window.Activate: 0", frame),
            fmt::format("{} Object.StateChanged:active 0", frame),
            fmt::format("{} Window.Deactivate: 0", frame),
        }));
}

// Trees handed over while the bridge looks for them by itself, and trees that must wake it: every
// one is taken, and a bridge that has slept since the last tree wakes no more.
TEST_F(AtspiBridge, EveryTreeIsTakenAndAnIdleBridgeSleeps)
{
    Bridge::Options options { bus->address(), "demo" };
    // Both times are cut to 1 ms so that the pauses below, which step from 0 to 1.8 ms by 0.3 and
    // start over, end before, around and after the moment the bridge falls asleep.
    options.linger = 1ms;
    options.look = 1ms;
    // An ASSERT that fails inside start returns from start alone; the wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(start(options));
    connect();
    show_form();
    // Pauses around the bridge's own: a tree comes while it looks, as it stops looking, or after
    // it fell asleep. One that woke nobody would never be taken.
    for (int round = 0; round < 300; ++round) {
        // The count is read before the update; read after it, a tree taken at once would already
        // be in it and the wait would run out.
        auto taken = bridge->trees_taken();
        window->update(form(fmt::format("Round {}", round)));
        ASSERT_TRUE(eventually([&] { return bridge->trees_taken() > taken; })) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 300));
    }
    EXPECT_EQ(*client.get(name, child(frame, 5), ACCESSIBLE, "Name"), Value("Round 299"));

    // The query above is work for the bridge, so the wake-ups are counted from when it sleeps
    // again. The 300 ms then span many times both 1 ms settings.
    ASSERT_TRUE(eventually([&] { return bridge->sleeping(); }));
    auto woken = bridge->wake_ups();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(bridge->wake_ups(), woken) << "an idle bridge is not woken";
    EXPECT_TRUE(bridge->sleeping());
}

TEST_F(AtspiBridge, LosingTheBusDeactivatesEveryWindow)
{
    connect();
    show_form();
    // Ends the bus under a live bridge. The window was activated in connect, so it is owed exactly
    // one deactivation, and that must have run by the time stopped() is true.
    bus.reset();
    ASSERT_TRUE(eventually([&] { return bridge->stopped(); }));
    EXPECT_EQ(recorder.read([](auto& r) { return r.deactivations; }), 1);
    window->update(form());
}

TEST(AtspiBridgeOff, WithoutABusTheBridgeStaysOffAndSaysSoOnce)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // Drops what was logged before, so the count below starts with this bridge.
    ivra::testing::take_logs();
    auto bridge = Bridge::start({ std::string("unix:path=/nonexistent/a11y-bus"), "demo" });
    Recorder recorder;
    auto window = bridge->attach(recorder.handlers(), {});
    ASSERT_TRUE(eventually([&] { return bridge->stopped(); }));
    // Using and dropping the window must add no second line, which is why the log is taken after
    // both.
    window->update(form());
    window.reset();
    std::vector<std::string> said;
    for (auto& line : ivra::testing::take_logs())
        if (line.find("ivra::platform::atspi") != std::string::npos)
            said.push_back(line);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("INFO ivra::platform::atspi: accessibility: the accessibility bus cannot be reached"));
    EXPECT_EQ(recorder.activations, 0);
}

}
}
