/*
 * Keeps main-thread work in a deque and delayed work in a multimap ordered by due instant, both in
 * a shared block under one mutex, while background work goes to a worker pool. Nothing queued for
 * the main thread runs until the main thread calls one of the run methods. Delayed work takes two
 * steps: advancing the clock moves it to the deque, and a later run call executes it. One
 * condition variable wakes a sleeping run call, both for new main-thread work and when the workers
 * go idle.
 */
#include "framework/platform/headless_dispatcher.h"

namespace ivra::platform {

HeadlessDispatcher::HeadlessDispatcher(std::size_t worker_count)
    : m_main_thread(std::this_thread::get_id())
    , m_queues(std::make_shared<Queues>())
{
    m_workers.emplace(worker_count, [queues = m_queues] {
        {
            // The empty critical section closes a gap: run_until_parked tests its condition under
            // this mutex, so the notification cannot fall between that test and the sleep and get
            // lost.
            std::lock_guard lock(queues->mutex);
        }
        queues->main_ready.notify_all();
    });
}

HeadlessDispatcher::~HeadlessDispatcher()
{
    // The workers go first, since a task still running may use the queues and the clock.
    m_workers.reset();
    // Dropping queued work may drop tasks whose destruction queues more work; keep clearing
    // outside the lock until nothing is left.
    for (;;) {
        std::deque<Runnable> main;
        std::multimap<Instant, Runnable> timers;
        {
            std::lock_guard lock(m_queues->mutex);
            main.swap(m_queues->main);
            timers.swap(m_queues->timers);
        }
        if (main.empty() && timers.empty())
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

void HeadlessDispatcher::dispatch(Runnable runnable, Priority priority)
{
    m_workers->push(std::move(runnable), priority);
}

// The due instant is fixed here: with the clock at 5 ms, a delay of 10 ms is filed under 15 ms. A
// zero or negative delay needs no clock movement and is queued at once.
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
    spawn_realtime_thread(std::move(work));
}

std::move_only_function<void()> HeadlessDispatcher::park_marker()
{
    auto parked_at = std::chrono::steady_clock::now();
    // Moves only the clock. Timers that this makes due stay where they are until the next
    // advance_clock, even one by zero. The marker holds a plain `this`, so the dispatcher must
    // outlive it.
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
    // Runs outside the lock, because the runnable may dispatch more work, which takes the same
    // mutex.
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
        // An empty queue alone is not enough, as a running background task may still queue
        // main-thread work. Timers that are not yet due do not keep this going.
        if (q.main.empty() && m_workers->idle())
            return;
        q.main_ready.wait(lock, [&] { return !q.main.empty() || m_workers->idle(); });
    }
}

void HeadlessDispatcher::run_until(std::function<bool()> const& done)
{
    auto& q = *m_queues;
    while (!done()) {
        if (run_one())
            continue;
        std::unique_lock lock(q.mutex);
        // Only queued main-thread work ends this sleep, so a thread that makes `done` true must
        // also dispatch something here for the change to be noticed.
        q.main_ready.wait(lock, [&] { return !q.main.empty(); });
    }
}

void HeadlessDispatcher::advance_clock(Duration by)
{
    m_clock.advance(by);
    {
        std::lock_guard lock(m_queues->mutex);
        auto& timers = m_queues->timers;
        // The upper bound includes timers due exactly now: with timers at 10, 10 and 20 ms and the
        // clock at 10, the first two move.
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

}
