#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/platform/dispatcher.h"

namespace ivra::platform {

// The worker threads behind a dispatcher's background work. Work of High priority or above goes
// ahead of what is queued. Low work (bulk work such as decoding images) runs on threads of its own,
// started as the work needs them, that the kernel runs only when no thread of normal priority wants
// the processor, and that give way while a window's frame is drawn (base/bulk_work.h): a frame then
// always finds a core, while the bulk work still has every core nobody else uses. Neither kind
// waits for the other's workers to come free.
class WorkerPool {
public:
    // `on_idle` runs on a worker thread each time the last queued or running piece of work ends.
    // Each kind of work has `worker_count` threads.
    explicit WorkerPool(std::size_t worker_count, std::function<void()> on_idle = {});
    // Joins the workers (a worker that is itself destroying the pool is let go instead); queued
    // work that never ran is dropped.
    ~WorkerPool();

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    // Dropped once the pool is stopping.
    void push(Runnable runnable, Priority priority);
    // True when no work is queued or running.
    bool idle() const;

private:
    // The workers hold the state too: the last reference to the pool's owner may be dropped by work
    // on one of its own workers, which then outlives the pool for a moment.
    struct Lane {
        std::condition_variable work_ready;
        std::deque<Runnable> queue;
        // Workers waiting for work.
        std::size_t waiting { 0 };
    };
    struct State {
        mutable std::mutex mutex;
        Lane normal;
        Lane low;
        // Queued or running, in both lanes.
        std::size_t busy { 0 };
        bool stopping { false };
        std::function<void()> on_idle;
    };
    static void run(std::shared_ptr<State> state, bool low);

    std::shared_ptr<State> m_state;
    std::size_t m_worker_count;
    std::vector<std::thread> m_workers;
    // Started one at a time, under the state's lock, when Low work finds no worker waiting.
    std::vector<std::thread> m_low_workers;
};

// Runs `work` on a new detached thread at real-time priority where the system allows it.
void spawn_realtime_thread(std::move_only_function<void()> work);

}
