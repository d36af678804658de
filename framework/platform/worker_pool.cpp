#include "framework/platform/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "base/bulk_work.h"

namespace ivra::platform {

WorkerPool::WorkerPool(std::size_t worker_count, std::function<void()> on_idle)
    : m_state(std::make_shared<State>())
    , m_worker_count(std::max<std::size_t>(worker_count, 1))
{
    m_state->on_idle = std::move(on_idle);
    for (std::size_t i = 0; i < m_worker_count; ++i)
        m_workers.emplace_back(run, m_state, false);
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->normal.work_ready.notify_all();
    m_state->low.work_ready.notify_all();
    for (auto* workers : { &m_workers, &m_low_workers }) {
        for (auto& worker : *workers) {
            if (worker.get_id() == std::this_thread::get_id())
                worker.detach();
            else
                worker.join();
        }
    }
    // Dropping queued work may drop tasks whose destruction queues more work; keep clearing
    // outside the lock until nothing is left.
    for (;;) {
        std::deque<Runnable> dropped, dropped_low;
        {
            std::lock_guard lock(m_state->mutex);
            dropped.swap(m_state->normal.queue);
            dropped_low.swap(m_state->low.queue);
        }
        if (dropped.empty() && dropped_low.empty())
            break;
    }
}

void WorkerPool::push(Runnable runnable, Priority priority)
{
    // Wakes a worker while still holding the lock: once it is released the work may run and drop
    // the last reference to this pool's owner, so nothing of the pool may be touched after it.
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopping)
        return;
    bool low = priority == Priority::Low;
    auto& lane = low ? m_state->low : m_state->normal;
    if (priority <= Priority::High)
        lane.queue.push_front(std::move(runnable));
    else
        lane.queue.push_back(std::move(runnable));
    ++m_state->busy;
    // A worker started by earlier work may not be waiting yet; it takes that work.
    if (low && lane.queue.size() > lane.waiting && m_low_workers.size() < m_worker_count)
        m_low_workers.emplace_back(run, m_state, true);
    lane.work_ready.notify_one();
}

bool WorkerPool::idle() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->busy == 0;
}

void WorkerPool::run(std::shared_ptr<State> state, bool low)
{
    if (low) {
        // A thread can lower its own policy but, without privilege, never raise it again: hence
        // threads of their own rather than a change of policy around each piece of work. Where
        // the system refuses, the work runs at normal priority.
        sched_param param {};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        // Even at the idle policy, a processor that runs bulk work keeps the GL's threads waiting.
        base::mark_bulk_thread();
    }
    auto& s = *state;
    auto& lane = low ? s.low : s.normal;
    for (;;) {
        Runnable runnable;
        {
            std::unique_lock lock(s.mutex);
            ++lane.waiting;
            lane.work_ready.wait(lock, [&] { return s.stopping || !lane.queue.empty(); });
            --lane.waiting;
            if (s.stopping)
                return;
            runnable = std::move(lane.queue.front());
            lane.queue.pop_front();
        }
        runnable();
        // The work may hold the last reference to its task; let it go before counting it done.
        runnable = nullptr;
        bool now_idle = false;
        {
            std::lock_guard lock(s.mutex);
            now_idle = --s.busy == 0;
        }
        if (now_idle && s.on_idle)
            s.on_idle();
    }
}

void spawn_realtime_thread(std::move_only_function<void()> work)
{
    std::thread thread([work = std::move(work)]() mutable {
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        // Without the privilege the thread keeps normal scheduling.
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        work();
    });
    thread.detach();
}

}
