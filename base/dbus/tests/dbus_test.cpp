/*
 * Exercises the D-Bus layer end to end on a private bus: encoding values, calls and replies,
 * signal matching, the ways a wait can end, and what is refused before sending. Each test that
 * needs a bus opens two connections to one PrivateBus and checks on one side what the other did.
 * The helpers open a connection, claim a name that calls can be addressed to, and skip the
 * daemon's own messages. Waits carry a deadline, so a lost message shows as a failure, except
 * where a wake descriptor is meant to end them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "base/dbus/connection.h"
#include "base/testing/bus.h"

namespace base::dbus {
namespace {

using namespace std::chrono_literals;
using base::testing::PrivateBus;

Connection connect(PrivateBus const& bus)
{
    auto connection = Connection::open(bus.address());
    EXPECT_TRUE(connection) << connection.error().text();
    return std::move(*connection);
}

void own_name(Connection& connection, std::string const& name)
{
    auto request = Message::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName");
    ASSERT_TRUE(request);
    // RequestName takes "su", so the number must be a uint32; a bare 4 would become an int32 and
    // encode as "i".
    ASSERT_TRUE(request->append({ name, std::uint32_t { 4 } }));
    auto reply = connection.call(*request, { 5s });
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(reply) << reply.error().text();
}

// The next message other than the bus daemon's own greetings (NameAcquired and the like).
std::optional<Message> receive_one(Connection& connection)
{
    for (;;) {
        auto message = connection.receive({ 5s });
        // A receive has three outcomes: an error, success with an empty optional when time runs
        // out, or a message. Each round of the loop starts a fresh 5 s wait.
        if (!message || !*message) {
            ADD_FAILURE() << (message ? "time ran out" : message.error().text());
            return std::nullopt;
        }
        if ((*message)->sender() != "org.freedesktop.DBus")
            return **message;
    }
}

// A body that uses every kind of value, nested the way desktop portals and AT-SPI nest them.
std::vector<Value> every_kind(int fd)
{
    // The order is fixed by the test below, which picks the descriptor as item 12 and the dict as
    // item 13 and spells out the whole signature. The numbers would expose a wrong width or sign:
    // -70000 does not fit 16 bits, -5000000000 does not fit 32, and both large unsigned values are
    // the maximum of their type.
    return {
        std::uint8_t { 7 },
        true,
        std::int16_t { -3 },
        std::uint16_t { 3 },
        std::int32_t { -70000 },
        std::uint32_t { 4294967295u },
        std::int64_t { -5000000000 },
        std::uint64_t { 18446744073709551615u },
        0.1,
        "tëxt",
        ObjectPath { "/a/b" },
        Signature { "a{sv}" },
        UnixFd::borrow(fd),
        Value::dict({ { "token", std::uint32_t { 9 } }, { "nested", Value::variant(std::uint64_t { 1 }) },
            { "formats", Value::strings({ "pdf" }) }, { "empty", Value::dict({}) } }),
        Struct { { std::int32_t { 1 }, "two", Value::strings({}) } },
        Value::variant(Value::variant("deep")),
    };
}

TEST(DBus, CarriesEveryKindOfValueAndADescriptorBetweenTwoConnections)
{
    // Declared before the connections, so it is destroyed after them.
    PrivateBus bus;
    auto caller = connect(bus);
    ASSERT_TRUE(caller.can_pass_fds());
    std::string server_name;
    std::vector<Value> received;
    std::string passed_text;
    // The server thread answers a single call. It fills server_name, received and passed_text,
    // which the main thread reads only after the join. An ASSERT in here leaves just the lambda,
    // so the join still returns.
    std::thread server([&] {
        auto connection = connect(bus);
        own_name(connection, "org.ulvo.Test");
        server_name = connection.unique_name();
        auto received_call = receive_one(connection);
        ASSERT_TRUE(received_call);
        auto& call = *received_call;
        EXPECT_EQ(call.type(), MessageType::MethodCall);
        EXPECT_EQ(call.member(), "Echo");
        EXPECT_EQ(call.sender(), caller.unique_name());
        auto body = call.read();
        ASSERT_TRUE(body) << body.error().text();
        // Copying the values shares ownership of the received descriptor, which therefore stays
        // open after the call message is gone.
        received = *body;
        // The descriptor arrives as a new one open on the same pipe.
        auto const& fd = received.at(12).get_if<UnixFd>();
        ASSERT_NE(fd, nullptr);
        char buffer[16] = {};
        // The caller wrote its 7 bytes before sending the call, so this read finds them without
        // blocking.
        auto n = ::read(fd->get(), buffer, sizeof buffer);
        // A failed read returns -1, which must not be turned into a huge length.
        passed_text.assign(buffer, n > 0 ? n : 0);
        auto reply = call.method_return();
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->append({ received.at(13) }));
        ASSERT_TRUE(connection.send(*reply));
        // Stay until the reply has left.
        (void)connection.receive({ 200ms });
    });

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], "through", 7), 7);
    auto call = Message::method_call("org.ulvo.Test", "/", "org.ulvo.Test", "Echo");
    ASSERT_TRUE(call);
    // The descriptor is only borrowed by the value, so the test closes both pipe ends itself at
    // the end.
    auto sent = every_kind(pipe_fds[0]);
    ASSERT_TRUE(call->append(sent));
    // Twelve basic types come first, then "h", "a{sv}", "(isas)" and "v". The empty string list
    // still adds "as" from its stored element signature, and the doubly wrapped text shows only
    // the outer "v".
    EXPECT_EQ(call->signature(), "ybnqiuxtdsogha{sv}(isas)v");
    // The name may not be taken yet; a call to it fails until then.
    Result<Message> reply = Error::other("not sent");
    // Starting from an error makes the loop run at least once. With 10 ms between failed tries,
    // the server gets about two seconds or more to claim its name.
    for (int i = 0; i < 200 && !reply; ++i) {
        reply = caller.call(*call, { 5s });
        if (!reply)
            std::this_thread::sleep_for(10ms);
    }
    // The join must come before the server's results are read; it orders the thread's writes
    // before the checks below.
    server.join();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->sender(), server_name);
    auto echoed = reply->read();
    ASSERT_TRUE(echoed);
    ASSERT_EQ(echoed->size(), 1u);
    EXPECT_EQ(echoed->at(0), sent.at(13));

    // Equal sizes are required before the loop indexes both lists.
    ASSERT_EQ(received.size(), sent.size());
    // The descriptor (item 12) arrives under another number.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(i == 12 || received[i] == sent[i]) << i;
    EXPECT_EQ(passed_text, "through");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    auto const& dict = sent.at(13);
    ASSERT_NE(dict.lookup("nested"), nullptr);
    // The entry was given as a variant and dict() wrapped it again, so two layers are removed to
    // reach the number.
    EXPECT_EQ(dict.lookup("nested")->unwrapped(), Value(std::uint64_t { 1 }));
    EXPECT_EQ(dict.lookup("absent"), nullptr);
    // Typed reads match the stored type exactly: the value 1 would fit a uint32, yet a uint64
    // ("t") is refused as "u".
    auto mismatch = dict.lookup("nested")->unwrapped().to<std::uint32_t>();
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "a D-Bus value of type t where u was expected");
}

TEST(DBus, RefusesWhatTheBusLibraryWouldStopTheProcessFor)
{
    struct Case {
        char const* destination;
        char const* path;
        char const* interface;
        char const* member;
    };
    // Each row breaks one argument and keeps the others valid: a space in the destination, a path
    // without its leading slash, an interface without a dot, a member with one.
    for (auto [destination, path, interface, member] : std::initializer_list<Case> {
             { "no name", "/", "a.b", "M" },
             { "a.b", "relative", "a.b", "M" },
             { "a.b", "/", "nodots", "M" },
             { "a.b", "/", "a.b", "with.dot" },
         })
        EXPECT_FALSE(Message::method_call(destination, path, interface, member)) << destination << path << interface << member;

    // Shows that these signal arguments are accepted, so a refusal in the loop comes from the
    // appended value.
    auto message = Message::signal("/", "a.b", "S");
    ASSERT_TRUE(message);
    // In order: invalid UTF-8, a NUL inside a text (the explicit length 3 keeps it), an empty path
    // element, an unfinished signature, an item that contradicts its array's element type, and
    // dict entries outside an array, which D-Bus does not allow.
    for (auto const& value : std::initializer_list<Value> {
             std::string("\xff\xfe"),
             std::string("a\0b", 3),
             ObjectPath { "//" },
             Signature { "a{" },
             Array { "s", { std::uint32_t { 1 } } },
             Value::variant(DictEntry { Value("k"), Value("v") }),
             DictEntry { Value("k"), Value("v") },
         }) {
        // A new message for each case keeps one refused append from influencing the next.
        auto fresh = Message::signal("/", "a.b", "S");
        EXPECT_FALSE(fresh->append({ value })) << value.signature();
    }
}

TEST(DBus, DeliversOnlyTheSignalsItsMatchRuleAsksForAndKeepsThoseThatArriveDuringACall)
{
    PrivateBus bus;
    auto listener = connect(bus);
    auto emitter = connect(bus);
    auto rule = match_rule({ { "type", "signal" }, { "sender", emitter.unique_name() }, { "path", "/req/1" },
        { "interface", "org.ulvo.Request" }, { "member", "Response" } });
    // The rule must be in place before the signals are sent, or the wanted one could pass unseen.
    ASSERT_TRUE(listener.add_match(rule, { 5s }));

    for (auto path : { "/req/2", "/req/1" }) {
        auto signal = Message::signal(path, "org.ulvo.Request", "Response");
        // The sixth character tells the paths apart: "/req/2" carries 1 and "/req/1" carries 0.
        ASSERT_TRUE(signal->append({ std::uint32_t { path[5] == '1' ? 0u : 1u } }));
        ASSERT_TRUE(emitter.send(*signal));
    }
    // The emitter's signals leave while it waits; the listener's call waits behind them.
    (void)emitter.receive({ 100ms });
    // The matching signal arrives ahead of this call's reply, so the call has to set it aside for
    // the later receive instead of dropping it.
    auto owner = listener.name_owner(emitter.unique_name(), { 5s });
    ASSERT_TRUE(owner) << owner.error().text();
    EXPECT_EQ(*owner, emitter.unique_name());

    auto first = receive_one(listener);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_signal("org.ulvo.Request", "Response"));
    EXPECT_EQ(first->path(), "/req/1");
    // Running out of time is a success with an empty optional; here it shows that the "/req/2"
    // signal was filtered out.
    auto nothing = listener.receive({ 100ms });
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing) << (*nothing)->path();

    auto unowned = listener.name_owner("org.ulvo.Nobody", { 5s });
    ASSERT_FALSE(unowned);
    EXPECT_NE(unowned.error().message().find("org.freedesktop.DBus.Error.NameHasNoOwner"), std::string::npos)
        << unowned.error().text();
}

TEST(DBus, AWakeOrATimeOutEndsAWaitAndAClosedBusIsAnError)
{
    auto bus = std::make_unique<PrivateBus>();
    auto connection = connect(*bus);
    // Nobody answers this call: the server name exists but never replies.
    auto silent = connect(*bus);
    own_name(silent, "org.ulvo.Silent");
    auto call = Message::method_call("org.ulvo.Silent", "/", "org.ulvo.Silent", "Never");
    ASSERT_TRUE(call);

    // A call that runs out of time is an error, unlike a receive, because it has no reply to
    // return.
    auto timed = connection.call(*call, { 100ms });
    ASSERT_FALSE(timed);
    EXPECT_EQ(timed.error().kind(), ErrorKind::TimedOut);

    // The counter starts at 0 and becomes readable once the waker adds 1. The test never reads it,
    // and the later receives rely on it still being readable.
    int wake = ::eventfd(0, EFD_CLOEXEC);
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        // An eventfd write takes an 8-byte integer.
        std::uint64_t one = 1;
        (void)::write(wake, &one, sizeof one);
    });
    // With no deadline, only the wake can end this wait.
    auto woken = connection.call(*call, { std::nullopt, wake });
    waker.join();
    ASSERT_FALSE(woken);
    EXPECT_EQ(woken.error().kind(), ErrorKind::Interrupted) << woken.error().text();
    // Messages kept while the calls waited come first; then the wake ends the wait.
    auto none = connection.receive({ std::nullopt, wake });
    for (int i = 0; i < 5 && none && *none && (*none)->sender() == "org.freedesktop.DBus"; ++i)
        none = connection.receive({ std::nullopt, wake });
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    ::close(wake);

    // The bus is held by pointer so that it can go away while both connections still exist.
    bus.reset();
    // Starts as a success so that the loop runs; it then receives until the closed connection
    // gives an error.
    Result<std::optional<Message>> after = std::nullopt;
    // Answers to the two abandoned calls may still be queued before the end.
    for (int i = 0; i < 10 && after; ++i)
        after = connection.receive({ 5s });
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message(), "the bus connection closed");
    EXPECT_FALSE(connection.send(*call));
}

TEST(DBus, QuotesMatchRuleValues)
{
    EXPECT_EQ(match_rule({ { "type", "signal" }, { "path", "/a" } }), "type='signal',path='/a'");
    // An apostrophe cannot be escaped inside the quotes, so the quote is closed, \' is written,
    // and a new quote opened: it's becomes 'it'\''s'.
    EXPECT_EQ(match_rule({ { "arg0", "it's" } }), "arg0='it'\\''s'");
}

}
}
