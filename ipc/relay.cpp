/*
 * Drains a descriptor on a background thread and turns each line into a log record, an error or a
 * count. spawn_relay starts the thread, relay_lines cuts the bytes into lines and relay_line sorts
 * them. The thread and the Relay handle each hold a share of one RelayState, so either may go
 * first. Through it the thread hands over the last error message and the done signal that finish
 * waits for.
 */
#include "ipc/relay.h"

#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/fatal.h"
#include "base/named_mutex.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "ipc/frame.h"

namespace ulvo_ipc::relay {

// `done` is read and written under done_mutex, and is set once the last line has been relayed;
// last_error has its own lock, so it can be read while the thread still runs.
struct RelayState {
    base::NamedMutex<std::optional<std::string>> last_error { "the relay lock" };
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done { false };
};

namespace {

// The code points with the Unicode White_Space property, listed here so that the answer does not
// depend on a locale.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Decodes the code point at `at` of valid UTF-8 text and says how many bytes it takes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2
        : lead < 0xF0                                  ? 3
                                                       : 4;
    // The clamp keeps the loop below inside the text. For E2 80 A8 the length is 3, the mask 0x7F
    // >> 3 leaves 2 from the lead byte, and two six-bit steps give 0x2028.
    length = std::min(length, text.size() - at);
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return { c, length };
}

// The first `count` pieces of the text split at runs of white space (fewer when it has fewer).
std::vector<std::string_view> pieces(std::string_view text, std::size_t count)
{
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size() && out.size() < count) {
        auto [c, length] = decode_at(text, at);
        if (is_white_space(c)) {
            if (start != std::string_view::npos)
                out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    // A piece that runs to the end of the text has no white space after it to close it in the
    // loop.
    if (start != std::string_view::npos && out.size() < count)
        out.push_back(text.substr(start, at - start));
    return out;
}

bool is_u32_number(std::string_view piece)
{
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    if (piece.empty())
        return false;
    std::uint32_t value = 0;
    // from_chars takes no sign for an unsigned type and reports 4294967296 as out of range; the
    // end check refuses "12a".
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc {} && end == piece.data() + piece.size();
}

void store_last_error(RelayState& state, std::string const& message)
{
    *state.last_error.lock() = message;
}

void relay_line(RelayState& state, std::string const& label, std::uint64_t& withheld, std::string_view raw)
{
    // decode_at needs valid UTF-8, so the raw bytes are converted before any parsing.
    auto line = base::from_utf8_lossy(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();

    if (auto record = parse_relay_record(line)) {
        if (record->level == base::log::Level::Error)
            store_last_error(state, record->message);
        ULVO_LOG(record->level, record->target, "{}", record->message);
        return;
    }
    // Such a line is logged as an error but not stored, so finish does not return it.
    if (is_numbered_address_line(line)) {
        LOG_ERROR(label, "{}", line);
        return;
    }
    ++withheld;
    LOG_DEBUG(label, "native output withheld ({} lines)", withheld);
}

void relay_lines(RelayState& state, std::string const& label, int fd)
{
    FdReader reader(fd);
    std::array<std::uint8_t, 8192> chunk;
    std::string line;
    std::uint64_t withheld = 0;
    for (;;) {
        auto read = reader.read_some(chunk);
        if (!read) {
            LOG_WARN(label, "stderr unreadable: {}", read.error());
            break;
        }
        if (*read == 0)
            break;
        std::string_view bytes = base::as_chars(std::span(chunk).first(*read));
        // A read may hold several lines or part of one: "ab\ncd" followed by "e\n" relays "ab\n"
        // and then "cde\n".
        while (!bytes.empty()) {
            auto newline = bytes.find('\n');
            if (newline == std::string_view::npos) {
                line.append(bytes);
                break;
            }
            line.append(bytes.substr(0, newline + 1));
            bytes.remove_prefix(newline + 1);
            relay_line(state, label, withheld, line);
            line.clear();
        }
    }
    // A stream that ends without a newline still gets its last line relayed.
    if (!line.empty())
        relay_line(state, label, withheld, line);
}

}

std::optional<RelayRecord> parse_relay_record(std::string_view line)
{
    if (!line.starts_with('['))
        return std::nullopt;
    // The first "] " ends the header, so "[12:00 ERROR ipc] a] b" has the target "ipc" and the
    // message "a] b".
    auto close = line.find("] ", 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    auto header = pieces(line.substr(1, close - 1), 3);
    if (header.size() < 3)
        return std::nullopt;
    auto level = base::log::parse_level(header[1]);
    if (!level)
        return std::nullopt;
    return RelayRecord { *level, std::string(header[2]), std::string(line.substr(close + 2)) };
}

// The middle part must be a single piece: "7 libc.so 0x1f main" matches, "7 a b 0x1f" does not.
// What follows "0x" is not checked.
bool is_numbered_address_line(std::string_view line)
{
    auto parts = pieces(line, 3);
    return parts.size() == 3 && is_u32_number(parts[0]) && parts[2].size() >= 2 && parts[2].starts_with("0x");
}

Relay::Relay(std::shared_ptr<RelayState> state, std::thread thread)
    : m_state(std::move(state))
    , m_thread(std::move(thread))
{
}

Relay& Relay::operator=(Relay&& other) noexcept
{
    // Assigning over a joinable std::thread ends the program, so the old thread is let go first.
    if (m_thread.joinable())
        m_thread.detach();
    m_state = std::move(other.m_state);
    m_thread = std::move(other.m_thread);
    return *this;
}

Relay::~Relay()
{
    if (m_thread.joinable())
        m_thread.detach();
}

std::optional<std::string> Relay::finish(std::chrono::milliseconds bound)
{
    if (m_thread.joinable()) {
        bool done;
        {
            std::unique_lock lock(m_state->done_mutex);
            // The predicate covers a thread that finished before this wait began, whose
            // notification would otherwise be missed.
            done = m_state->done_changed.wait_for(lock, bound, [&] { return m_state->done; });
        }
        // Both branches leave the thread unjoinable, which is why a later call skips the wait. A
        // detached thread goes on relaying, so that call may return a newer message.
        if (done)
            m_thread.join();
        else
            m_thread.detach();
    }
    return *m_state->last_error.lock();
}

Relay spawn_relay(std::string label, int fd)
{
    auto state = std::make_shared<RelayState>();
    std::thread thread;
    try {
        thread = std::thread([state, label = std::move(label), fd = base::UniqueFd(fd)]() mutable {
            relay_lines(*state, label, fd.get());
            // Closed before `done` is set, so a finish that saw the end in time returns with the
            // descriptor closed.
            fd.reset();
            std::lock_guard lock(state->done_mutex);
            state->done = true;
            state->done_changed.notify_all();
        });
    } catch (std::system_error const&) {
        base::fatal("the relay thread starts");
    }
    return Relay(std::move(state), std::move(thread));
}

}
