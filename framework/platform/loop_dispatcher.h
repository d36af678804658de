#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/platform/dispatcher.h"
#include "framework/platform/worker_pool.h"

namespace ivra::platform {

// The dispatcher of a window system's event loop (X11, Wayland). Main-thread work and timers are
// served by the loop, which sleeps in poll on the display connection and an eventfd that any thread
// writes to when it queues work; background work runs on a pool of worker threads. The thread that
// constructs it is the main thread.
class LoopDispatcher final : public Dispatcher {
public:
    explicit LoopDispatcher(std::size_t worker_count = 0);
    ~LoopDispatcher() override;

    LoopDispatcher(LoopDispatcher const&) = delete;
    LoopDispatcher& operator=(LoopDispatcher const&) = delete;

    bool is_main_thread() const override;
    void dispatch_on_main_thread(Runnable runnable, Priority priority) override;
    void dispatch(Runnable runnable, Priority priority) override;
    void dispatch_after(Duration delay, Runnable runnable) override;
    void spawn_realtime(std::move_only_function<void()> work) override;
    Instant now() const override { return std::chrono::steady_clock::now(); }
    std::move_only_function<void()> park_marker() override { return {}; }
    void hold_main_awake() override;
    void release_main_awake() override;

    // Main thread only. Runs the main-thread work queued so far and the timers that are due.
    void run_ready();
    // Main thread only. Sleeps until `fd` is readable, work is queued, the next timer is due, or
    // `timeout` has passed (none: no limit). True when `fd` became readable.
    bool wait(int fd, std::optional<Duration> timeout = {});
    // Wakes a wait from any thread.
    void wake();
    // The loop is gone: the main-thread work and timers still queued are dropped, and so is any
    // queued later. Queued work holds its task, its task the executor and the executor this
    // dispatcher, so without this the queue would keep itself and everything it reaches alive.
    void close();

private:
    // Longer than a tile takes to paint at twice the scale on a busy machine, short enough that a
    // request that never ends costs no more than a moment of a processor.
    static constexpr Duration AWAKE_HOLD_BOUND = std::chrono::milliseconds(3);
    bool awake_held(Instant now) const;

    std::thread::id m_main_thread;
    int m_wake_fd = -1;

    std::mutex m_mutex;
    std::deque<Runnable> m_main_queue;
    std::multimap<Instant, Runnable> m_timers;
    bool m_closed = false;
    std::atomic<int> m_awake_holds { 0 };
    // When the latest hold was taken, in nanoseconds of the steady clock: a hold whose work never
    // comes (a request that hangs) keeps the loop awake no longer than the bound after it.
    std::atomic<std::int64_t> m_awake_since { 0 };
    std::atomic<bool> m_asleep { false };
    std::optional<WorkerPool> m_workers;
};

}
