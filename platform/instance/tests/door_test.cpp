/*
 * Tests the single-instance door from three sides: the door file's text format, whole processes
 * that share one app folder, and the queue that passes handed-over paths to the app. The Launches
 * tests start the door_holder program through launch() or instance(), then check exit codes,
 * standard output and error, and the record file that shows what the running copy received. Where
 * a launch would behave too well, a Caller connects to the port in the door file and sends frames
 * by hand. Tests that need a running copy start it with instance() before anything else, since
 * door_line() and later launches depend on its lock and door file.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ipc/frame.h"
#include "platform/instance/door.h"
#include "platform/storage/file_io.h"
#include "platform/tests/support.h"

namespace ulvo_platform::instance::door {
namespace {

using testing::Child;
using testing::read_file;
using testing::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

// Two lowercase digits a byte. The loop variable is unsigned so that a byte such as 0xff prints as
// "ff" and is not sign-extended first.
std::string hex(std::string const& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

// One app folder and the launches that share it.
class Launches : public ::testing::Test {
protected:
    // Every launch of one test gets this folder as its home, which is what makes them compete for
    // the same lock; the next test starts with a new one.
    TempDir home;
    fs::path app = home / "data/UlvoOffice/ulvo-table";
    fs::path record = home / "record";

    std::unique_ptr<Child> launch(std::vector<std::string> files, Env extra = {})
    {
        files.insert(files.begin(), testing::test_program("door_holder"));
        Env env { { "HOME", home.path().string() }, { "XDG_DATA_HOME", (home / "data").string() },
            { "ULVO_TEST_RECORD", record.string() }, { "ULVO_NO_DIALOG", "1" }, { "ULVO_LOG", "info" } };
        // Applied after the defaults, so a test can replace them as well as add to them.
        for (auto& [name, value] : extra)
            env[name] = value;
        return std::make_unique<Child>(files, env, home.path());
    }

    // Starts a copy and waits until it reports itself as the instance. Without the wait, a launch
    // that follows could win the lock first and the roles would be swapped.
    std::unique_ptr<Child> instance(Env extra = {})
    {
        auto first = launch({}, extra);
        EXPECT_TRUE(first->wait_for_out("instance ")) << first->err();
        return first;
    }

    // Needs a readable door file, so call it only once an instance is up: the parse result is used
    // unchecked.
    DoorLine door_line() { return *parse_door_line(read_file(app / "instance.door")); }

    // A door that hangs up on a caller mid-frame must fail the caller's writes, not end the test.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

// A caller speaking the door's frames directly.
class Caller {
public:
    // m_fd is declared before the reader and the writer, so it is initialised before they are
    // built from it; keep that order.
    explicit Caller(std::uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_reader(m_fd)
        , m_writer(m_fd)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Bounds each receive at 20 seconds, so a door that neither answers nor hangs up cannot
        // block a test for good.
        timeval limit { 20, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Caller() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    // False when the door already hung up.
    bool send(std::uint8_t kind, std::vector<std::uint8_t> const& payload) { return ulvo_ipc::write_frame(m_writer, kind, 0, payload).has_value(); }
    void send_raw(std::string const& bytes) { ASSERT_TRUE(storage::write_fd(m_fd, bytes)); }
    // MSG_NOSIGNAL turns a write to a closed connection into a failed call. A true result only
    // says the kernel took the byte, not that the door is still there.
    bool send_byte() { return ::send(m_fd, "x", 1, MSG_NOSIGNAL) == 1; }
    // Whether the door closed its side.
    bool hung_up()
    {
        // Looks without waiting. Readable with nothing to receive means the door closed or reset
        // the connection; if a byte is there, it is taken out of the stream and the answer is
        // false.
        pollfd wait { m_fd, POLLIN, 0 };
        if (::poll(&wait, 1, 0) <= 0)
            return false;
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    // The kind of the next frame; none when the door closed the connection.
    std::optional<std::uint8_t> next()
    {
        auto frame = ulvo_ipc::read_frame(m_reader, 64);
        // A read error and a clean end of the stream both come out as none, so callers cannot tell
        // them apart.
        if (!frame || !*frame)
            return std::nullopt;
        return (*frame)->kind;
    }

private:
    int m_fd;
    bool m_connected { false };
    ulvo_ipc::FdReader m_reader;
    ulvo_ipc::FdWriter m_writer;
};

TEST(DoorLine, ReadsThreeFieldsAndIgnoresTheRest)
{
    Token token {};
    // Gives 32 different bytes from 0x01 to 0xf9 (31 * 8 + 1 = 249), so a swapped, dropped or
    // unpadded byte shows up in the text.
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = static_cast<std::uint8_t>(i * 8 + 1);
    auto line = format_door_line(40000, 123, token);
    EXPECT_EQ(line, "40000 123 0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9\n");
    auto parsed = parse_door_line(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->port, 40000);
    EXPECT_EQ(parsed->pid, 123u);
    EXPECT_EQ(parsed->token, std::vector<std::uint8_t>(token.begin(), token.end()));

    struct Case {
        std::string text;
        bool readable;
    };
    // The limits come in pairs: 65535 fits a port and 65536 does not, 4294967295 fits the process
    // id and 4294967296 does not. The token must be whole pairs of hex digits in either case, but
    // its length is not checked here: "00" is readable, and whoever uses the line compares the
    // size.
    for (auto const& [text, readable] : std::initializer_list<Case> {
             { " 1\t2\n  ABcd extra fields\n", true },
             { "65535 4294967295 00", true },
             { "1 2", false },
             { "65536 2 00", false },
             { "1 4294967296 00", false },
             { "-1 2 00", false },
             { "1 2 0g", false },
             { "1 2 abc", false },
             { "x 2 00", false },
             { "", false },
         }) {
        auto got = parse_door_line(text);
        EXPECT_EQ(got.has_value(), readable) << text;
        if (!got) {
            EXPECT_EQ(got.error().text(), "an unreadable instance.door");
        }
    }
    EXPECT_EQ(parse_door_line(" 1\t2\n  ABcd extra")->token, (std::vector<std::uint8_t> { 0xab, 0xcd }));
}

TEST_F(Launches, HandTheirFilesToTheRunningCopyByteForByte)
{
    // The copy must be up before the file's mode is checked. 0600 matters because the file holds
    // the token, and whoever can read that can hand over files.
    auto first = instance();
    struct stat info { };
    ASSERT_EQ(::stat((app / "instance.door").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(app / "instance.door.new"));
    EXPECT_TRUE(std::regex_match(read_file(app / "instance.door"),
        std::regex(fmt::format(R"(\d+ {} [0-9a-f]{{64}}\n)", first->pid()))));

    // Names that a text conversion or option parsing would damage: a space, a relative path with
    // UTF-8, bytes that are not valid UTF-8, a leading dash, and a long name.
    std::vector<std::string> files { "/tmp/a b.ods", "rel/\xc3\xbc.ods", "bad\xff\xfe\x80.ods", "-x", std::string(1000, 'p') };
    auto second = launch(files);
    EXPECT_EQ(second->wait(), 0) << second->err();
    // A launch without files still knocks and ends with success; the running copy then sees a
    // hand-over of zero paths.
    auto empty = launch({});
    EXPECT_EQ(empty->wait(), 0) << empty->err();

    // Each wait() above ends before the next launch starts, so the two entries have a fixed order
    // in the record.
    std::string expected = "count 5\n";
    for (auto const& file : files)
        expected += hex(file) + "\n";
    expected += "count 0\n";
    EXPECT_EQ(read_file(record), expected);
    EXPECT_NE(first->err().find("instance: another copy handed over 5 files"), std::string::npos) << first->err();
    EXPECT_NE(first->err().find("instance: another copy handed over 0 files"), std::string::npos) << first->err();
}

TEST_F(Launches, RefuseACallerWithoutTheToken)
{
    auto first = instance();
    auto line = door_line();
    std::vector<std::uint8_t> wrong = line.token;
    // Changes one bit of the last byte, so a comparison that stops early would let it through. The
    // second token is a correct one cut to 31 bytes, which must not pass as a prefix.
    wrong[31] ^= 1;
    for (auto const& token : { wrong, std::vector<std::uint8_t>(line.token.begin(), line.token.end() - 1) }) {
        Caller caller(line.port);
        ASSERT_TRUE(caller.connected());
        caller.send(TOKEN, token);
        EXPECT_EQ(caller.next(), REFUSED);
        // After the refusal the connection is closed, so one connection gets a single try.
        EXPECT_EQ(caller.next(), std::nullopt);
    }
    Caller right(line.port);
    right.send(TOKEN, line.token);
    EXPECT_EQ(right.next(), ACCEPTED);
    right.send(PATH, { 'a' });
    right.send(END, {});
    // The door answers END with END once the paths are taken, so the record can be read right
    // after it; 61 is the hex of 'a'.
    EXPECT_EQ(right.next(), END);
    EXPECT_EQ(read_file(record), "count 1\n61\n");
    EXPECT_NE(first->err().find("instance: a hand-over failed: a caller without the token"), std::string::npos) << first->err();
}

// Two ways to break a conversation after a valid token: a frame one byte over the cap, and a frame
// kind the door does not know. Both must end the connection with nothing passed to the app.
TEST_F(Launches, EndAConversationOverThePathCap)
{
    auto first = instance();
    auto line = door_line();
    Caller caller(line.port);
    caller.send(TOKEN, line.token);
    EXPECT_EQ(caller.next(), ACCEPTED);
    // The door stops reading at the header, so the rest may find it gone.
    if (caller.send(PATH, std::vector<std::uint8_t>(PATH_CAP + 1, 'x')))
        caller.send(END, {});
    EXPECT_EQ(caller.next(), std::nullopt);
    // No record file means that not even a part of the hand-over reached the app.
    EXPECT_FALSE(fs::exists(record));

    Caller odd(line.port);
    odd.send(TOKEN, line.token);
    EXPECT_EQ(odd.next(), ACCEPTED);
    odd.send(7, {});
    EXPECT_EQ(odd.next(), std::nullopt);

    auto log = first->err();
    EXPECT_NE(log.find("instance: a hand-over failed: a 131073 byte frame is over the 131072 byte cap"), std::string::npos) << log;
    EXPECT_NE(log.find("instance: a hand-over failed: frame 7 is not a hand-over's"), std::string::npos) << log;
}

// Any local user can connect without the token: idle connections hold no slot, cost the running
// copy a descriptor for a second, and never keep a later copy from handing over.
TEST_F(Launches, IdleCallersHoldNoSlotAndALaunchStillHandsOver)
{
    auto first = instance();
    auto line = door_line();
    // Tries a modest crowd and a very large one; the launch must get through both while the idle
    // connections are still open.
    for (std::size_t count : { 24u, 1000u }) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<Caller>> idle;
        for (std::size_t i = 0; i < count; ++i)
            idle.push_back(std::make_unique<Caller>(line.port));
        // The clock covers the whole later process, from its start to its exit, and not just the
        // knock.
        auto started = std::chrono::steady_clock::now();
        auto later = launch({ fmt::format("after-{}.ods", count) });
        EXPECT_EQ(later->wait(), 0) << later->err();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        // Each idle one is hung up on once its second is over (or earlier, for room).
        for (auto& caller : idle)
            EXPECT_EQ(caller->next(), std::nullopt);
    }
    // Exactly one entry for each round shows that the idle callers added nothing to the record.
    EXPECT_EQ(read_file(record), "count 1\n" + hex("after-24.ods") + "\ncount 1\n" + hex("after-1000.ods") + "\n");
    EXPECT_TRUE(first->wait_for_err("instance: a hand-over failed: a caller showed no token in time")) << first->err();
}

TEST_F(Launches, RefuseAHandOverPastItsSizeAndStaySmall)
{
    auto first = instance();
    auto line = door_line();
    struct Case {
        char const* name;
        std::size_t paths;
        std::size_t bytes;
    };
    // Each case passes one limit while staying within the cap of a single frame. The division
    // rounds down, so one more path always exceeds the total: with a limit of 10 bytes and a cap
    // of 4, 10 / 4 + 1 is 3 paths, or 12 bytes.
    for (auto [name, paths, bytes] : std::initializer_list<Case> {
             { "too many files", MAX_HANDED_PATHS + 1, 1 },
             { "too many bytes", MAX_HANDED_BYTES / PATH_CAP + 1, PATH_CAP },
         }) {
        SCOPED_TRACE(name);
        Caller caller(line.port);
        caller.send(TOKEN, line.token);
        EXPECT_EQ(caller.next(), ACCEPTED);
        // The door may hang up before the last frames: they then find it gone.
        for (std::size_t i = 0; i < paths && caller.send(PATH, std::vector<std::uint8_t>(bytes, 'p')); ++i) {
        }
        caller.send(END, {});
        EXPECT_EQ(caller.next(), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(record));
    auto refused = fmt::format("instance: a hand-over failed: a hand-over of more than {} files or {} bytes", MAX_HANDED_PATHS, MAX_HANDED_BYTES);
    EXPECT_TRUE(first->wait_for_err(refused)) << first->err();
    // VmHWM is the peak resident memory of the process in KiB, so it still shows a buffer that was
    // freed before this read. The limit is 64 MiB.
    std::ifstream status(fmt::format("/proc/{}/status", first->pid()));
    std::uint64_t peak_kib = 0;
    for (std::string text; std::getline(status, text);)
        if (text.starts_with("VmHWM:"))
            peak_kib = std::stoull(text.substr(6));
    // Zero would mean the line was not found, and the upper limit would then pass without
    // measuring anything.
    EXPECT_GT(peak_kib, 0u);
    EXPECT_LT(peak_kib, 64u * 1024);

    // A later copy with more files than one hand-over carries says so before it sends anything.
    std::vector<std::string> many(MAX_HANDED_PATHS + 1, "f.ods");
    auto later = launch(many);
    EXPECT_EQ(later->wait(), 1);
    EXPECT_NE(later->err().find(fmt::format("did not take the files: {} files are more than one launch hands over", MAX_HANDED_PATHS + 1)),
        std::string::npos)
        << later->err();
}

// Shows that the time limit covers the whole conversation. A byte arrives every 100 ms, so a limit
// on each single read would start afresh every time and never cut the caller.
TEST_F(Launches, CutACallerThatTricklesPastItsTime)
{
    auto first = instance();
    auto line = door_line();
    Caller caller(line.port);
    caller.send(TOKEN, line.token);
    EXPECT_EQ(caller.next(), ACCEPTED);
    // A path frame announcing 200 bytes, sent a byte at a time until the door hangs up.
    caller.send_raw(std::string { '\xc8', '\0', '\0', '\0', '\x02', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0' });
    // The 200 announced bytes would need 200 * 100 ms, about 20 seconds; the door has to hang up
    // before the loop runs out.
    bool cut = false;
    for (int i = 0; i < 200 && !cut; ++i) {
        std::this_thread::sleep_for(100ms);
        // Both checks are needed, because a send can still succeed just after the other side
        // closed.
        cut = !caller.send_byte() || caller.hung_up();
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(first->wait_for_err("instance: a hand-over failed: a caller held the door too long")) << first->err();
}

TEST_F(Launches, ReportTheRunningCopyWhenItRefusesTheToken)
{
    auto first = instance();
    // A door file whose token is not the running copy's: the later copy keeps trying, then gives up.
    auto line = door_line();
    // Port and process id stay the running copy's, so the later launch reaches the real door and
    // fails on the token alone.
    testing::write_file(app / "instance.door", fmt::format("{} {} {}\n", line.port, line.pid, std::string(64, '0')));
    auto later = launch({ "x.ods" });
    EXPECT_EQ(later->wait(), 1);
    // The process id in this message is the one the kernel names as the lock's holder, not the one
    // in the door file.
    EXPECT_NE(later->err().find(fmt::format("UlvoTable is already running (process {}) and did not take the files: it refused the door's token\n",
                  first->pid())),
        std::string::npos)
        << later->err();
    EXPECT_FALSE(fs::exists(record));
}

// The other end is reachable and belongs to the same user, so only the time limit can end the
// attempt.
TEST_F(Launches, ReportARunningCopyThatDoesNotAnswer)
{
    auto first = instance();
    // A listener of this user that takes connections and never answers, in the door file's place.
    int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname below reads it back
    // for the door file.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // accept is never called: the kernel completes connections into this queue by itself, so the
    // knocking copy connects and then hears nothing.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto line = door_line();
    testing::write_file(app / "instance.door", fmt::format("{} {} {}\n", ntohs(address.sin_port), line.pid, std::string(64, '0')));
    auto later = launch({ "x.ods" });
    EXPECT_EQ(later->wait(), 1);
    EXPECT_NE(later->err().find("and did not take the files: the running copy did not answer in time\n"), std::string::npos) << later->err();
    ::close(silent);
}

TEST_F(Launches, FailWhenTheRunningCopyTakesNoFiles)
{
    // This instance holds the lock and runs its door but turns the hand-over down. The failure
    // must be reported on both sides, and the launch must not end as if its files were open.
    auto first = instance({ { "ULVO_TEST_REFUSE", "1" } });
    auto later = launch({ "x.ods" });
    EXPECT_EQ(later->wait(), 1);
    EXPECT_NE(later->err().find("and did not take the files: the other copy hung up"), std::string::npos) << later->err();
    EXPECT_NE(first->err().find("instance: a hand-over failed: the app is quitting and took no files"), std::string::npos) << first->err();
}

TEST_F(Launches, TakeTheLockOnlyOnceAProcess)
{
    auto first = instance({ { "ULVO_TEST_TWICE", "1" } });
    // The refusal is the first output, so the second attempt was over before the copy reported
    // itself as the instance.
    EXPECT_TRUE(first->out().starts_with("this process took its instance lock twice\n")) << first->out();
    // The first lock still holds: a later launch hands over instead of becoming the instance.
    auto later = launch({ "y.ods" });
    EXPECT_EQ(later->wait(), 0) << later->err();
    EXPECT_EQ(read_file(record), "count 1\n" + hex("y.ods") + "\n");
}

// The kernel releases the lock with the process, so no cleanup by the dead copy is needed and
// files it left behind must not delay the next one.
TEST_F(Launches, BecomeTheInstanceAtOnceAfterTheHolderWasKilled)
{
    auto first = instance();
    first->kill(SIGKILL);
    // Waits for the death itself: until the process is gone it may still hold the lock, and the
    // next launch would try to hand over.
    ASSERT_EQ(first->wait(), 128 + SIGKILL);
    // A door file left behind by the dead copy and a half-written new one mean nothing.
    testing::write_file(app / "instance.door.new", "stale");
    auto next = launch({ "z.ods" });
    ASSERT_TRUE(next->wait_for_out("instance ")) << next->err();
    // The old door file was replaced, since it now names the new process; the missing record below
    // shows that z.ods was handed to nobody.
    EXPECT_EQ(door_line().pid, static_cast<std::uint32_t>(next->pid()));
    EXPECT_FALSE(fs::exists(app / "instance.door.new"));
    EXPECT_FALSE(fs::exists(record));
}

// The program a user starts takes the lock and becomes the window's program by an exec: that one
// adopts the lock and the door and serves later launches as if it had opened them.
TEST_F(Launches, KeepTheLockAndTheDoorAcrossAnExecAndNothingElse)
{
    auto first = instance({ { "ULVO_TEST_EXEC", "1" } });
    // What was open before the lock (the test's own leftovers) and the lock and the door, no more.
    std::istringstream lines(first->out());
    std::string word, pid;
    // Multisets, because several descriptors can have the same name and an extra one of a known
    // name must still count.
    std::multiset<std::string> before, adopted;
    lines >> word;
    ASSERT_EQ(word, "before") << first->out();
    while (lines >> word && word != "adopted")
        before.insert(word);
    lines >> pid;
    // The same id before and after shows an exec in place and not a new child.
    EXPECT_EQ(pid, std::to_string(first->pid()));
    while (lines >> word && word != "instance")
        adopted.insert(word);
    // The environment no longer names them for the program's children.
    EXPECT_EQ(adopted.count("unnamed"), 1u) << first->out();
    adopted.erase("unnamed");
    // The expected set is what was open before plus exactly one lock file and one socket. A
    // descriptor that leaked through the exec, or one that was lost, makes the sets differ.
    before.insert("instance.lock");
    before.insert("socket");
    EXPECT_EQ(adopted, before) << first->out();
    EXPECT_EQ(door_line().pid, static_cast<std::uint32_t>(first->pid()));
    auto later = launch({ "a.ods" });
    EXPECT_EQ(later->wait(), 0) << later->err();
    EXPECT_EQ(read_file(record), "count 1\n" + hex("a.ods") + "\n");
}

TEST_F(Launches, RefuseToAdoptWhatIsNotTheirLockAndDoor)
{
    auto first = instance();
    struct Case {
        std::string named;
        std::string error;
    };
    // The first three fail while the text is parsed: no number, no second number, the same
    // descriptor twice. "0 1" is well formed, but descriptor 0 is not open on the lock file, so it
    // fails at the check against the path.
    for (auto const& c : std::initializer_list<Case> {
             { "garbage", "ULVO_INSTANCE_FDS names no lock and door: garbage" },
             { "3", "ULVO_INSTANCE_FDS names no lock and door: 3" },
             { "4 4", "ULVO_INSTANCE_FDS names no lock and door: 4 4" },
             { "0 1", "the kept lock is not " + (app / "instance.lock").string() },
         }) {
        auto child = launch({}, { { "ULVO_INSTANCE_FDS", c.named } });
        // A bad value ends the launch with an error; it does not fall back to taking the lock or
        // handing over files.
        EXPECT_EQ(child->wait(), 1) << c.named;
        EXPECT_NE(child->err().find(c.error), std::string::npos) << c.named << ": " << child->err();
    }
    // The instance still serves.
    auto later = launch({ "b.ods" });
    EXPECT_EQ(later->wait(), 0) << later->err();
}

// The door file points to a port that another user listens on. The knock must notice the owner
// before it writes, because the first thing it would send is the token.
TEST_F(Launches, NeverSendTheTokenToAnotherUsersListener)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // The child reports through this pipe: first its port, then one mark for each read that
    // received something.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t stranger = ::fork();
    if (stranger == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ::_exit(1);
        std::uint16_t port = ntohs(address.sin_port);
        [[maybe_unused]] auto written = ::write(ready[1], &port, sizeof port);
        // Whatever connects is accepted and read, as a thief would.
        for (;;) {
            int fd = ::accept(listener, nullptr, nullptr);
            char buffer[256];
            while (::read(fd, buffer, sizeof buffer) > 0)
                [[maybe_unused]] auto w = ::write(ready[1], "!", 1);
            ::close(fd);
        }
    }
    ::close(ready[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    fs::create_directories(app);
    testing::write_file(app / "instance.door", fmt::format("{} 1 {}\n", port, std::string(64, 'a')));

    // Calls the function directly in this process, so the error can be compared as a whole and no
    // lock is involved.
    auto knocked = knock_door(app, { "secret.ods" }, 300ms);
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    ASSERT_FALSE(knocked);
    EXPECT_EQ(knocked.error().text(), "the door's listener belongs to another user");
    char got = 0;
    // The child has been killed and reaped, so every mark it wrote is already in the pipe. A
    // result of 0 is the end of the pipe and means it received nothing.
    EXPECT_EQ(::read(ready[0], &got, 1), 0) << "the stranger received bytes";
    ::close(ready[0]);
}

// The call made by the door waits for the app's acknowledgement, so the app's side runs on its own
// thread. The three blocks cover an answer in time, a queue that is gone, and an answer that never
// comes.
TEST(HandOverQueue, AnswersWhetherTheAppTookThePaths)
{
    {
        auto [sender, receiver_] = base::channel<HandedOver>();
        // The lambda captures this plain reference, since not every compiler lets it capture a
        // structured binding.
        auto& receiver = receiver_;
        auto hand_over = queue_hand_over(sender, 2s);
        std::thread app([&receiver] {
            auto handed = receiver.recv();
            ASSERT_TRUE(handed);
            EXPECT_EQ(handed->paths, (Paths { "a.ods", "b\xff.ods" }));
            std::move(handed->taken).send({});
        });
        EXPECT_TRUE(hand_over({ "a.ods", "b\xff.ods" }));
        app.join();
    }
    {
        // The app is quitting: its queue is gone.
        auto [sender, receiver] = base::channel<HandedOver>();
        auto hand_over = queue_hand_over(sender, 2s);
        {
            // Moving the receiver into this inner scope destroys it at the closing brace, before
            // the hand-over is tried.
            auto gone = std::move(receiver);
        }
        EXPECT_FALSE(hand_over({ "a.ods" }));
    }
    {
        // The app never acknowledges.
        auto [sender, receiver_] = base::channel<HandedOver>();
        auto& receiver = receiver_;
        auto hand_over = queue_hand_over(sender, 50ms);
        // Keeps the message, and with it the means to answer, alive past the time limit. The
        // failure then comes from the 50 ms running out and not from a dropped answer.
        std::optional<HandedOver> kept;
        std::thread app([&receiver, &kept] { kept = receiver.recv(); });
        EXPECT_FALSE(hand_over({ "a.ods" }));
        // The thread writes to kept through a reference, so it must end before the block does.
        app.join();
    }
}

}
}
