#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/platform/dispatcher.h"
#include "framework/platform/worker_pool.h"

namespace ivra::platform {

// A clock that moves only when told to. Starts at the zero instant.
class ManualClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(m_nanos.load(std::memory_order_acquire))); }
    std::chrono::system_clock::time_point utc_now() const override { return std::chrono::system_clock::now(); }
    void advance(Duration by) { m_nanos.fetch_add(by.count(), std::memory_order_acq_rel); }

private:
    std::atomic<std::int64_t> m_nanos { 0 };
};

// A dispatcher without a display: main-thread work waits in a queue that the owner of the main
// thread drains, background work runs on real worker threads, and delayed work waits for the
// manual clock to pass its instant. The thread that constructs it is the main thread.
class HeadlessDispatcher final : public Dispatcher {
public:
    explicit HeadlessDispatcher(std::size_t worker_count = 4);
    // Joins the workers; queued work that never ran is dropped.
    ~HeadlessDispatcher() override;

    HeadlessDispatcher(HeadlessDispatcher const&) = delete;
    HeadlessDispatcher& operator=(HeadlessDispatcher const&) = delete;

    bool is_main_thread() const override;
    void dispatch_on_main_thread(Runnable runnable, Priority priority) override;
    void dispatch(Runnable runnable, Priority priority) override;
    void dispatch_after(Duration delay, Runnable runnable) override;
    void spawn_realtime(std::move_only_function<void()> work) override;
    Instant now() const override { return m_clock.now(); }
    // A timed park lasts real time; the marker moves the manual clock on by as much, so a wait with
    // a deadline ends even though nobody advances the clock.
    std::move_only_function<void()> park_marker() override;

    // A test has no sleep worth skipping: a hold only counts, so that the test sees how many are taken.
    void hold_main_awake() override { ++m_awake_holds; }
    void release_main_awake() override { --m_awake_holds; }
    int awake_holds() const { return m_awake_holds.load(); }

    ManualClock& clock() { return m_clock; }

    // Main thread only. Runs the oldest queued main-thread runnable; false when none was queued.
    bool run_one();
    // Main thread only. Runs main-thread work until none is queued and no background work is queued
    // or running.
    void run_until_parked();
    // Main thread only. Runs main-thread work, sleeping while there is none, until `done` holds.
    void run_until(std::function<bool()> const& done);
    // Moves the clock on; delayed work that has come due joins the main-thread queue, earliest
    // instant first and in order of dispatch among equal instants.
    void advance_clock(Duration by);
    std::size_t pending_timer_count() const;

private:
    std::atomic<int> m_awake_holds { 0 };
    // The workers' idle signal holds the queues too: the last reference to the dispatcher may be
    // dropped by a task on one of its own workers, which then outlives the dispatcher for a moment.
    struct Queues {
        mutable std::mutex mutex;
        std::condition_variable main_ready;
        std::deque<Runnable> main;
        std::multimap<Instant, Runnable> timers;
    };

    std::thread::id m_main_thread;
    ManualClock m_clock;
    std::shared_ptr<Queues> m_queues;
    std::optional<WorkerPool> m_workers;
};

}
