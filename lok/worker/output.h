#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "base/named_mutex.h"
#include "ipc/frame.h"
#include "lok/protocol/frame_kind.h"

namespace ulvo_lok::worker {

using Output = base::NamedMutex<ulvo_ipc::FdWriter>;

// Moves the frame stream off descriptor 1 onto a private close-on-exec descriptor and points
// descriptor 1 at standard error, so whatever the engine or its children print can never land
// inside a frame. Returns the private descriptor.
base::Result<int> claim_frame_stream();

// Writes one whole frame and flushes it; the caller holds the output lock.
base::Result<void> write_reply_frame(ulvo_ipc::FdWriter& sink, protocol::FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload);

// Ends the process at once: no exit handlers, no static destructors.
[[noreturn]] void exit_now(int status);

}
