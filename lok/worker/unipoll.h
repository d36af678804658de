#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "ipc/frame.h"
#include "lok/protocol/frame_kind.h"
#include "lok/worker/ffi.h"

namespace ulvo_lok::worker {

class Worker;

struct Request {
    protocol::FrameKind kind {};
    std::uint64_t id { 0 };
    std::vector<std::uint8_t> payload;
};
struct Wake { };
struct InputClosed { };
using Note = std::variant<Request, Wake, InputClosed>;

// Unbounded first-in first-out queue of notes; any thread sends, the engine's thread takes.
// The taker sleeps in poll() on an event descriptor, so that it can wait for a readable input
// descriptor at the same time; a sender writes the event only while the taker sleeps.
class NoteQueue {
public:
    NoteQueue();
    NoteQueue(NoteQueue const&) = delete;
    NoteQueue& operator=(NoteQueue const&) = delete;

    void push(Note note);

    struct Taken {
        std::optional<Note> note;
        // No note, but `input_fd` can be read (or has ended).
        bool input_ready { false };
    };
    // Takes the first note, waiting per the engine's timeout (0: no wait, negative: no limit,
    // else microseconds). With `wakes_only` it takes only a wake and leaves every other note
    // queued in its place. With `input_fd` (not negative) the wait also ends once it is readable,
    // and until `spin_until` it does not sleep.
    Taken take(std::chrono::microseconds timeout, bool wakes_only, int input_fd = -1,
        std::chrono::steady_clock::time_point spin_until = {});

private:
    std::mutex m_mutex;
    std::deque<Note> m_notes;
    bool m_sleeping { false };
    base::UniqueFd m_event_fd;
};

// A request whose effect the engine shows only after the poll has returned to it (its callbacks
// arrive on the engine's thread between polls). It stays in service across polls: no other
// request is taken meanwhile, and `resume` runs on each poll until it has answered.
struct Awaiting {
    std::chrono::steady_clock::time_point deadline;
    // True once the request is answered. With `expired` set the deadline has passed and the call
    // answers whatever it has seen.
    std::move_only_function<bool(bool expired)> resume;
};

// Joins the engine's poll loop to the queued notes: one note per poll, requests served strictly
// one after another in arrival order.
class Unipoll {
public:
    using Serve = std::function<std::optional<Awaiting>(Request&&)>;
    using End = std::function<void()>;

    Unipoll(Serve serve, End end);

    // Counted as waiting before it is queued, so the engine learns of it at once.
    void queue_request(Request request);
    // Request frames are read from `fd` by the engine's own thread while it waits in a poll with
    // nothing else to do: the request reaches the engine without a hand-off between threads.
    // The end of the input ends the loop as `InputClosed` does; a broken frame ends the process.
    void read_requests_from(int fd);
    void queue(Note note);

    int poll(int timeout_us);
    void wake();
    // Runs `work` on the engine's thread once requests have rested a moment after a tile (or a
    // second without one), so what the program asks for right after (the first screen's tiles)
    // does not wait behind it.
    void after_requests(std::move_only_function<void()> work);
    bool any_input() const;
    bool in_service() const { return m_in_service.has_value(); }
    // Whether this thread holds the output for an answer: a request in service, or one being
    // served when the engine polls from inside it.
    bool holds_output() const { return m_in_service.has_value() || m_serving; }
    // Whether the engine polls from inside a request being served, which holds the documents.
    bool serving() const { return m_serving; }

private:
    int resume(std::chrono::microseconds timeout);
    int serve_input();
    void served(std::optional<protocol::FrameKind> kind);
    bool input_waits() const;

    Serve m_serve;
    End m_end;
    NoteQueue m_queue;
    std::atomic<std::uint64_t> m_pending { 0 };
    std::optional<Awaiting> m_in_service;
    bool m_serving { false };
    std::optional<ulvo_ipc::FdReader> m_input;
    // Read by `any_input` on whatever thread the engine asks from.
    std::atomic<int> m_input_fd { -1 };
    std::atomic<bool> m_input_buffered { false };
    // Until then a poll with nothing to do does not sleep: a reply went out just before.
    std::chrono::steady_clock::time_point m_spin_until {};
    std::vector<std::move_only_function<void()>> m_later;
    std::chrono::steady_clock::time_point m_last_request {};
    bool m_tile_since_later { false };
    // From an open until the engine has waited for work in vain or a request posts something of
    // its own: a request that has come is served before the engine's own turns. A request that
    // reads the effect of an earlier key or action must find the engine's turns done first.
    bool m_input_first { false };
};

// Serves the engine's loop with the requests read from `input_fd`. Comes back only with an error;
// every other end finishes the process inside it.
base::Result<void> unipoll_loop(Worker& worker, std::unique_ptr<ffi::Office> office, int input_fd);

}
