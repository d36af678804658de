/*
 * Passes file paths from a later launch to the running copy over a loopback TCP connection guarded
 * by a random token. open_door picks a port and publishes it with the token in "instance.door";
 * knock_door reads that file, shows the token and sends the paths as frames. serve_door watches
 * the listener and all connections without a token on one thread, and gives each one that shows it
 * a thread of its own once a slot is free. A watchdog thread cuts callers that overrun, and an
 * eventfd tells the door thread that a slot is free again.
 */
#include "platform/instance/door.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/hex.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "ipc/frame.h"
#include "platform/random.h"
#include "platform/storage/file_io.h"

namespace ulvo_platform::instance::door {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char const* TARGET = "ulvo_platform::instance::door";

constexpr auto CONNECT_LIMIT = 5s;
constexpr auto TOKEN_ANSWER_LIMIT = 5s;
constexpr auto FINAL_ANSWER_LIMIT = 10s;
constexpr auto CALLER_LIMIT = 5s;
// A caller that keeps trickling bytes past its limit is cut this long after it.
constexpr auto CUT_GRACE = 1s;
constexpr auto RETRY_PAUSE = 100ms;

using Fd = base::UniqueFd;

// Must be called before anything else can change errno. In a `return system_error();` the error is
// built before local descriptors are closed.
base::Error system_error()
{
    return base::Error::from_errno(errno);
}

base::Error unreadable()
{
    return base::Error::invalid_data("an unreadable instance.door");
}

base::Error hung_up()
{
    return base::Error::unexpected_eof("the other copy hung up");
}

base::Error answered(std::uint8_t kind)
{
    return base::Error::invalid_data(fmt::format("it answered frame {}", kind));
}

// The limit applies to each single receive, not to a whole frame. 1500000 µs becomes 1 s and
// 500000 µs.
base::Result<void> set_read_timeout(int fd, std::chrono::microseconds limit)
{
    // Zero would mean no limit at all.
    limit = std::max(limit, std::chrono::microseconds(1));
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
        return system_error();
    return {};
}

base::Result<void> send_frame(int fd, std::uint8_t kind, std::span<std::uint8_t const> payload)
{
    ulvo_ipc::FdWriter writer(fd);
    return ulvo_ipc::write_frame(writer, kind, 0, payload);
}

bool same_token(std::vector<std::uint8_t> const& got, Token const& token)
{
    if (got.size() != token.size())
        return false;
    // Every byte is looked at, so the time taken tells nothing about where a guess went wrong.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<std::uint8_t>(got[i] ^ token[i]);
    return difference == 0;
}

// Accepts digits only, with no sign or space. Checking the range after each digit keeps the 16-
// and 32-bit uses here far from overflowing the 64-bit sum: for a 16-bit port, "65536" passes as
// 6553 and fails at the last digit.
template<typename Int>
std::optional<Int> parse_decimal(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<Int>::max())
            return std::nullopt;
    }
    return static_cast<Int>(value);
}

// Splits at runs of whitespace, so no field is empty. The fields are views into the text, which
// must outlive them.
std::vector<std::string_view> fields_of(std::string_view text)
{
    std::vector<std::string_view> fields;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        auto start = i;
        while (i < text.size() && !is_space(text[i]))
            ++i;
        if (i > start)
            fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

// Whether every listener that a connection to 127.0.0.1:port can reach belongs to this user, and
// there is one. A listener of another user must never receive the token or the paths.
base::Result<bool> listener_is_own(std::uint16_t port)
{
    bool found = false;
    bool any_table = false;
    // Both tables are read because an IPv6 socket can also take connections made to 127.0.0.1. One
    // missing table is tolerated; having neither is an error.
    for (char const* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        if (!in)
            continue;
        any_table = true;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            auto fields = fields_of(line);
            // In these tables field 1 is the local address and port in hex, field 3 the state,
            // where 0A means listening, and field 7 the owner's uid.
            if (fields.size() < 8 || fields[3] != "0A")
                continue;
            auto local = fields[1];
            auto colon = local.rfind(':');
            if (colon == std::string_view::npos)
                continue;
            auto address = local.substr(0, colon);
            unsigned long local_port = std::strtoul(std::string(local.substr(colon + 1)).c_str(), nullptr, 16);
            if (local_port != port)
                continue;
            bool reaches_loopback = address == "0100007F" || address == "00000000"
                || address == "00000000000000000000000000000000" || address == "0000000000000000FFFF00000100007F";
            if (!reaches_loopback)
                continue;
            auto uid = parse_decimal<std::uint32_t>(fields[7]);
            // One foreign listener settles it, even if one of this user's was found before. A uid
            // that does not parse counts as foreign.
            if (!uid || *uid != ::getuid())
                return false;
            found = true;
        }
    }
    if (!any_table)
        return base::Error(base::ErrorKind::Unsupported, "the door's listener cannot be checked without /proc/net");
    return found;
}

// Each side writes a conversation's frames one by one and waits for the other's answer: held back
// until the frame before it is acknowledged, a later small frame waited for the peer's delayed
// acknowledgement, 40 ms for every hand-over.
void send_at_once(int fd)
{
    int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The socket starts non-blocking so that poll can bound the connect, and is handed back in
// blocking mode.
base::Result<Fd> connect_loopback(std::uint16_t port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return system_error();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        if (errno != EINPROGRESS)
            return system_error();
        pollfd wait { fd.get(), POLLOUT, 0 };
        int ready;
        do
            ready = ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(CONNECT_LIMIT).count()));
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return system_error();
        if (ready == 0)
            return base::Error::timed_out("connection timed out");
        // poll also reports the socket as ready when the connect failed; only SO_ERROR tells the
        // two apart.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return base::Error::from_errno(error);
    }
    // The receive timeouts set later only have an effect on a blocking socket; a non-blocking one
    // would fail at once with nothing to read.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    send_at_once(fd.get());
    return fd;
}

// Waits until the connection has something to read; false when the limit passes first.
base::Result<bool> readable_within(int fd, std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    pollfd wait { fd, POLLIN, 0 };
    for (;;) {
        // Worked out anew on each round, so a signal does not extend the wait. It is clamped at 0
        // because poll takes a negative timeout as no limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return system_error();
    }
}

base::Result<std::uint8_t> read_answer(ulvo_ipc::FdReader& reader, std::chrono::milliseconds limit)
{
    // poll sees only what is still in the socket, so bytes that the reader has already buffered
    // must skip the wait.
    if (reader.buffered() == 0 && !TRY(readable_within(reader.fd(), limit)))
        return base::Error::timed_out("the running copy did not answer in time");
    auto frame = TRY(ulvo_ipc::read_frame(reader, ANSWER_CAP));
    if (!frame)
        return hung_up();
    return frame->kind;
}

// One try's outcome: the token was refused, or the final result once it was accepted.
struct Refused { };
using Attempt = std::variant<Refused, base::Result<void>>;

// A failure before the token is accepted comes back as the outer error, which knock_door may
// retry. A failure after that sits inside the Attempt and is final, so paths that may already have
// arrived are not sent a second time.
base::Result<Attempt> try_once(fs::path const& app_folder, Paths const& paths)
{
    auto text = TRY(storage::read_file(app_folder / "instance.door"));
    if (!text)
        return base::Error::not_found("no instance.door");
    if (!base::is_valid_utf8(*text))
        return base::Error::invalid_data("stream did not contain valid UTF-8");
    auto line = TRY(parse_door_line(*text));

    auto fd = TRY(connect_loopback(line.port));
    // Comes before the first frame: a listener of another user sees a connection but receives no
    // bytes.
    if (!TRY(listener_is_own(line.port)))
        return base::Error::permission_denied("the door's listener belongs to another user");
    TRY(set_read_timeout(fd.get(), TOKEN_ANSWER_LIMIT));
    TRY(send_frame(fd.get(), TOKEN, line.token));
    ulvo_ipc::FdReader reader(fd.get());
    auto kind = TRY(read_answer(reader, TOKEN_ANSWER_LIMIT));
    if (kind == REFUSED)
        return Refused {};
    if (kind != ACCEPTED)
        return answered(kind);

    // The lambda is called on the spot. A TRY inside it returns from the lambda rather than from
    // try_once, which is what turns an error here into a final result.
    return Attempt { [&]() -> base::Result<void> {
        for (auto const& path : paths) {
            auto const& bytes = path.native();
            TRY(send_frame(fd.get(), PATH, { reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size() }));
        }
        TRY(send_frame(fd.get(), END, {}));
        // The other side answers only after the app has taken the files, for which queue_hand_over
        // waits 5 s by default, so this limit is longer than the token's.
        TRY(set_read_timeout(fd.get(), FINAL_ANSWER_LIMIT));
        auto final_kind = TRY(read_answer(reader, FINAL_ANSWER_LIMIT));
        if (final_kind != END)
            return answered(final_kind);
        return {};
    }() };
}

// Cuts callers that are still connected a grace period after their limit, since a read limit
// alone cannot stop one that trickles a byte at a time.
class Watchdog {
public:
    // Made on first use and never destroyed, because its detached thread uses it until the process
    // ends.
    static Watchdog& get()
    {
        static Watchdog* watchdog = new Watchdog();
        return *watchdog;
    }

    // The returned flag becomes true if the watchdog cuts the connection. It is shared because the
    // map entry is erased at the cut, while the caller reads the flag afterwards.
    std::shared_ptr<std::atomic<bool>> watch(int fd, Clock::time_point cut_at)
    {
        auto cut = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(m_mutex);
            m_watched[fd] = { cut_at, cut };
        }
        // The thread may be asleep until a later cut, or without any limit, and has to take the
        // new time into account.
        m_changed.notify_one();
        return cut;
    }

    // Before the descriptor closes, so a later one with the same number is never cut.
    void unwatch(int fd)
    {
        std::lock_guard lock(m_mutex);
        m_watched.erase(fd);
    }

private:
    struct Entry {
        Clock::time_point cut_at;
        std::shared_ptr<std::atomic<bool>> cut;
    };

    Watchdog()
    {
        std::thread([this] { run(); }).detach();
    }

    // Cuts what is due, then sleeps until the earliest remaining time. The lock is held except
    // while waiting, so unwatch cannot return in the middle of a cut and the descriptor being shut
    // down is still the caller's. An early wake-up only costs another scan.
    void run()
    {
        pthread_setname_np(pthread_self(), "instance watch");
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto it = m_watched.begin(); it != m_watched.end();) {
                if (it->second.cut_at <= now) {
                    // Set before the shutdown, so a caller woken by it already finds the flag
                    // true. Shutting down ends the caller's blocked read but leaves closing to the
                    // descriptor's owner.
                    it->second.cut->store(true);
                    ::shutdown(it->first, SHUT_RDWR);
                    it = m_watched.erase(it);
                    continue;
                }
                next = std::min(next, it->second.cut_at);
                ++it;
            }
            // The maximum is left only when nothing is watched, so there is no time to wait for.
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Entry> m_watched;
};

// Shared by the door thread and the caller threads. Up to MAX_CALLERS threads can be inside
// hand_over at once, so the function must allow that.
struct Serving {
    Door door;
    HandOver hand_over;
    std::counting_semaphore<MAX_CALLERS> slots { MAX_CALLERS };
    // Written when a slot frees, so the door thread starts a caller that waits for one.
    int freed { -1 };
};

void log_failure(base::Error const& error)
{
    LOG_WARN(TARGET, "instance: a hand-over failed: {}", error);
}

// Runs one admitted connection: sends ACCEPTED, collects PATH frames until END, passes them on and
// confirms with END. The token frame has already been consumed by listen_to, so the first frame
// read here is a path or the end. A hand-over without any path is passed on too.
base::Result<void> converse(Serving& serving, int fd, Clock::time_point deadline)
{
    ulvo_ipc::FdReader reader(fd);
    auto read = [&](std::size_t cap) -> base::Result<ulvo_ipc::Frame> {
        // Each read gets only what is left of the whole conversation's time: 3 s into the 5 s, the
        // next one may wait 2 s.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return base::Error::timed_out("a caller held the door too long");
        TRY(set_read_timeout(fd, left));
        auto frame = TRY(ulvo_ipc::read_frame(reader, cap));
        if (!frame)
            return hung_up();
        return std::move(*frame);
    };

    TRY(send_frame(fd, ACCEPTED, {}));
    Paths paths;
    std::size_t bytes = 0;
    for (;;) {
        auto frame = TRY(read(PATH_CAP));
        if (frame.kind == END)
            break;
        if (frame.kind != PATH)
            return base::Error::invalid_data(fmt::format("frame {} is not a hand-over's", frame.kind));
        // Counted before the path is stored. Exactly MAX_HANDED_PATHS paths and MAX_HANDED_BYTES
        // bytes still pass; one more of either ends the conversation.
        bytes += frame.payload.size();
        if (paths.size() == MAX_HANDED_PATHS || bytes > MAX_HANDED_BYTES)
            return base::Error::invalid_data(
                fmt::format("a hand-over of more than {} files or {} bytes", MAX_HANDED_PATHS, MAX_HANDED_BYTES));
        paths.emplace_back(std::string(base::as_chars(frame.payload)));
    }
    LOG_INFO(TARGET, "instance: another copy handed over {} files", paths.size());
    // END goes out only after the app took the files. On a refusal the connection closes
    // unanswered, and the later copy reports that as a hang-up.
    if (!serving.hand_over(std::move(paths)))
        return base::Error::other("the app is quitting and took no files");
    return send_frame(fd, END, {});
}

void answer(Serving& serving, Fd fd)
{
    pthread_setname_np(pthread_self(), "instance caller");
    auto deadline = Clock::now() + CALLER_LIMIT;
    // The cut comes CUT_GRACE after the deadline, 6 s after the start, so the ordinary read
    // timeout normally ends a silent caller first.
    auto cut = Watchdog::get().watch(fd.get(), deadline + CUT_GRACE);
    auto answered = converse(serving, fd.get(), deadline);
    Watchdog::get().unwatch(fd.get());
    // To converse a cut looks like a hang-up or a broken connection, so the flag decides whether
    // the time limit is logged instead.
    if (!answered)
        log_failure(cut->load() ? base::Error::timed_out("a caller held the door too long") : answered.error());
}

// A caller with the token, on a thread of its own while it holds its slot.
void start_caller(Serving& serving, Fd fd)
{
    // The connection was accepted non-blocking for listen_to, whereas converse needs reads that
    // block up to their timeout.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // A thread that does not start closes the descriptor as its function goes.
    try {
        std::thread([&serving, fd = std::move(fd)]() mutable {
            answer(serving, std::move(fd));
            // Released before the eventfd is written, so the door thread finds the slot when it
            // wakes. The other way round it could wake, find no slot and go back to sleep with a
            // caller still waiting.
            serving.slots.release();
            std::uint64_t one = 1;
            (void)!::write(serving.freed, &one, sizeof one);
        }).detach();
    } catch (std::system_error const& error) {
        LOG_WARN(TARGET, "instance: a caller was not answered: {}", error.what());
        serving.slots.release();
    }
}

// A connection that has not shown the token yet, read without waiting as its bytes come: it
// holds no slot and no thread, and has `TOKEN_LIMIT` to show the token.
struct Knock {
    Fd fd;
    Clock::time_point since;
    // Room for the largest frame allowed here; listen_to turns down a longer payload as soon as
    // the header is complete, before receiving any of it.
    std::array<std::uint8_t, ulvo_ipc::FRAME_HEADER + ANSWER_CAP> bytes {};
    std::size_t have { 0 };
};

enum class Heard {
    More,
    Token,
    // The connection was answered or is broken: it goes, logged.
    Done,
};

// Takes one receive's worth of a connection's first frame and judges the frame once it is whole.
// It never waits, so a slow connection does not hold up the door thread; poll reports the rest
// when it comes.
Heard listen_to(Serving& serving, Knock& knock)
{
    // The header begins with the payload length, low byte first: 20 00 00 00 in hex is 32, the
    // size of a token. The frame kind follows at index 4.
    auto payload_length = [&] {
        std::size_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::size_t>(knock.bytes[i]) << (8 * i);
        return length;
    };
    // Asks for the header alone, then for exactly its payload. Nothing past the token frame is
    // taken, so paths sent right behind it stay in the socket for converse's own reader.
    auto want = knock.have < ulvo_ipc::FRAME_HEADER ? ulvo_ipc::FRAME_HEADER : ulvo_ipc::FRAME_HEADER + payload_length();
    auto got = ::recv(knock.fd.get(), knock.bytes.data() + knock.have, want - knock.have, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Heard::More;
    if (got < 0) {
        log_failure(system_error());
        return Heard::Done;
    }
    if (got == 0) {
        log_failure(hung_up());
        return Heard::Done;
    }
    knock.have += static_cast<std::size_t>(got);
    if (knock.have == ulvo_ipc::FRAME_HEADER && payload_length() > ANSWER_CAP) {
        log_failure(ulvo_ipc::over_cap_error(base::ErrorKind::InvalidData, payload_length(), ANSWER_CAP));
        return Heard::Done;
    }
    if (knock.have < ulvo_ipc::FRAME_HEADER || knock.have < ulvo_ipc::FRAME_HEADER + payload_length())
        return Heard::More;
    // The payload may have any length up to the cap, even none; same_token refuses every length
    // but the token's.
    std::vector<std::uint8_t> token(knock.bytes.begin() + ulvo_ipc::FRAME_HEADER, knock.bytes.begin() + knock.have);
    if (knock.bytes[4] == TOKEN && same_token(token, serving.door.token()))
        return Heard::Token;
    // The refusal is 13 bytes into an empty send buffer.
    (void)send_frame(knock.fd.get(), REFUSED, {});
    log_failure(base::Error::permission_denied("a caller without the token"));
    return Heard::Done;
}

// Takes every connection waiting at the listener; false when the process is out of descriptors.
bool accept_all(Serving& serving, std::deque<Knock>& knocking)
{
    for (;;) {
        int fd = ::accept4(serving.door.listener(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // The deque is in order of arrival, so the front is the oldest. Dropping it closes its
            // descriptor.
            if (knocking.size() == MAX_KNOCKING) {
                knocking.pop_front();
                log_failure(base::Error::timed_out("more callers waited than the door holds"));
            }
            send_at_once(fd);
            knocking.push_back(Knock { Fd(fd), Clock::now() });
            continue;
        }
        // Saved at once, because the logging below may change errno.
        int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK)
            return true;
        if (code == EINTR || code == ECONNABORTED)
            continue;
        LOG_WARN(TARGET, "instance: a caller was not answered: {}", base::Error::from_errno(code));
        // Other errors count as done for now, and the next poll tries again. Only running out of
        // descriptors makes the door thread rest the listener.
        return code != EMFILE && code != ENFILE;
    }
}

}

Door::Door(Fd listener, Token token)
    : m_listener(std::move(listener))
    , m_token(token)
{
}

// Port 40000, pid 1234 and a token starting with bytes 10 and 255 give "40000 1234 0aff…".
// parse_door_line reads the same form back.
std::string format_door_line(std::uint16_t port, std::uint32_t pid, Token const& token)
{
    std::string line = fmt::format("{} {} ", port, pid);
    for (auto byte : token)
        line += fmt::format("{:02x}", byte);
    line += '\n';
    return line;
}

// The token's length is only checked for being even; one of the wrong size parses and is then
// refused by the door.
base::Result<DoorLine> parse_door_line(std::string_view text)
{
    auto fields = fields_of(text);
    if (fields.size() < 3)
        return unreadable();
    DoorLine line;
    auto port = parse_decimal<std::uint16_t>(fields[0]);
    auto pid = parse_decimal<std::uint32_t>(fields[1]);
    if (!port || !pid || fields[2].size() % 2 != 0)
        return unreadable();
    line.port = *port;
    line.pid = *pid;
    for (std::size_t i = 0; i < fields[2].size(); i += 2) {
        int high = base::hex_digit(fields[2][i]);
        int low = base::hex_digit(fields[2][i + 1]);
        if (high < 0 || low < 0)
            return unreadable();
        // "a7" gives 10 * 16 + 7 = 167.
        line.token.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return line;
}

// The door file is published last, once the socket is listening, so whoever reads the new line can
// already connect. If a step fails before that, an existing "instance.door" stays as it was.
base::Result<Door> open_door(fs::path const& app_folder)
{
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return system_error();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free one; getsockname below tells which.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return system_error();
    if (::listen(listener.get(), SOMAXCONN) < 0)
        return system_error();

    Token token {};
    if (!fill_random(token))
        return base::Error::other("system randomness failed");

    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return system_error();
    auto line = format_door_line(ntohs(address.sin_port), static_cast<std::uint32_t>(::getpid()), token);

    // The token must never sit in a file another user can read: a leftover "instance.door.new"
    // (or a link planted in its place) goes, and the new one is made fresh at 0600.
    auto fresh = app_folder / "instance.door.new";
    if (::unlink(fresh.c_str()) < 0 && errno != ENOENT)
        return base::Error::from_errno(errno, fresh.string());
    Fd file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return base::Error::from_errno(errno, fresh.string());
    TRY(storage::write_fd(file.get(), line));
    // Closed by hand because a write error can surface only at the close. release() gives up
    // ownership first, so the destructor does not close the number again.
    if (::close(file.release()) < 0)
        return base::Error::from_errno(errno, fresh.string());
    auto door_file = app_folder / "instance.door";
    // A rename replaces the old file in one step: a reader gets the old line or the new one, never
    // half of either.
    if (::rename(fresh.c_str(), door_file.c_str()) < 0)
        return base::Error::from_errno(errno, door_file.string());
    return Door(std::move(listener), token);
}

// The time is checked only after a try, so even a patience of zero makes one. Retrying rereads the
// door file, so it picks up a copy that is still starting or has replaced a stale file.
base::Result<void> knock_door(fs::path const& app_folder, Paths const& paths, std::chrono::milliseconds patience)
{
    // The same limits as in converse, so a list that passes here is not turned down there for its
    // size.
    std::size_t bytes = 0;
    for (auto const& path : paths)
        bytes += path.native().size();
    if (paths.size() > MAX_HANDED_PATHS || bytes > MAX_HANDED_BYTES)
        return base::Error::invalid_input(
            fmt::format("{} files are more than one launch hands over ({} files, {} bytes at most)", paths.size(), MAX_HANDED_PATHS,
                MAX_HANDED_BYTES));
    auto deadline = Clock::now() + patience;
    for (;;) {
        auto attempt = try_once(app_folder, paths);
        if (attempt) {
            // The token was accepted, so this result stands, whether success or failure.
            if (auto* result = std::get_if<base::Result<void>>(&*attempt))
                return *result;
            if (Clock::now() >= deadline)
                return base::Error::permission_denied("it refused the door's token");
        } else if (Clock::now() >= deadline) {
            return attempt.error();
        }
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

[[noreturn]] void serve_door(Door door, HandOver hand_over)
{
    pthread_setname_np(pthread_self(), "instance door");
    // Caller threads are detached and outlive any scope here, so what they share is never freed.
    auto* serving = new Serving { std::move(door), std::move(hand_over) };
    // Non-blocking, so that neither the door thread's read nor a caller's write can stall.
    serving->freed = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // accept_all goes on until nothing is waiting, which on a blocking listener would hang the
    // loop.
    int flags = ::fcntl(serving->door.listener(), F_GETFL);
    ::fcntl(serving->door.listener(), F_SETFL, flags | O_NONBLOCK);
    // Nobody waits on the token: a caller that shows none costs one descriptor for a second.
    std::deque<Knock> knocking;
    // Connections that showed the token and wait for a slot, first come first served. Their
    // CALLER_LIMIT starts only when their thread does.
    std::deque<Fd> admitted;
    bool starved = false;
    for (;;) {
        while (!admitted.empty() && serving->slots.try_acquire()) {
            start_caller(*serving, std::move(admitted.front()));
            admitted.pop_front();
        }
        // Index 0 is the listener, 1 the eventfd, and knocking[i] is at i + 2, so `knocking` must
        // not change until the results below have been read. A starved listener asks for no
        // events, or poll would return at once again and again.
        std::vector<pollfd> fds { { serving->door.listener(), static_cast<short>(starved ? 0 : POLLIN), 0 }, { serving->freed, POLLIN, 0 } };
        for (auto const& knock : knocking)
            fds.push_back({ knock.fd.get(), POLLIN, 0 });
        int timeout = starved ? static_cast<int>(std::chrono::milliseconds(RETRY_PAUSE).count()) : -1;
        if (!knocking.empty()) {
            // The front is the oldest, so its limit ends first. Rounding up matters: 0.4 ms left
            // becomes 1 ms, while 0 would make the loop spin until the limit passed.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(knocking.front().since + TOKEN_LIMIT - Clock::now()).count();
            timeout = timeout < 0 ? static_cast<int>(std::max<long long>(left, 0)) : std::min(timeout, static_cast<int>(std::max<long long>(left, 0)));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            LOG_WARN(TARGET, "instance: the door's wait failed: {}", system_error());
        if (fds[1].revents) {
            // One read resets the counter however many slots were freed; the loop at the top then
            // fills as many as it can get.
            std::uint64_t count;
            (void)!::read(serving->freed, &count, sizeof count);
        }
        std::deque<Knock> still;
        for (std::size_t i = 0; i < knocking.size(); ++i) {
            auto& knock = knocking[i];
            // Listening comes before the time check, so a token that is complete in this round is
            // accepted even if the limit has just passed.
            auto heard = fds[i + 2].revents ? listen_to(*serving, knock) : Heard::More;
            if (heard == Heard::Token)
                admitted.push_back(std::move(knock.fd));
            else if (heard == Heard::More && Clock::now() - knock.since < TOKEN_LIMIT)
                still.push_back(std::move(knock));
            else if (heard == Heard::More)
                log_failure(base::Error::timed_out("a caller showed no token in time"));
        }
        // The connections not kept close here, before more are taken.
        knocking = std::move(still);
        // Out of descriptors: the listener stays readable, so it rests until some are back.
        starved = !accept_all(*serving, knocking);
    }
}

HandOver queue_hand_over(base::Sender<HandedOver> queue, std::chrono::milliseconds wait)
{
    // HandOver is a std::function, so this lambda and the sender it holds must be copyable.
    return [queue = std::move(queue), wait](Paths paths) {
        auto [taken, acknowledged] = base::one_shot<std::monostate>();
        if (!queue.send(HandedOver { std::move(paths), std::move(taken) }))
            return false;
        // Blocks the caller's thread, not the door's, until the app acknowledges or the wait ends.
        return acknowledged.recv_for(wait).has_value();
    };
}
}
