#include "framework/platform/headless_dispatcher.h"

#include <pthread.h>
#include <sched.h>

namespace ivra::platform {

HeadlessDispatcher::HeadlessDispatcher(std::size_t worker_count)
    : m_main_thread(std::this_thread::get_id())
    , m_queues(std::make_shared<Queues>())
{
    if (worker_count == 0)
        worker_count = 1;
    for (std::size_t i = 0; i < worker_count; ++i)
        m_workers.emplace_back(worker_loop, m_queues);
}

HeadlessDispatcher::~HeadlessDispatcher()
{
    {
        std::lock_guard lock(m_queues->mutex);
        m_queues->stopping = true;
    }
    m_queues->work_ready.notify_all();
    for (auto& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    // Dropping queued work may drop tasks whose destruction queues more work; keep clearing
    // outside the lock until nothing is left.
    for (;;) {
        std::deque<Runnable> main;
        std::deque<Runnable> background;
        std::multimap<Instant, Runnable> timers;
        {
            std::lock_guard lock(m_queues->mutex);
            main.swap(m_queues->main);
            background.swap(m_queues->background);
            timers.swap(m_queues->timers);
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
        std::lock_guard lock(m_queues->mutex);
        m_queues->main.push_back(std::move(runnable));
    }
    m_queues->main_ready.notify_all();
}

void HeadlessDispatcher::dispatch(Runnable runnable, Priority)
{
    {
        std::lock_guard lock(m_queues->mutex);
        if (m_queues->stopping)
            return;
        m_queues->background.push_back(std::move(runnable));
        ++m_queues->background_busy;
    }
    m_queues->work_ready.notify_one();
}

void HeadlessDispatcher::dispatch_after(Duration delay, Runnable runnable)
{
    if (delay <= Duration::zero()) {
        dispatch_on_main_thread(std::move(runnable), Priority::Medium);
        return;
    }
    std::lock_guard lock(m_queues->mutex);
    m_queues->timers.emplace(m_clock.now() + delay, std::move(runnable));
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
        std::lock_guard lock(m_queues->mutex);
        if (m_queues->main.empty())
            return false;
        runnable = std::move(m_queues->main.front());
        m_queues->main.pop_front();
    }
    runnable();
    return true;
}

void HeadlessDispatcher::run_until_parked()
{
    auto& q = *m_queues;
    for (;;) {
        if (run_one())
            continue;
        std::unique_lock lock(q.mutex);
        if (q.main.empty() && q.background_busy == 0)
            return;
        q.main_ready.wait(lock, [&] { return !q.main.empty() || q.background_busy == 0; });
    }
}

void HeadlessDispatcher::run_until(std::function<bool()> const& done)
{
    auto& q = *m_queues;
    while (!done()) {
        if (run_one())
            continue;
        std::unique_lock lock(q.mutex);
        q.main_ready.wait(lock, [&] { return !q.main.empty(); });
    }
}

void HeadlessDispatcher::advance_clock(Duration by)
{
    m_clock.advance(by);
    {
        std::lock_guard lock(m_queues->mutex);
        auto& timers = m_queues->timers;
        auto end = timers.upper_bound(m_clock.now());
        for (auto it = timers.begin(); it != end; ++it)
            m_queues->main.push_back(std::move(it->second));
        timers.erase(timers.begin(), end);
    }
    m_queues->main_ready.notify_all();
}

std::size_t HeadlessDispatcher::pending_timer_count() const
{
    std::lock_guard lock(m_queues->mutex);
    return m_queues->timers.size();
}

void HeadlessDispatcher::worker_loop(std::shared_ptr<Queues> queues)
{
    auto& q = *queues;
    for (;;) {
        Runnable runnable;
        {
            std::unique_lock lock(q.mutex);
            q.work_ready.wait(lock, [&] { return q.stopping || !q.background.empty(); });
            if (q.stopping)
                return;
            runnable = std::move(q.background.front());
            q.background.pop_front();
        }
        runnable();
        // The step may hold the last reference to its task; let it go before counting it done.
        runnable = nullptr;
        bool idle = false;
        {
            std::lock_guard lock(q.mutex);
            idle = --q.background_busy == 0;
        }
        if (idle)
            q.main_ready.notify_all();
    }
}

}
