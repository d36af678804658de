#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "base/one_shot.h"
#include "base/unique_fd.h"

// The door of the running copy: a loopback listener advertised with a random token in
// "instance.door", through which a later launch hands over the files named on its command line.
namespace ulvo_platform::instance::door {

using Paths = std::vector<std::filesystem::path>;

// Called on a caller's thread with the handed-over paths; true when the app took them.
using HandOver = std::function<bool(Paths)>;

inline constexpr std::size_t TOKEN_SIZE = 32;
// Largest payload read for the token and for every answer, and for each path.
inline constexpr std::size_t ANSWER_CAP = 64;
inline constexpr std::size_t PATH_CAP = 131072;
// Callers that showed the token and are served at once; further ones wait for a slot.
inline constexpr std::size_t MAX_CALLERS = 8;
// A caller has this long from its connection to show the token; a later copy sends it at once.
inline constexpr std::chrono::milliseconds TOKEN_LIMIT { 1000 };
// Connections waiting for their token at once; past this the oldest is dropped for the newest.
inline constexpr std::size_t MAX_KNOCKING = 256;
// What one hand-over may carry, in paths and in path bytes together: any launch of real files
// stays far below, and an endless one cannot grow the running copy.
inline constexpr std::size_t MAX_HANDED_PATHS = 4096;
inline constexpr std::size_t MAX_HANDED_BYTES = 4 * 1024 * 1024;

enum FrameKind : std::uint8_t {
    TOKEN = 1,
    PATH = 2,
    END = 3,
    REFUSED = 4,
    ACCEPTED = 5,
};

using Token = std::array<std::uint8_t, TOKEN_SIZE>;

class Door {
public:
    Door(base::UniqueFd listener, Token token);
    Door(Door&& other) noexcept = default;
    Door& operator=(Door&&) = delete;

    int listener() const { return m_listener.get(); }
    Token const& token() const { return m_token; }
    // The listener, no longer closed with the door.
    int release() { return m_listener.release(); }

private:
    base::UniqueFd m_listener;
    Token m_token;
};

// What "instance.door" says: "<port> <pid> <token as 64 lower-case hex digits>\n".
struct DoorLine {
    std::uint16_t port { 0 };
    std::uint32_t pid { 0 };
    std::vector<std::uint8_t> token;
};
std::string format_door_line(std::uint16_t port, std::uint32_t pid, Token const& token);
// Fields after the token are ignored; anything missing or malformed is "an unreadable instance.door".
base::Result<DoorLine> parse_door_line(std::string_view text);

// Listens on 127.0.0.1, makes the token and writes the door file into the app folder.
base::Result<Door> open_door(std::filesystem::path const& app_folder);

// Hands the paths to the copy behind the door, retrying until the patience runs out. A list past
// what one hand-over may carry is refused before anything is sent.
base::Result<void> knock_door(std::filesystem::path const& app_folder, Paths const& paths, std::chrono::milliseconds patience);

// Answers callers for the life of the process, each on its own "instance caller" thread.
[[noreturn]] void serve_door(Door door, HandOver hand_over);

// What the app's queue of documents to open receives: the paths and the acknowledgement that the
// app took them.
struct HandedOver {
    Paths paths;
    base::OneShotSender<std::monostate> taken;
};

// A hand-over through the app's queue: true when the app acknowledged within the wait; false when
// the queue is closed (the app is quitting) or the wait ran out.
HandOver queue_hand_over(base::Sender<HandedOver> queue, std::chrono::milliseconds wait = std::chrono::seconds(5));

}
