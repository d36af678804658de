#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "base/error.h"
#include "ipc/payload.h"
#include "lok/protocol/frame_kind.h"
#include "lok/worker/unipoll.h"

namespace ulvo_lok::worker {

class Worker;

using protocol::FrameKind;

// A handler that must see the engine's callbacks before it can answer gives back a check that
// runs on each later poll until it yields the answer, or until the deadline passes, when it is
// called with `expired` set and must answer.
struct Later {
    std::chrono::steady_clock::time_point deadline;
    std::move_only_function<std::optional<base::Result<ulvo_ipc::Payload>>(bool expired)> check;
};

using Reply = std::variant<ulvo_ipc::Payload, Later>;

// One request kind's body: reads its own fields from the payload, runs on the engine's thread with
// the output lock held.
using Handler = base::Result<Reply> (*)(Worker& worker, ulvo_ipc::PayloadReader& payload);

// The handler of a kind, or none for kinds the worker does not serve.
Handler handler_of(FrameKind kind);

// Serves one request and answers it with one reply frame of the same id; the shutdown request ends
// the process instead. A request that waits for the engine stays in service: its output lock is
// held until the answer is written.
std::optional<Awaiting> dispatch_request(Worker& worker, FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload);

// The same with the given handler (none: an unknown kind), for every kind but the shutdown.
std::optional<Awaiting> serve_request(Handler handler, Worker& worker, FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload);

}
