#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "ipc/frame.h"
#include "lok/client/child.h"
#include "lok/client/feed.h"

namespace ulvo_lok::client {

// A reply frame, or the error that ended the worker's output.
using ReplyItem = base::Result<ulvo_ipc::Frame>;

// How soon the background thread takes the output back by itself after a request that ended
// quietly: the longest an event that follows such a request waits unread.
inline constexpr std::chrono::microseconds QUIET_HAND_BACK { 1000 };

// The worker's standard output, read by one thread at a time: event frames go into the feed,
// replies to the waiting request in arrival order. While a request waits, its own thread reads,
// so the worker's reply wakes it straight from the pipe; a background thread reads the events
// that come while nobody waits. The background thread steps aside while the worker works on the
// request, not on the reply's path; after most requests it is woken back at once, after a tile
// it comes back by itself.
class WorkerOutput {
public:
    WorkerOutput(std::shared_ptr<UniqueFd const> output, std::shared_ptr<Feed> feed);
    WorkerOutput(WorkerOutput const&) = delete;
    WorkerOutput& operator=(WorkerOutput const&) = delete;

    // The background thread's body; returns once the output has ended.
    void run_background();

    // How long a caller looks at the output for its reply before it sleeps: most replies come
    // within a millisecond (a tile takes a few hundred microseconds), and a thread that sleeps on
    // the pipe takes tens of microseconds to wake, milliseconds on a busy virtual machine.
    static constexpr std::chrono::microseconds LOOK_FOR_REPLY { 1000 };

    // Once a request is written: the background thread starts stepping aside. A request that
    // `ends_quietly` does not wake it at its end; it looks again within `QUIET_HAND_BACK`. Its
    // caller looks for the reply for `look` before it sleeps.
    void begin_request(bool ends_quietly = false, std::chrono::microseconds look = LOOK_FOR_REPLY);
    // The next reply, read by the calling thread, or the error that ended the output; every
    // later call gives that error again. Ends what `begin_request` began. When no reply has begun
    // by the deadline, the output counts as ended with a timed-out error: the caller ends the
    // worker, whose late reply nobody could tell from the next one's.
    ReplyItem next_reply(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    // A reply or the final error; none after an event frame, which went into the feed.
    std::optional<ReplyItem> read_one();
    // Under the mutex: no more reading for the background thread, roused if it waits.
    void step_aside();

    std::shared_ptr<UniqueFd const> m_output;
    std::shared_ptr<Feed> m_feed;
    ulvo_ipc::FdReader m_reader;
    // Rouses the background thread out of its wait on the output.
    UniqueFd m_rouse;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // A request is under way: the background thread must not read.
    bool m_requesting { false };
    // The request under way ends without waking the background thread.
    bool m_ends_quietly { false };
    std::chrono::microseconds m_look { LOOK_FOR_REPLY };
    // Where the background thread is. While it only waits on the output, a request's own thread
    // may read at once: the background thread looks at the request under the mutex before it
    // reads. Waiting for it to leave its wait cost a tile 2-4 ms on a loaded machine.
    enum class Background : std::uint8_t {
        Resting,
        Waiting,
        Reading,
    };
    Background m_background { Background::Resting };
    // Replies the background thread met before it stepped aside.
    std::deque<ulvo_ipc::Frame> m_replies;
    std::optional<base::Error> m_final_error;
};

// Starts the background thread; it keeps the output alive until it ends.
void start_output_reader(std::shared_ptr<WorkerOutput> output);

}
