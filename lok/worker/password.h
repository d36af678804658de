#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/named_mutex.h"
#include "lok/protocol/frame_kind.h"

// The password the GUI sent with an open request waits here until the engine asks for it while
// loading; a flag tells the open request that the engine asked while none was waiting.
namespace ulvo_lok::worker {

// The engine's callback type for a password question.
inline constexpr int PASSWORD_QUESTION = 20;

// Only the open request brings a password; its frame's bytes are wiped once used.
inline bool carries_password(protocol::FrameKind kind)
{
    // A command's arguments carry a sheet's password when it protects one.
    return kind == protocol::FrameKind::Open || kind == protocol::FrameKind::RunAction;
}

class PasswordSlot {
public:
    // Replaces the waiting password (or clears it) and hands back whether the engine asked without
    // one since the last call.
    bool set_pending(std::optional<std::string> password);

    // Takes the waiting password out for the engine's question about `url`, recording whether
    // there was one. Never logs the password itself.
    std::optional<std::string> take_for(std::string const& url);

private:
    base::NamedMutex<std::optional<std::string>> m_slot { "the password lock" };
    std::atomic<bool> m_asked_without_password { false };
};

// The engine's office-level callback; `data` is the `Worker`.
void office_callback(int type, char const* payload, void* data);

}
