/*
 * Serves the windows' accessibility trees on the AT-SPI bus from a thread of its own. Windows
 * leave trees and activation changes in their Slot; the loop takes them, compares a new tree with
 * the mirror it holds and emits the differences as signals. Method calls on the same connection
 * are answered from those mirrors, and requests such as a click or a new value go back through the
 * slot's handlers on that thread. Mirrors are built once a client has made a call, and a lost bus
 * ends the loop without a new attempt.
 */
#include "framework/platform/atspi/bridge.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/dbus/connection.h"
#include "base/dbus/message.h"
#include "base/fatal.h"
#include "base/log.h"
#include "framework/platform/atspi/mirror.h"

namespace ivra::platform::atspi {

namespace {

namespace dbus = base::dbus;
using accessibility::Action;
using accessibility::ActionRequest;
using dbus::Message;
using dbus::Value;

constexpr std::string_view LOG_TARGET = "ivra::platform::atspi";

// The application's own object. It begins with NODE_PREFIX too but has no window and node numbers,
// so parse_path compares it before it looks at the prefix.
constexpr char const* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr std::string_view NODE_PREFIX = "/org/a11y/atspi/accessible/";
constexpr char const* NULL_PATH = "/org/a11y/atspi/null";
constexpr char const* CACHE_PATH = "/org/a11y/atspi/cache";
constexpr char const* REGISTRY = "org.a11y.atspi.Registry";

constexpr std::string_view ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr std::string_view APPLICATION = "org.a11y.atspi.Application";
constexpr std::string_view COMPONENT = "org.a11y.atspi.Component";
constexpr std::string_view ACTION = "org.a11y.atspi.Action";
constexpr std::string_view VALUE = "org.a11y.atspi.Value";
constexpr std::string_view TEXT = "org.a11y.atspi.Text";
constexpr std::string_view PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr std::string_view EVENT_OBJECT = "org.a11y.atspi.Event.Object";
constexpr std::string_view EVENT_WINDOW = "org.a11y.atspi.Event.Window";

constexpr std::string_view UNKNOWN_OBJECT = "org.freedesktop.DBus.Error.UnknownObject";
constexpr std::string_view UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr std::string_view UNKNOWN_PROPERTY = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr std::string_view INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr std::string_view NOT_SUPPORTED = "org.freedesktop.DBus.Error.NotSupported";

// Coordinate kinds of the component interface.
constexpr std::uint32_t COORDS_SCREEN = 0;
constexpr std::uint32_t COORDS_WINDOW = 1;
constexpr std::uint32_t LAYER_WIDGET = 3;
constexpr std::uint32_t LAYER_WINDOW = 7;
// The application is no node of a tree and accessibility::Role has no value for it, so its role is
// given directly as the protocol's number.
constexpr std::uint32_t ROLE_APPLICATION = 75;

// Counted up atomically because windows may attach from different threads. Keys are not handed out
// twice, so a client's old path to a closed window does not come to mean a newer one.
std::atomic<std::uint64_t> g_next_key { 1 };

// A decimal number as the paths write it: digits only, no leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    // A lone "0" passes, since node 0 is the path of a window's frame, while "07" is refused, so
    // that an object has one spelling of its path.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not make a number fit: 18446744073709551616 is one more than 64 bits hold,
    // and from_chars reports it as an error here.
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// What an object path names: the application, or a node within the window whose slot has this key.
// With root set, the two numbers stay 0 and mean nothing.
struct Target {
    bool root { false };
    std::uint64_t window { 0 };
    NodeId node { 0 };
};

// Reads a path such as /org/a11y/atspi/accessible/3/17 as window 3, node 17. Just the form is
// checked; whether that window and node exist is for the caller to find out.
std::optional<Target> parse_path(std::string_view path)
{
    if (path == ROOT_PATH)
        return Target { true };
    if (!path.starts_with(NODE_PREFIX))
        return std::nullopt;
    auto rest = path.substr(NODE_PREFIX.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto window = parse_number(rest.substr(0, slash));
    // A second slash would end up in this part and fail the digit check, so deeper paths are
    // refused.
    auto node = parse_number(rest.substr(slash + 1));
    if (!window || !node)
        return std::nullopt;
    return Target { false, *window, *node };
}

// The inverse of parse_path: the numbers are printed plainly, which is the one form parse_number
// takes back.
std::string node_path(std::uint64_t window, NodeId node)
{
    return fmt::format("{}{}/{}", NODE_PREFIX, window, node);
}

// The (so) pair of bus name and object path by which the protocol points at an object, possibly
// one in another program.
Value reference(std::string name, std::string path)
{
    return dbus::Struct { { Value(std::move(name)), Value(dbus::ObjectPath { std::move(path) }) } };
}

// The element type is written out, so an empty map still goes out with the type a{ss} that the
// client expects.
Value string_map(std::vector<std::pair<std::string, std::string>> entries)
{
    dbus::Array array { "{ss}", {} };
    for (auto& [key, value] : entries)
        array.items.emplace_back(dbus::DictEntry { Value(std::move(key)), Value(std::move(value)) });
    return array;
}

// The protocol carries the 64 state bits as two 32-bit words, low word first: bit 33 of the set
// becomes bit 1 of the second word.
Value state_words(StateSet set)
{
    return dbus::Array { "u", { Value(std::uint32_t(set & 0xffffffffu)), Value(std::uint32_t(set >> 32)) } };
}

std::int32_t clamp_int(double value)
{
    // lround has no specified result for NaN and the infinities, so they become 0.
    if (!std::isfinite(value))
        return 0;
    // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, and limits the result before it is
    // narrowed to 32 bits.
    return std::int32_t(std::clamp(std::lround(value), long(INT32_MIN), long(INT32_MAX)));
}

// Offsets count characters, as the protocol's text interface does.
std::size_t byte_at(std::string const& text, std::int64_t character)
{
    std::size_t byte = 0;
    // Steps over one character a round: its first byte, then the continuation bytes of the form
    // 10xxxxxx. In "aéb", with é in two bytes, character 2 starts at byte 3. A negative count
    // gives 0, and one past the end gives the text's size.
    for (std::int64_t i = 0; i < character && byte < text.size(); ++i) {
        ++byte;
        while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xc0) == 0x80)
            ++byte;
    }
    return byte;
}

// Counts the bytes that begin a character, so the four bytes of "aéb" count as 3. It must agree
// with byte_at on what a character is, because offsets checked against this count are handed to
// that function.
std::int32_t character_count(std::string const& text)
{
    std::int32_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            ++count;
    return count;
}

// A refused call, which answer() turns into a D-Bus error reply. The name is a view and must point
// at lasting text, as the constants above are.
struct CallError {
    std::string_view name;
    std::string text;
};

using Answer = base::Result<std::vector<Value>, CallError>;

CallError error(std::string_view name, std::string text)
{
    return CallError { name, std::move(text) };
}

// Fetches one argument of a call by position and type. A missing argument and one of another type
// both end as InvalidArgs, which the callers pass on with TRY.
template<typename T>
base::Result<T, CallError> arg(std::vector<Value> const& body, std::size_t index)
{
    if (index >= body.size())
        return error(INVALID_ARGS, "an argument is missing");
    if (auto const* value = body[index].get_if<T>())
        return *value;
    return error(INVALID_ARGS, fmt::format("argument {} has the wrong type", index));
}

// Finds the accessibility bus: first the address from the options, then the environment, and last
// the session bus, which is asked for it. The first two are used as given, without a connection to
// the session bus.
base::Result<std::string> resolve_address(Bridge::Options const& options, int wake_fd)
{
    if (options.address)
        return *options.address;
    // A variable that is set but empty counts as not set.
    if (char const* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env)
        return std::string(env);
    // The session bus only where the desktop made one: autolaunching a bus for this would leave a
    // daemon behind that nothing else uses.
    std::string session_address;
    if (char const* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
        session_address = env;
    } else if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With the runtime directory /run/user/1000 this gives unix:path=/run/user/1000/bus, taken
        // up just when that path exists.
        auto socket = std::string(runtime) + "/bus";
        if (::access(socket.c_str(), F_OK) == 0)
            session_address = "unix:path=" + socket;
    }
    if (session_address.empty())
        return base::Error::not_found("no session bus");
    auto session = TRY(dbus::Connection::open(session_address));
    auto call = TRY(Message::method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    LOG_DEBUG(LOG_TARGET, "accessibility: asking the session bus where the accessibility bus is");
    // The question has no time limit, so the descriptor is what lets the bridge's destructor end
    // the wait for a session bus that does not reply.
    auto reply = TRY(session.call(call, dbus::Wait { std::nullopt, wake_fd }));
    auto body = TRY(reply.read());
    if (body.empty())
        return base::Error::invalid_data("org.a11y.Bus gave no address");
    auto address = TRY(body[0].to<std::string>());
    if (address.empty())
        return base::Error::invalid_data("org.a11y.Bus gave an empty address");
    return address;
}

}

// Asks the window where it is now. The callback runs under placement_mutex, which ~BridgeWindow
// also takes: the destructor waits for a running callback, and none starts after it. An empty
// result means the window is gone; a window that gave no callback has a default Placement.
std::optional<Placement> Slot::place()
{
    std::lock_guard lock(placement_mutex);
    if (placement_gone)
        return std::nullopt;
    return placement ? placement() : Placement {};
}

// Holding the bridge keeps its thread running for as long as the window's handle lives.
BridgeWindow::BridgeWindow(std::shared_ptr<Bridge> bridge, std::shared_ptr<Slot> slot)
    : m_bridge(std::move(bridge))
    , m_slot(std::move(slot))
{
}

// Shuts off the placement callback first, then marks the slot as detached. The loop removes the
// window and tells clients when it next takes changes; until then its own reference keeps the slot
// alive.
BridgeWindow::~BridgeWindow()
{
    {
        std::lock_guard lock(m_slot->placement_mutex);
        m_slot->placement_gone = true;
    }
    // Declared outside the locked block so that an untaken tree is freed after the lock is
    // released, not while the adapter thread may be waiting for it.
    std::optional<accessibility::TreeUpdate> pending;
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->detached = true;
        pending = std::move(m_slot->pending);
        m_slot->pending.reset();
    }
    m_bridge->wake();
}

// Leaves a frame's tree for the adapter thread. The slot has room for one: a newer tree replaces
// one not yet taken, so the thread may see fewer trees than there were frames, but it gets the
// latest.
void BridgeWindow::update(accessibility::TreeUpdate update)
{
    std::optional<accessibility::TreeUpdate> displaced;
    {
        std::lock_guard lock(m_slot->mutex);
        displaced = std::exchange(m_slot->pending, std::move(update));
    }
    // Dropping a large tree is work: the adapter thread does it, unless it has ended.
    if (displaced && !m_bridge->m_stopped.load()) {
        std::lock_guard lock(m_bridge->m_mutex);
        m_bridge->m_dropped.push_back(std::move(*displaced));
    }
    m_bridge->hand_over();
}

// Keeps the latest value alone. If a window becomes active and inactive again before the loop
// looks, the loop finds false, and take_changes emits nothing if that is what it already had.
void BridgeWindow::set_active(bool active)
{
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->activation = active;
    }
    m_bridge->hand_over();
}

// The adapter thread's state: the connection, every window's newest tree, and the handshake.
struct Bridge::Loop {
    // An attached window as the loop knows it. The mirror is empty until a client has asked, and
    // stays so if the window has no activated handler; active is the last activation taken,
    // recorded even without a mirror.
    struct Window {
        std::shared_ptr<Slot> slot;
        std::optional<Mirror> mirror;
        bool active { false };
    };

    Loop(Bridge& owner, dbus::Connection bus)
        : bridge(owner)
        , connection(std::move(bus))
    {
    }

    // The loop is a local of Bridge::run, on a thread the bridge's destructor joins, so the
    // reference outlasts it.
    Bridge& bridge;
    dbus::Connection connection;
    // The order is that of the application's children. Positions shift when a window leaves, so
    // paths carry the slot's key instead of the index.
    std::vector<Window> windows;
    // Raised by the first call that counts as a client's, and lowered when the bus is lost.
    bool active { false };
    // Set while the reply to Embed is outstanding; handle() knows that reply by this number.
    std::optional<std::uint32_t> embed_serial;
    // The sender of the Embed reply, empty until it has come. answer() uses it to tell the
    // registry's calls from a client's.
    std::string registry_name;
    // What the application reports as its parent: the registry's root at first, then the reference
    // from the Embed reply.
    Value desktop { reference(REGISTRY, ROOT_PATH) };
    // Written by a Set of the application's Id and given back when that property is read.
    std::int32_t application_id { 0 };

    void run();
    void embed();
    void take_changes();
    void activate();
    void activate_window(Window& window);
    void deactivate();
    void handle(Message const& message);
    void answer(Message const& call);
    Answer respond(Message const& call);
    Answer respond_root(std::string_view interface, std::string_view member, std::vector<Value> const& body);
    Answer respond_node(std::size_t window, NodeId id, std::string_view interface, std::string_view member, std::vector<Value> const& body);
    std::optional<Value> root_property(std::string_view interface, std::string_view name);
    std::optional<Value> node_property(std::size_t window, NodeId id, std::string_view interface, std::string_view name);
    std::vector<std::string> node_interfaces(Node const& node) const;
    Answer set_property(std::optional<Target> target, std::vector<Value> const& body);
    void emit(std::string const& path, std::string_view member, std::string_view detail, std::int32_t detail1, std::int32_t detail2, Value data,
        std::string_view interface = EVENT_OBJECT);
    void emit_activation(std::size_t window);
    void emit_window_events(std::size_t window, std::vector<Event> const& events);

    Window* find_window(std::uint64_t key, std::size_t* index = nullptr);
    Value self(std::string path) const { return reference(connection.unique_name(), std::move(path)); }
    // The protocol's way to say "no object", used where an index is out of range or no child lies
    // under a point; those answers are not errors.
    Value null_reference() const { return self(NULL_PATH); }
    // A window's frame is node 0 of its tree, so this needs no mirror, and it can go out before a
    // client has asked for one.
    Value frame_reference(std::size_t window) const { return self(node_path(windows[window].slot->key, 0)); }
    Value node_reference(std::size_t window, NodeId id) const { return self(node_path(windows[window].slot->key, id)); }
    std::array<double, 4> device_bounds(std::size_t window, NodeId id);
    std::array<std::int32_t, 4> extents(std::size_t window, NodeId id, std::uint32_t coords);
};

// The pointer and the index hold until the list of windows changes. The index is written just when
// the window is found, so callers test the pointer first.
Bridge::Loop::Window* Bridge::Loop::find_window(std::uint64_t key, std::size_t* index)
{
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].slot->key != key)
            continue;
        if (index)
            *index = i;
        return &windows[i];
    }
    return nullptr;
}

// Waits for a message or a wake-up, deals with it and then takes what the windows left. It returns
// when the connection fails or the bridge is stopping.
void Bridge::Loop::run()
{
    using Clock = std::chrono::steady_clock;
    embed();
    std::optional<Clock::time_point> lingering;
    for (;;) {
        dbus::Wait wait { std::nullopt, bridge.m_wake.get() };
        // For a time after a tree was taken, the thread looks again at short intervals with
        // m_sleeping down, and hand_over then needs no system call. Were linger 100 ms and look 5
        // ms, a window drawing every 16 ms would keep extending the period and write to no
        // descriptor for its trees.
        if (lingering && Clock::now() < *lingering) {
            wait.timeout = bridge.m_options.look;
        } else {
            lingering.reset();
            // The flag must go up before m_changed is read. The other way round, a tree handed
            // over between the two steps would see the flag down, wake nobody and lie there until
            // something else happened.
            bridge.m_sleeping.store(true);
            // A tree handed over before the flag was up woke nobody.
            if (bridge.m_changed.load())
                wait.timeout = std::chrono::milliseconds(0);
        }
        auto received = connection.receive(wait);
        // While the thread works the flag is down, so windows just set m_changed, which is read
        // again before the next sleep.
        bridge.m_sleeping.store(false);
        bridge.m_wake_ups.fetch_add(1);
        // A failed receive is the end of the connection. The windows are told through deactivate,
        // and Bridge::run then marks the bridge as stopped.
        if (!received) {
            LOG_INFO(LOG_TARGET, "accessibility: the accessibility bus was lost ({}); assistive technologies no longer see this program",
                received.error().text());
            deactivate();
            return;
        }
        if (*received) {
            handle(**received);
        } else {
            std::uint64_t count = 0;
            // Empties the counter, which would otherwise leave the descriptor readable and the
            // wait without effect. After a mere timeout there is nothing to read, and as the
            // descriptor does not block, the read fails at once and the loop goes on.
            while (::read(bridge.m_wake.get(), &count, sizeof count) < 0 && errno == EINTR) { }
            // Looked at when no message came. If one did, the counter stays unread and ends a
            // later wait, so the request to stop is not lost.
            if (bridge.m_stopping.load())
                return;
        }
        // Also after a message, so that a busy client does not keep the trees waiting.
        if (bridge.m_changed.exchange(false)) {
            // The count tells whether a tree was among the changes. A window that came, went or
            // changed its activation does not start or extend the lingering.
            auto taken = bridge.m_trees_taken.load();
            take_changes();
            if (bridge.m_trees_taken.load() != taken)
                lingering = Clock::now() + bridge.m_options.linger;
        }
    }
}

// Offers the application's root object to the registry, which lists it for assistive technologies.
// A failure does not end the loop: calls that arrive anyway are still answered.
void Bridge::Loop::embed()
{
    auto call = Message::method_call(REGISTRY, ROOT_PATH, "org.a11y.atspi.Socket", "Embed");
    if (!call)
        return;
    if (!call->append({ reference(connection.unique_name(), ROOT_PATH) }))
        return;
    // Answered later in the loop: the registry asks us for our id before it answers.
    if (auto serial = connection.send(*call)) {
        embed_serial = *serial;
        LOG_DEBUG(LOG_TARGET, "accessibility: asked the registry to list us");
    } else
        LOG_INFO(LOG_TARGET, "accessibility: could not ask the registry to list us: {}", serial.error().text());
}

// Applies what the windows left since the last round: first the new windows, then for each window
// its removal, its newest tree and its activation. The list of windows belongs to this thread and
// needs no lock; just the hand-over points are locked.
void Bridge::Loop::take_changes()
{
    std::vector<std::shared_ptr<Slot>> attached;
    std::vector<accessibility::TreeUpdate> dropped;
    {
        std::lock_guard lock(bridge.m_mutex);
        // Swapping keeps the lock short. The trees that update() displaced are freed below, after
        // its release, and not on a window's thread.
        attached.swap(bridge.m_attached);
        dropped.swap(bridge.m_dropped);
    }
    dropped.clear();
    for (auto& slot : attached) {
        windows.push_back({ std::move(slot), std::nullopt, false });
        // Once clients are asking, a new window gets its mirror before it is announced, so one
        // that follows the reference in the event finds its nodes.
        if (active)
            activate_window(windows.back());
        // The window is already in the list, because frame_reference reads its key there. The
        // event carries the index of the new child: 2 for the third window.
        emit(ROOT_PATH, "ChildrenChanged", "add", std::int32_t(windows.size() - 1), 0, Value::variant(frame_reference(windows.size() - 1)));
    }
    // The index moves on at the end of the body, for windows that stay. When window 1 of three is
    // removed, the old window 2 takes its place and is looked at next.
    for (std::size_t i = 0; i < windows.size();) {
        auto& window = windows[i];
        std::optional<accessibility::TreeUpdate> pending;
        std::optional<bool> activation;
        bool detached = false;
        {
            // The lock covers the moves alone. Comparing trees and sending events take longer and
            // happen after it, so the window's thread is not held up in its frame.
            std::lock_guard lock(window.slot->mutex);
            detached = window.slot->detached;
            pending = std::move(window.slot->pending);
            window.slot->pending.reset();
            activation = std::exchange(window.slot->activation, std::nullopt);
        }
        if (detached) {
            // The reference has to be made before the erase, since it reads the slot's key. After
            // the erase the variable window no longer refers to this entry and must not be used.
            auto gone = frame_reference(i);
            windows.erase(windows.begin() + std::ptrdiff_t(i));
            emit(ROOT_PATH, "ChildrenChanged", "remove", std::int32_t(i), 0, Value::variant(std::move(gone)));
            continue;
        }
        // A window without a mirror has its tree counted and dropped: activate_window asks for a
        // whole one when a client comes.
        if (pending && window.mirror) {
            auto next = Mirror::from(std::move(*pending));
            // The comparison needs the old tree, so the mirror is replaced after it.
            auto events = difference(*window.mirror, next);
            window.mirror = std::move(next);
            emit_window_events(i, events);
        }
        // Moving the tree out of the optional leaves it engaged, so compared and dropped trees are
        // both counted.
        if (pending)
            bridge.m_trees_taken.fetch_add(1);
        // Comes after the tree, so that the title sent with the event is from the newest one. The
        // new value is stored even without a mirror, for a client that asks for the state later.
        if (activation && *activation != window.active) {
            window.active = *activation;
            if (window.mirror)
                emit_activation(i);
        }
        ++i;
    }
}

// Called for client calls; the first builds the mirrors and the later ones return at once. Windows
// that attach afterwards are activated by take_changes.
void Bridge::Loop::activate()
{
    if (active)
        return;
    active = true;
    bridge.m_active = true;
    for (auto& window : windows)
        activate_window(window);
}

// Asks the window for a whole tree and keeps it as the mirror later trees are compared with. The
// handler runs on this thread, so the client whose call brought it about waits until the tree is
// there.
void Bridge::Loop::activate_window(Window& window)
{
    if (window.mirror || !window.slot->handlers.activated)
        return;
    window.mirror = Mirror::from(window.slot->handlers.activated());
}

void Bridge::Loop::deactivate()
{
    active = false;
    bridge.m_active = false;
    for (auto& window : windows) {
        // A mirror means that the activated handler has run, so deactivated is not called on a
        // window that was not activated.
        if (!window.mirror)
            continue;
        window.mirror.reset();
        if (window.slot->handlers.deactivated)
            window.slot->handlers.deactivated();
    }
}

// Calls are answered, and of the replies just the one to Embed matters. Other replies and signals
// are ignored.
void Bridge::Loop::handle(Message const& message)
{
    switch (message.type()) {
    case dbus::MessageType::MethodReturn:
    case dbus::MessageType::Error:
        if (embed_serial && message.reply_serial() == *embed_serial) {
            // Cleared for an error too, because the handshake is over either way.
            embed_serial.reset();
            if (message.type() == dbus::MessageType::Error) {
                LOG_INFO(LOG_TARGET, "accessibility: the registry did not list us: {}", message.as_error().text());
                return;
            }
            // From here on, calls by this sender no longer count as a client's and do not make the
            // windows build trees.
            registry_name = message.sender();
            // If the body is not the expected reference, the default parent stays.
            if (auto body = message.read(); body && !body->empty() && body->front().get_if<dbus::Struct>())
                desktop = body->front();
            bridge.m_registered = true;
            LOG_DEBUG(LOG_TARGET, "accessibility: listed by the registry");
        }
        return;
    case dbus::MessageType::MethodCall:
        if (embed_serial)
            LOG_DEBUG(LOG_TARGET, "accessibility: before the registry listed us, {} asked {}.{}", message.sender(), message.interface(), message.member());
        answer(message);
        return;
    default:
        return;
    }
}

void Bridge::Loop::answer(Message const& call)
{
    // The registry's own calls during the handshake are not a client asking.
    bool handshake = call.sender() == registry_name || (call.interface() == PROPERTIES && call.member() == "Set");
    // Comes before respond, which looks for nodes in the mirrors: otherwise a first call to a
    // window's node would be told that there is no such object.
    if (!handshake)
        activate();
    auto answered = respond(call);
    base::Result<Message> reply = answered ? call.method_return() : call.error_reply(answered.error().name, answered.error().text);
    if (reply && answered) {
        // An answer that cannot be put into the message becomes an error reply, so the client gets
        // a reply and does not wait for one in vain.
        if (auto appended = reply->append(*answered); !appended)
            reply = call.error_reply(INVALID_ARGS, appended.error().text());
    }
    if (!reply) {
        LOG_DEBUG(LOG_TARGET, "accessibility: no answer to {}.{}: {}", call.interface(), call.member(), reply.error().text());
        return;
    }
    if (auto sent = connection.send(*reply); !sent)
        LOG_DEBUG(LOG_TARGET, "accessibility: the answer to {}.{} was not sent: {}", call.interface(), call.member(), sent.error().text());
}

// Finds the object a call is for and passes the call on. respond_root takes the application's
// methods; respond_node and node_property take a node's, and rely on the checks made here that the
// window has a mirror and the mirror has the node.
Answer Bridge::Loop::respond(Message const& call)
{
    auto body_read = call.read();
    if (!body_read)
        return error(INVALID_ARGS, body_read.error().text());
    auto const& body = *body_read;
    auto interface = call.interface();
    auto member = call.member();
    auto path = call.path();

    // Answered before the path is looked at, so a ping succeeds on a path that names no object as
    // well.
    if (interface == "org.freedesktop.DBus.Peer" && member == "Ping")
        return std::vector<Value> {};
    // The cache has its own path outside the tree. Its list is empty but has the full item type,
    // so a client has nothing to preload and goes to the objects themselves.
    if (path == CACHE_PATH) {
        if (interface == "org.a11y.atspi.Cache" && member == "GetItems")
            return std::vector<Value> { dbus::Array { "((so)(so)(so)iiassusau)", {} } };
        return error(UNKNOWN_METHOD, "the cache lists nothing");
    }
    auto target = parse_path(path);
    if (!target)
        return error(UNKNOWN_OBJECT, "no such object");
    // Goes ahead of the lookup below because set_property finds the window and node itself, and
    // just for the one node property that can be written.
    if (interface == PROPERTIES && member == "Set")
        return set_property(target, body);

    std::size_t window = 0;
    if (!target->root) {
        auto* found = find_window(target->window, &window);
        if (!found || !found->mirror || !found->mirror->find(target->node))
            return error(UNKNOWN_OBJECT, "no such object");
    }
    if (interface == PROPERTIES && (member == "Get" || member == "GetAll")) {
        auto name = TRY(arg<std::string>(body, 0));
        std::vector<std::string> names;
        if (member == "Get") {
            names.push_back(TRY(arg<std::string>(body, 1)));
        } else {
            // What GetAll lists for each interface. It must be kept in step with root_property and
            // node_property: a property added there but not here answers Get and is missing from
            // GetAll. An interface not listed gives an empty dictionary.
            static std::vector<std::pair<std::string_view, std::vector<std::string>>> const all {
                { ACCESSIBLE, { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId" } },
                { APPLICATION, { "ToolkitName", "Version", "AtspiVersion", "Id" } },
                { ACTION, { "NActions" } },
                { VALUE, { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" } },
                { TEXT, { "CharacterCount", "CaretOffset" } },
            };
            for (auto const& [owner, list] : all)
                if (owner == name)
                    names = list;
        }
        std::vector<std::pair<std::string, Value>> found;
        for (auto const& property : names) {
            auto value = target->root ? root_property(name, property) : node_property(window, target->node, name, property);
            if (!value) {
                // Get names one property and fails if it is absent, while GetAll leaves it out.
                // For a node without a value, Get of CurrentValue is an error and GetAll of that
                // interface an empty dictionary.
                if (member == "Get")
                    return error(UNKNOWN_PROPERTY, fmt::format("no property {}.{}", name, property));
                continue;
            }
            found.emplace_back(property, std::move(*value));
        }
        // The list has its one entry here, since a Get without a value has already returned.
        if (member == "Get")
            return std::vector<Value> { Value::variant(std::move(found.front().second)) };
        return std::vector<Value> { Value::dict(std::move(found)) };
    }
    if (target->root)
        return respond_root(interface, member, body);
    return respond_node(window, target->node, interface, member, body);
}

// An empty result means that the application has no such property. ChildCount counts the attached
// windows whether they have mirrors or not, which matches what GetChildren lists.
std::optional<Value> Bridge::Loop::root_property(std::string_view interface, std::string_view name)
{
    if (interface == ACCESSIBLE) {
        if (name == "Name")
            return Value(bridge.m_options.name);
        if (name == "Description" || name == "Locale" || name == "AccessibleId")
            return Value(std::string());
        if (name == "Parent")
            return desktop;
        if (name == "ChildCount")
            return Value(std::int32_t(windows.size()));
    }
    if (interface == APPLICATION) {
        if (name == "ToolkitName")
            return Value("ivra");
        if (name == "Version")
            return Value("1.0");
        if (name == "AtspiVersion")
            return Value("2.1");
        if (name == "Id")
            return Value(application_id);
    }
    return std::nullopt;
}

// The methods of the application's object, whose children are the windows in the order of the
// list. Nothing here touches a mirror, so it works for windows that have none.
Answer Bridge::Loop::respond_root(std::string_view interface, std::string_view member, std::vector<Value> const& body)
{
    if (interface == APPLICATION && member == "GetLocale")
        return std::vector<Value> { Value(std::string()) };
    if (interface != ACCESSIBLE)
        return error(UNKNOWN_METHOD, fmt::format("the application has no {}.{}", interface, member));
    if (member == "GetChildAtIndex") {
        auto index = TRY(arg<std::int32_t>(body, 0));
        // An index out of range is answered with the null reference and not with an error.
        if (index < 0 || std::size_t(index) >= windows.size())
            return std::vector<Value> { null_reference() };
        return std::vector<Value> { frame_reference(std::size_t(index)) };
    }
    if (member == "GetChildren") {
        dbus::Array children { "(so)", {} };
        for (std::size_t i = 0; i < windows.size(); ++i)
            children.items.push_back(frame_reference(i));
        return std::vector<Value> { std::move(children) };
    }
    if (member == "GetIndexInParent")
        return std::vector<Value> { Value(std::int32_t(-1)) };
    if (member == "GetRelationSet")
        return std::vector<Value> { dbus::Array { "(ua(so))", {} } };
    if (member == "GetRole")
        return std::vector<Value> { Value(ROLE_APPLICATION) };
    if (member == "GetRoleName" || member == "GetLocalizedRoleName")
        return std::vector<Value> { Value(std::string(atspi_role_name(ROLE_APPLICATION))) };
    if (member == "GetState")
        return std::vector<Value> { state_words(0) };
    if (member == "GetAttributes")
        return std::vector<Value> { string_map({}) };
    if (member == "GetApplication")
        return std::vector<Value> { self(ROOT_PATH) };
    if (member == "GetInterfaces")
        return std::vector<Value> { Value::strings({ std::string(ACCESSIBLE), std::string(APPLICATION) }) };
    return error(UNKNOWN_METHOD, fmt::format("the application has no {}.{}", interface, member));
}

// Lists Value and Text by the same tests that node_property and respond_node make before they
// serve them, so the list and the answers agree. A change to one side must be made on the other.
std::vector<std::string> Bridge::Loop::node_interfaces(Node const& node) const
{
    std::vector<std::string> names { std::string(ACCESSIBLE), std::string(COMPONENT) };
    if (!offered_actions(node).empty())
        names.emplace_back(ACTION);
    if (offers_value(node))
        names.emplace_back(VALUE);
    if (offers_text(node))
        names.emplace_back(TEXT);
    return names;
}

// Left, top, right and bottom in device pixels, relative to the window's content. The frame's size
// comes from the window's current placement and not from the tree. A node without bounds, and the
// frame of a closed window, get defaults instead of an error.
std::array<double, 4> Bridge::Loop::device_bounds(std::size_t window, NodeId id)
{
    if (id == 0) {
        auto placement = windows[window].slot->place().value_or(Placement {});
        return { 0, 0, placement.width, placement.height };
    }
    auto const* entry = windows[window].mirror->find(id);
    if (!entry || !entry->node.bounds)
        return { 0, 0, 0, 0 };
    return *entry->node.bounds;
}

// Turns the edges into x, y, width and height in the coordinates asked for. A node at 10, 20, 110,
// 60 in a window placed at 300, 200 gives 310, 220, 100, 40 on the screen and 10, 20, 100, 40 in
// the window.
std::array<std::int32_t, 4> Bridge::Loop::extents(std::size_t window, NodeId id, std::uint32_t coords)
{
    auto bounds = device_bounds(window, id);
    double x = bounds[0], y = bounds[1];
    if (coords == COORDS_SCREEN) {
        auto placement = windows[window].slot->place().value_or(Placement {});
        x += placement.x;
        y += placement.y;
    } else if (coords != COORDS_WINDOW) {
        // Other kinds are taken as relative to the parent: the node above, with its parent at 5,
        // 5, starts at 5, 15. The frame has no parent here and keeps its window coordinates.
        auto const* entry = windows[window].mirror->find(id);
        if (entry && entry->parent) {
            auto parent = device_bounds(window, *entry->parent);
            x -= parent[0];
            y -= parent[1];
        }
    }
    // The size is rounded from the difference of the exact edges, so it does not change with the
    // origin chosen.
    return { clamp_int(x), clamp_int(y), clamp_int(bounds[2] - bounds[0]), clamp_int(bounds[3] - bounds[1]) };
}

// Reads a node's property from the mirror. The window must have a mirror with this node in it, as
// respond has checked. An empty result covers an unknown name and an interface that the node does
// not offer.
std::optional<Value> Bridge::Loop::node_property(std::size_t window, NodeId id, std::string_view interface, std::string_view name)
{
    auto const& mirror = *windows[window].mirror;
    auto const& entry = *mirror.find(id);
    Node const& node = entry.node;
    if (interface == ACCESSIBLE) {
        if (name == "Name")
            return Value(node.label.value_or(""));
        if (name == "Description")
            return Value(node.description.value_or(""));
        // The frame has no parent within its tree; above it stands the application.
        if (name == "Parent")
            return entry.parent ? node_reference(window, *entry.parent) : self(ROOT_PATH);
        if (name == "ChildCount")
            return Value(std::int32_t(node.children.size()));
        if (name == "Locale")
            return Value(std::string());
        if (name == "AccessibleId")
            return Value(node.author_id.value_or(""));
    }
    if (interface == ACTION && name == "NActions")
        return Value(std::int32_t(offered_actions(node).size()));
    if (interface == VALUE && offers_value(node)) {
        if (name == "MinimumValue")
            return Value(node.min_numeric_value.value_or(0.0));
        if (name == "MaximumValue")
            return Value(node.max_numeric_value.value_or(0.0));
        if (name == "MinimumIncrement")
            return Value(node.numeric_value_step.value_or(0.0));
        // Read without a check, so offers_value must not accept a node that lacks a numeric value.
        // The same holds for offers_text and the node's text below.
        if (name == "CurrentValue")
            return Value(*node.numeric_value);
        if (name == "Text")
            return Value(node.value.value_or(""));
    }
    if (interface == TEXT && offers_text(node)) {
        if (name == "CharacterCount")
            return Value(character_count(*node.value));
        // A node carries neither caret nor selection, so the offset is given as 0, and the text
        // methods report no selections.
        if (name == "CaretOffset")
            return Value(std::int32_t(0));
    }
    return std::nullopt;
}

// Two properties can be set: the application's Id, which is stored here, and a node's
// CurrentValue, which goes to the window as a request. The mirror is left alone; a changed value
// shows when the window hands over its next tree.
Answer Bridge::Loop::set_property(std::optional<Target> target, std::vector<Value> const& body)
{
    auto interface = TRY(arg<std::string>(body, 0));
    auto name = TRY(arg<std::string>(body, 1));
    if (body.size() < 3)
        return error(INVALID_ARGS, "the value is missing");
    // Properties.Set carries the new value inside a variant, and the type checks below need what
    // is within it.
    auto const& value = body[2].unwrapped();
    if (target->root && interface == APPLICATION && name == "Id") {
        auto const* id = value.get_if<std::int32_t>();
        if (!id)
            return error(INVALID_ARGS, "the id is a 32-bit number");
        application_id = *id;
        return std::vector<Value> {};
    }
    if (!target->root && interface == VALUE && name == "CurrentValue") {
        std::size_t window = 0;
        auto* found = find_window(target->window, &window);
        // respond sends a Set here before its own lookup, so a missing window, mirror or node has
        // to be caught at this point.
        auto const* entry = found && found->mirror ? found->mirror->find(target->node) : nullptr;
        if (!entry)
            return error(UNKNOWN_OBJECT, "no such object");
        auto const* number = value.get_if<double>();
        // NaN and the infinities are refused here, so the handler gets finite numbers.
        if (!number || !std::isfinite(*number))
            return error(INVALID_ARGS, "a value is a finite number");
        if (!offers_value(entry->node) || !entry->node.supports(Action::SetValue))
            return error(NOT_SUPPORTED, "the value cannot be set");
        // The number goes out as the client sent it, not limited to the node's minimum and
        // maximum. The handler runs on this thread, and the client has its reply when it returns.
        found->slot->handlers.action(ActionRequest { Action::SetValue, target->node, accessibility::ActionData(*number) });
        return std::vector<Value> {};
    }
    return error(NOT_SUPPORTED, fmt::format("{}.{} cannot be set", interface, name));
}

// A node's methods, grouped by interface. The window must have a mirror that holds the node, since
// both are used unchecked. A member that its group does not know, and an interface the node does
// not offer, run down to the error at the end.
Answer Bridge::Loop::respond_node(std::size_t window, NodeId id, std::string_view interface, std::string_view member, std::vector<Value> const& body)
{
    auto& slot = *windows[window].slot;
    auto const& mirror = *windows[window].mirror;
    auto const& entry = *mirror.find(id);
    Node const& node = entry.node;

    if (interface == ACCESSIBLE) {
        if (member == "GetChildAtIndex") {
            auto index = TRY(arg<std::int32_t>(body, 0));
            if (index < 0 || std::size_t(index) >= node.children.size())
                return std::vector<Value> { null_reference() };
            return std::vector<Value> { node_reference(window, node.children[std::size_t(index)]) };
        }
        if (member == "GetChildren") {
            dbus::Array children { "(so)", {} };
            for (NodeId child : node.children)
                children.items.push_back(node_reference(window, child));
            return std::vector<Value> { std::move(children) };
        }
        // For the frame this is the window's place in the list, the same index under which the
        // application's GetChildAtIndex finds it.
        if (member == "GetIndexInParent")
            return std::vector<Value> { Value(std::int32_t(entry.parent ? entry.index_in_parent : window)) };
        if (member == "GetRelationSet")
            return std::vector<Value> { dbus::Array { "(ua(so))", {} } };
        if (member == "GetRole")
            return std::vector<Value> { Value(atspi_role(node.role)) };
        if (member == "GetRoleName" || member == "GetLocalizedRoleName")
            return std::vector<Value> { Value(std::string(atspi_role_name(atspi_role(node.role)))) };
        if (member == "GetState") {
            auto states = mirror.states(id);
            // Activation is not part of the tree: it comes from set_active, so it is added to the
            // frame's states here.
            if (id == 0 && windows[window].active)
                states |= state_bit(State::Active);
            return std::vector<Value> { state_words(states) };
        }
        if (member == "GetAttributes") {
            std::vector<std::pair<std::string, std::string>> attributes;
            // Leaves out what the node does not set and writes numbers as decimal text. A node
            // with level 2 and no set size gives level "2" and no setsize entry; a value of 0 is
            // set, and is sent.
            auto add = [&](char const* key, auto const& value) {
                if (!value)
                    return;
                if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>)
                    attributes.emplace_back(key, *value);
                else
                    attributes.emplace_back(key, fmt::format("{}", *value));
            };
            add("id", node.author_id);
            add("keyshortcuts", node.keyboard_shortcut);
            add("placeholder-text", node.placeholder);
            add("level", node.level);
            add("posinset", node.position_in_set);
            add("setsize", node.size_of_set);
            add("rowindex", node.row_index);
            add("colindex", node.column_index);
            add("rowcount", node.row_count);
            add("colcount", node.column_count);
            return std::vector<Value> { string_map(std::move(attributes)) };
        }
        if (member == "GetApplication")
            return std::vector<Value> { self(ROOT_PATH) };
        if (member == "GetInterfaces")
            return std::vector<Value> { Value::strings(node_interfaces(node)) };
    }

    if (interface == COMPONENT) {
        if (member == "GetExtents") {
            auto coords = TRY(arg<std::uint32_t>(body, 0));
            auto [x, y, w, h] = extents(window, id, coords);
            // One struct of four numbers, unlike GetCharacterExtents below, which returns four
            // separate values.
            return std::vector<Value> { dbus::Struct { { Value(x), Value(y), Value(w), Value(h) } } };
        }
        if (member == "GetPosition" || member == "GetSize") {
            auto coords = TRY(arg<std::uint32_t>(body, 0));
            auto [x, y, w, h] = extents(window, id, coords);
            if (member == "GetPosition")
                return std::vector<Value> { Value(x), Value(y) };
            return std::vector<Value> { Value(w), Value(h) };
        }
        if (member == "Contains" || member == "GetAccessibleAtPoint") {
            auto x = TRY(arg<std::int32_t>(body, 0));
            auto y = TRY(arg<std::int32_t>(body, 1));
            auto coords = TRY(arg<std::uint32_t>(body, 2));
            auto inside = [&](NodeId candidate) {
                auto [left, top, width, height] = extents(window, candidate, coords);
                // The right and bottom edges are outside: left 10 and width 100 hold x from 10 to
                // 109. The sums are made in 64 bits because left plus width may exceed 32.
                return x >= left && y >= top && std::int64_t(x) < std::int64_t(left) + width && std::int64_t(y) < std::int64_t(top) + height;
            };
            if (member == "Contains")
                return std::vector<Value> { Value(inside(id)) };
            // The deepest descendant under the point, the last drawn first.
            std::optional<NodeId> hit;
            // The search starts below the node, so a point that none of its children holds gives
            // the null reference and not the node itself. Children of a node that does not hold
            // the point are not looked at, even if they reach beyond its bounds.
            NodeId at = id;
            for (bool descended = true; descended;) {
                descended = false;
                // Relies on the mirror having an entry for the ids its nodes list as children.
                auto const& children = mirror.find(at)->node.children;
                for (auto child = children.rbegin(); child != children.rend(); ++child) {
                    if (!inside(*child))
                        continue;
                    hit = at = *child;
                    descended = true;
                    break;
                }
            }
            return std::vector<Value> { hit ? node_reference(window, *hit) : null_reference() };
        }
        if (member == "GrabFocus") {
            if (!node.supports(Action::Focus))
                return std::vector<Value> { Value(false) };
            slot.handlers.action(ActionRequest { Action::Focus, id, std::nullopt });
            // True says that the request was handed to the window, not that the focus has moved;
            // that shows in a later tree.
            return std::vector<Value> { Value(true) };
        }
        if (member == "GetLayer")
            return std::vector<Value> { Value(id == 0 ? LAYER_WINDOW : LAYER_WIDGET) };
        if (member == "GetMDIZOrder")
            return std::vector<Value> { Value(std::int16_t(0)) };
        if (member == "GetAlpha")
            return std::vector<Value> { Value(1.0) };
    }

    if (interface == ACTION) {
        // A client names an action by its position in this list. Listing and performing both take
        // it from the node as it is in the mirror now, so a position means the same in both while
        // the tree stays the same.
        auto actions = offered_actions(node);
        if (member == "GetActions") {
            dbus::Array list { "(sss)", {} };
            // What is not Click is named "focus" here and below, which relies on offered_actions
            // giving no other kinds. The keyboard shortcut belongs to the click.
            for (auto action : actions)
                list.items.push_back(dbus::Struct { { Value(action == Action::Click ? "click" : "focus"), Value(std::string()),
                    Value(action == Action::Click ? node.keyboard_shortcut.value_or("") : std::string()) } });
            return std::vector<Value> { std::move(list) };
        }
        if (member == "DoAction" || member == "GetName" || member == "GetLocalizedName" || member == "GetDescription" || member == "GetKeyBinding") {
            auto index = TRY(arg<std::int32_t>(body, 0));
            // Checked once for the five members that take an index. Unlike a child's index, a
            // wrong one is an error here, as there is no null action to return.
            if (index < 0 || std::size_t(index) >= actions.size())
                return error(INVALID_ARGS, fmt::format("there is no action {}", index));
            auto action = actions[std::size_t(index)];
            if (member == "DoAction") {
                slot.handlers.action(ActionRequest { action, id, std::nullopt });
                return std::vector<Value> { Value(true) };
            }
            if (member == "GetDescription")
                return std::vector<Value> { Value(std::string()) };
            if (member == "GetKeyBinding")
                return std::vector<Value> { Value(action == Action::Click ? node.keyboard_shortcut.value_or("") : std::string()) };
            return std::vector<Value> { Value(action == Action::Click ? "click" : "focus") };
        }
    }

    if (interface == TEXT && offers_text(node)) {
        auto const& text = *node.value;
        auto count = character_count(text);
        // Cuts by characters, with a negative or too large end meaning the end of the text. In
        // "aéb", 1 to 2 gives bytes 1 to 3, which is "é", and 1 to -1 gives "éb"; 3 to 1 gives an
        // empty string, because start is brought down to end.
        auto slice = [&](std::int64_t start, std::int64_t end) {
            if (end < 0 || end > count)
                end = count;
            // end must be settled first: it is the upper bound here and may not be below 0.
            start = std::clamp<std::int64_t>(start, 0, end);
            auto from = byte_at(text, start);
            return text.substr(from, byte_at(text, end) - from);
        };
        if (member == "GetText") {
            auto start = TRY(arg<std::int32_t>(body, 0));
            auto end = TRY(arg<std::int32_t>(body, 1));
            return std::vector<Value> { Value(slice(start, end)) };
        }
        if (member == "GetCharacterAtOffset") {
            auto offset = TRY(arg<std::int32_t>(body, 0));
            // An offset outside the text gives 0 instead of an error.
            if (offset < 0 || offset >= count)
                return std::vector<Value> { Value(std::int32_t(0)) };
            auto piece = slice(offset, offset + 1);
            // Puts the code point together from the character's UTF-8 bytes. For "é", the bytes C3
            // and A9 give 3 shifted left by 6, which is 192, plus 41, so 233. A piece that is not
            // one to four bytes long leaves 0.
            std::int32_t code = 0;
            auto const* bytes = reinterpret_cast<unsigned char const*>(piece.data());
            if (piece.size() == 1)
                code = bytes[0];
            else if (piece.size() == 2)
                code = ((bytes[0] & 0x1f) << 6) | (bytes[1] & 0x3f);
            else if (piece.size() == 3)
                code = ((bytes[0] & 0x0f) << 12) | ((bytes[1] & 0x3f) << 6) | (bytes[2] & 0x3f);
            else if (piece.size() == 4)
                code = ((bytes[0] & 0x07) << 18) | ((bytes[1] & 0x3f) << 12) | ((bytes[2] & 0x3f) << 6) | (bytes[3] & 0x3f);
            return std::vector<Value> { Value(code) };
        }
        // The answer is the whole text with its range, whichever offset and kind of boundary were
        // asked for; the arguments are not read.
        if (member == "GetStringAtOffset" || member == "GetTextAtOffset")
            return std::vector<Value> { Value(text), Value(std::int32_t(0)), Value(count) };
        if (member == "GetNSelections")
            return std::vector<Value> { Value(std::int32_t(0)) };
        if (member == "GetSelection")
            return std::vector<Value> { Value(std::int32_t(0)), Value(std::int32_t(0)) };
        if (member == "GetDefaultAttributes")
            return std::vector<Value> { string_map({}) };
        // No formatting is known, so the whole text counts as one run without attributes.
        if (member == "GetAttributes" || member == "GetAttributeRun")
            return std::vector<Value> { string_map({}), Value(std::int32_t(0)), Value(count) };
        if (member == "GetCharacterExtents") {
            // The coordinate kind is the second argument, after the offset. The tree has no boxes
            // for single characters, so the offset is not used and the node's own rectangle is
            // returned.
            auto coords = TRY(arg<std::uint32_t>(body, 1));
            auto [x, y, w, h] = extents(window, id, coords);
            return std::vector<Value> { Value(x), Value(y), Value(w), Value(h) };
        }
    }
    return error(UNKNOWN_METHOD, fmt::format("the object has no {}.{}", interface, member));
}

// Sends one event in the protocol's common layout: a detail word, two numbers, a variant and an
// empty property map. The callers wrap data in a variant themselves. An event that cannot be built
// or sent is dropped, as nobody waits for it.
void Bridge::Loop::emit(std::string const& path, std::string_view member, std::string_view detail, std::int32_t detail1, std::int32_t detail2, Value data,
    std::string_view interface)
{
    auto signal = Message::signal(path, interface, member);
    if (!signal)
        return;
    if (!signal->append({ Value(detail), Value(detail1), Value(detail2), std::move(data), Value::dict({}) }))
        return;
    if (auto sent = connection.send(*signal); !sent)
        LOG_DEBUG(LOG_TARGET, "accessibility: an event was not sent: {}", sent.error().text());
}

// Announces a change of activation twice, as a state change of the frame and as a window event
// with the title. The window must have a mirror, which take_changes checks first.
void Bridge::Loop::emit_activation(std::size_t window)
{
    bool active = windows[window].active;
    auto path = node_path(windows[window].slot->key, 0);
    emit(path, "StateChanged", "active", active ? 1 : 0, 0, Value::variant(Value(std::int32_t(0))));
    std::string title;
    if (auto const* root = windows[window].mirror->find(0); root && root->node.label)
        title = *root->node.label;
    emit(path, active ? "Activate" : "Deactivate", "", 0, 0, Value::variant(Value(std::move(title))), EVENT_WINDOW);
}

// Sends the differences found between two trees, in the order the comparison gave them.
void Bridge::Loop::emit_window_events(std::size_t window, std::vector<Event> const& events)
{
    for (auto const& event : events) {
        // An event may carry nothing, a node or a plain value. A bare node id means nothing
        // outside its window, so it becomes a full reference; nothing is sent as the number 0,
        // since the variant has to hold something.
        Value data = std::visit(
            [&](auto const& value) -> Value {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return Value::variant(Value(std::int32_t(0)));
                else if constexpr (std::is_same_v<T, NodeId>)
                    return Value::variant(node_reference(window, value));
                else
                    return Value::variant(Value(value));
            },
            event.data);
        emit(node_path(windows[window].slot->key, event.node), event.member, event.detail, event.detail1, event.detail2, std::move(data));
    }
}

// Makes the two descriptors that the thread waits on. m_wake tells the loop of changes, and m_stop
// ends the search for the bus address. They do not block, so a read of an empty counter returns at
// once.
Bridge::Bridge(Options options)
    : m_options(std::move(options))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_wake || !m_stop)
        base::fatal("the accessibility bridge has its wake descriptor");
}

std::shared_ptr<Bridge> Bridge::start(Options options)
{
    auto bridge = std::shared_ptr<Bridge>(new Bridge(std::move(options)));
    // The thread gets a bare pointer. A shared one would keep the bridge alive from its own
    // thread, and the destructor that ends the thread would not run.
    bridge->m_thread = std::thread([raw = bridge.get()] { raw->run(); });
    return bridge;
}

// The one bridge for the program's windows, started at the first call. Threads that come here
// together get the same one, because the initialisation of a local static runs once.
std::shared_ptr<Bridge> Bridge::shared()
{
    // Never torn down: windows of any thread's last moments may still hand it trees.
    static auto* const bridge = new std::shared_ptr<Bridge>(start({ std::nullopt, program_invocation_short_name }));
    return *bridge;
}

Bridge::~Bridge()
{
    // Set before the writes, so that the thread they wake finds it. m_stop reaches a thread still
    // looking for the bus, and m_wake one already in the loop.
    m_stopping = true;
    std::uint64_t one = 1;
    while (::write(m_stop.get(), &one, sizeof one) < 0 && errno == EINTR) { }
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

// Wakes the thread whether or not it is asleep, for windows that come or go and for stopping.
// m_changed is set before the write, so that the woken thread finds it. A write refused because
// the counter is full does no harm, as the descriptor is readable then.
void Bridge::wake()
{
    m_changed.store(true);
    std::uint64_t one = 1;
    while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) { }
}

void Bridge::hand_over()
{
    // Pairs with the adapter thread's raising of m_sleeping before it looks at m_changed: one of
    // the two sees the other's store, so a tree is either found or woken for.
    m_changed.store(true);
    // Taking the flag down in the same step means that, of several windows handing over at once,
    // one writes and the rest are spared the system call. A thread that is busy or lingering needs
    // no write.
    if (m_sleeping.exchange(false)) {
        std::uint64_t one = 1;
        while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) { }
    }
}

// Registers a window. The slot is filled in before it enters m_attached, because the loop reads
// its key and handlers without a lock. Loop and returned handle share the slot, so either may let
// go of it first.
std::unique_ptr<BridgeWindow> Bridge::attach(accessibility::AdapterHandlers handlers, std::function<Placement()> placement)
{
    auto slot = std::make_shared<Slot>();
    slot->key = g_next_key.fetch_add(1);
    slot->handlers = std::move(handlers);
    slot->placement = std::move(placement);
    {
        std::lock_guard lock(m_mutex);
        m_attached.push_back(slot);
    }
    wake();
    return std::make_unique<BridgeWindow>(shared_from_this(), std::move(slot));
}

void Bridge::run()
{
    // Every frame's tree wakes this thread. On a busy machine a woken thread may take the core of
    // the one that woke it, and the window's main thread would wait out a whole comparison of two
    // trees in the middle of its frame; a batch thread, once woken, waits for its turn instead, and
    // keeps its fair share of the processor.
    sched_param batch {};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    // Waits on m_stop and not on m_wake: a window that attaches during the search writes to
    // m_wake, and that would break off the question to the session bus.
    auto address = resolve_address(m_options, m_stop.get());
    if (!address) {
        LOG_INFO(LOG_TARGET, "accessibility: no accessibility bus ({}); assistive technologies will not see this program", address.error().text());
        // Tells update() that nobody empties the list of displaced trees any more, so that it
        // frees them itself.
        m_stopped = true;
        return;
    }
    // One attempt is made. If it fails the thread ends, and windows can still attach and hand over
    // trees without an error.
    auto connection = dbus::Connection::open(*address);
    if (!connection) {
        LOG_INFO(LOG_TARGET, "accessibility: the accessibility bus cannot be reached ({}); assistive technologies will not see this program",
            connection.error().text());
        m_stopped = true;
        return;
    }
    LOG_DEBUG(LOG_TARGET, "accessibility: on the accessibility bus at {} as {}", *address, connection->unique_name());
    // The loop owns the connection and the mirrors, so they live and die on this thread.
    Loop loop(*this, std::move(*connection));
    loop.run();
    m_stopped = true;
}

}
