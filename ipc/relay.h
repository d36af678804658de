#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/log.h"

// The relay of a child's standard error into this program's log: record lines of our own logger
// keep their level and target, numbered-address lines (native stack frames) become errors, and
// everything else is only counted.
namespace ulvo_ipc::relay {

struct RelayRecord {
    base::log::Level level;
    std::string target;
    std::string message;

    bool operator==(RelayRecord const&) const = default;
};

// A line in the form `base::log::format_record` writes: "[" time level target "] " message.
std::optional<RelayRecord> parse_relay_record(std::string_view line);

// "<unsigned 32-bit number> <anything> 0x...": the frame lines of a native stack dump.
bool is_numbered_address_line(std::string_view line);

// How long `Relay::finish` waits for the stream to end. A grandchild that inherited the stream
// can keep it open long after the child is gone, so the wait is bounded.
inline constexpr std::chrono::milliseconds FINISH_BOUND { 2000 };

struct RelayState;

class Relay {
public:
    Relay(Relay&&) noexcept = default;
    Relay& operator=(Relay&&) noexcept;
    // The thread keeps running to the end of its stream on its own.
    ~Relay();

    // Waits (at most `bound`) for the relay thread to reach the end of its stream, then gives the
    // message of the latest ERROR record relayed so far. Only the first call waits.
    std::optional<std::string> finish(std::chrono::milliseconds bound = FINISH_BOUND);

private:
    friend Relay spawn_relay(std::string label, int fd);
    Relay(std::shared_ptr<RelayState> state, std::thread thread);

    std::shared_ptr<RelayState> m_state;
    std::thread m_thread;
};

// Starts a thread that relays the lines read from `fd` (owned and closed at its end) into the log;
// `label` is the target of the relay's own records.
Relay spawn_relay(std::string label, int fd);

}
