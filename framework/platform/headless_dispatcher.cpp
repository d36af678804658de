#include "framework/platform/headless_dispatcher.h"

#include <pthread.h>
#include <sched.h>

namespace ivra::platform {

HeadlessDispatcher::HeadlessDispatcher(std::size_t worker_count)
    : m_main_thread(std::this_thread::get_id())
{
    if (worker_count == 0)
        worker_count = 1;
    for (std::size_t i = 0; i < worker_count; ++i)
        m_workers.emplace_back([this] { worker_loop(); });
}

HeadlessDispatcher::~HeadlessDispatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    // Dropping queued work may drop tasks whose destruction queues more work; keep clearing
    // outside the lock until nothing is left.
    for (;;) {
        std::deque<Runnable> main;
        std::deque<Runnable> background;
        std::multimap<Instant, Runnable> timers;
        {
            std::lock_guard lock(m_mutex);
            main.swap(m_main_queue);
            background.swap(m_background_queue);
            timers.swap(m_timers);
        }
        if (main.empty() && background.empty() && timers.empty())
            break;
    }
}

bool HeadlessDispatcher::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

void HeadlessDispatcher::dispatch_on_main_thread(Runnable runnable, Priority)
{
    {
        std::lock_guard lock(m_mutex);
        m_main_queue.push_back(std::move(runnable));
    }
    m_main_ready.notify_all();
}

void HeadlessDispatcher::dispatch(Runnable runnable, Priority)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_background_queue.push_back(std::move(runnable));
        ++m_background_busy;
    }
    m_work_ready.notify_one();
}

void HeadlessDispatcher::dispatch_after(Duration delay, Runnable runnable)
{
    if (delay <= Duration::zero()) {
        dispatch_on_main_thread(std::move(runnable), Priority::Medium);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_timers.emplace(m_clock.now() + delay, std::move(runnable));
}

void HeadlessDispatcher::spawn_realtime(std::move_only_function<void()> work)
{
    std::thread thread([work = std::move(work)]() mutable {
        // Without the privilege the thread keeps its normal priority, which is all a headless run needs.
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        work();
    });
    thread.detach();
}

std::move_only_function<void()> HeadlessDispatcher::park_marker()
{
    auto parked_at = std::chrono::steady_clock::now();
    return [this, parked_at] { m_clock.advance(std::chrono::steady_clock::now() - parked_at); };
}

bool HeadlessDispatcher::run_one()
{
    Runnable runnable;
    {
        std::lock_guard lock(m_mutex);
        if (m_main_queue.empty())
            return false;
        runnable = std::move(m_main_queue.front());
        m_main_queue.pop_front();
    }
    runnable();
    return true;
}

void HeadlessDispatcher::run_until_parked()
{
    for (;;) {
        if (run_one())
            continue;
        std::unique_lock lock(m_mutex);
        if (m_main_queue.empty() && m_background_busy == 0)
            return;
        m_main_ready.wait(lock, [&] { return !m_main_queue.empty() || m_background_busy == 0; });
    }
}

void HeadlessDispatcher::run_until(std::function<bool()> const& done)
{
    while (!done()) {
        if (run_one())
            continue;
        std::unique_lock lock(m_mutex);
        m_main_ready.wait(lock, [&] { return !m_main_queue.empty(); });
    }
}

void HeadlessDispatcher::advance_clock(Duration by)
{
    m_clock.advance(by);
    {
        std::lock_guard lock(m_mutex);
        auto now = m_clock.now();
        auto end = m_timers.upper_bound(now);
        for (auto it = m_timers.begin(); it != end; ++it)
            m_main_queue.push_back(std::move(it->second));
        m_timers.erase(m_timers.begin(), end);
    }
    m_main_ready.notify_all();
}

std::size_t HeadlessDispatcher::pending_timer_count() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void HeadlessDispatcher::worker_loop()
{
    for (;;) {
        Runnable runnable;
        {
            std::unique_lock lock(m_mutex);
            m_work_ready.wait(lock, [&] { return m_stopping || !m_background_queue.empty(); });
            if (m_stopping)
                return;
            runnable = std::move(m_background_queue.front());
            m_background_queue.pop_front();
        }
        runnable();
        runnable = nullptr;
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            idle = --m_background_busy == 0;
        }
        if (idle)
            m_main_ready.notify_all();
    }
}

}
