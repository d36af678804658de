#include "framework/platform/worker_pool.h"

#include <pthread.h>
#include <sched.h>

namespace ivra::platform {

WorkerPool::WorkerPool(std::size_t worker_count, std::function<void()> on_idle)
    : m_state(std::make_shared<State>())
{
    m_state->on_idle = std::move(on_idle);
    if (worker_count == 0)
        worker_count = 1;
    for (std::size_t i = 0; i < worker_count; ++i)
        m_workers.emplace_back(run, m_state);
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->work_ready.notify_all();
    for (auto& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    // Dropping queued work may drop tasks whose destruction queues more work; keep clearing
    // outside the lock until nothing is left.
    for (;;) {
        std::deque<Runnable> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            dropped.swap(m_state->queue);
        }
        if (dropped.empty())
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
    if (priority <= Priority::High)
        m_state->queue.push_front(std::move(runnable));
    else
        m_state->queue.push_back(std::move(runnable));
    ++m_state->busy;
    m_state->work_ready.notify_one();
}

bool WorkerPool::idle() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->busy == 0;
}

void WorkerPool::run(std::shared_ptr<State> state)
{
    auto& s = *state;
    for (;;) {
        Runnable runnable;
        {
            std::unique_lock lock(s.mutex);
            s.work_ready.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            if (s.stopping)
                return;
            runnable = std::move(s.queue.front());
            s.queue.pop_front();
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
