/*
 * Hands work to the platform's dispatcher and lets a thread wait for a task or a delay. A blocking
 * wait gives the task a private runner: wake-ups from other threads queue steps there, and the
 * blocked thread runs them until the task finishes or the deadline passes. Timers share a
 * mutex-guarded state with their delayed work, so firing, awaiting and dropping can happen on
 * different threads.
 */
#include "framework/executor/scheduler.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include <fmt/format.h>
#include <pthread.h>

#include "base/fatal.h"

namespace ivra {

namespace {

// The clock of the executors: the dispatcher's instant, the system's wall-clock time.
class DispatcherClock final : public platform::Clock {
public:
    explicit DispatcherClock(std::shared_ptr<platform::Dispatcher> dispatcher)
        : m_dispatcher(std::move(dispatcher))
    {
    }
    platform::Instant now() const override { return m_dispatcher->now(); }
    std::chrono::system_clock::time_point utc_now() const override { return std::chrono::system_clock::now(); }

private:
    std::shared_ptr<platform::Dispatcher> m_dispatcher;
};

// Runs the steps of a blocked-on task on the thread that blocks. Once closed, late wake-ups (from
// timers or other threads) are dropped.
class BlockingRunner final : public TaskRunner {
public:
    void schedule(std::move_only_function<void()> step) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
            m_steps.push_back(std::move(step));
        }
        m_ready.notify_all();
    }

    void run_queued()
    {
        for (;;) {
            std::move_only_function<void()> step;
            {
                std::lock_guard lock(m_mutex);
                if (m_steps.empty())
                    return;
                // Taken out under the lock but run after it is released, since a step may schedule
                // another one here and the mutex is not recursive.
                step = std::move(m_steps.front());
                m_steps.pop_front();
            }
            step();
        }
    }

    void park()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked under the lock before sleeping, so a step queued just after the
        // queue was drained is not missed.
        m_ready.wait(lock, [&] { return !m_steps.empty(); });
    }

    void park_for(platform::Duration timeout)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, timeout, [&] { return !m_steps.empty(); });
    }

    void close()
    {
        // Declared before the lock and so destroyed after its release: destroying a step can run
        // destructors that schedule on this runner again.
        std::deque<std::move_only_function<void()>> dropped;
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_steps);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::move_only_function<void()>> m_steps;
    bool m_closed { false };
};

}

// The flag and the waker change under one lock, the same that suspending takes: either the waiting
// task sees the flag and does not suspend, or its waker is found here. Waking comes after the
// lock, as the woken task may lock the same state.
void Timer::State::fire()
{
    detail::Waker waiting;
    {
        std::lock_guard lock(mutex);
        fired = true;
        waiting = std::move(waker);
    }
    waiting.wake();
}

Timer::~Timer()
{
    // A moved-from timer has no state left.
    if (!m_state)
        return;
    // Outlives the lock below, so the waker is destroyed with the mutex released.
    detail::Waker dropped;
    std::lock_guard lock(m_state->mutex);
    dropped = std::move(m_state->waker);
}

bool Timer::await_ready() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->fired;
}

// The clock is built from the member, as the parameter has been moved from by then; this needs the
// dispatcher declared before the clock.
PlatformScheduler::PlatformScheduler(std::shared_ptr<platform::Dispatcher> dispatcher)
    : m_dispatcher(std::move(dispatcher))
    , m_clock(std::make_shared<DispatcherClock>(m_dispatcher))
{
}

bool PlatformScheduler::block(Task<void> task, std::optional<platform::Duration> timeout) const
{
    std::optional<platform::Instant> deadline;
    if (timeout)
        deadline = m_dispatcher->now() + *timeout;
    auto runner = std::make_shared<BlockingRunner>();
    auto running = std::move(task).spawn_on(runner);
    for (;;) {
        // Runs before any look at the deadline, so with a timeout of zero a task that can finish
        // without waiting still returns true. The deadline is checked only between drains; a long
        // step is not interrupted.
        runner->run_queued();
        if (running.is_finished()) {
            runner->close();
            return true;
        }
        if (!deadline) {
            runner->park();
            continue;
        }
        auto marker = m_dispatcher->park_marker();
        auto left = *deadline - m_dispatcher->now();
        if (left > platform::Duration::zero())
            runner->park_for(left);
        if (marker)
            marker();
        if (m_dispatcher->now() >= *deadline) {
            runner->close();
            return false;
        }
    }
}

void PlatformScheduler::schedule_on_main_thread(std::uint16_t, platform::Runnable runnable) const
{
    m_dispatcher->dispatch_on_main_thread(std::move(runnable), platform::Priority::Medium);
}

void PlatformScheduler::schedule_in_background(platform::Runnable runnable, platform::Priority priority) const
{
    m_dispatcher->dispatch(std::move(runnable), priority);
}

void PlatformScheduler::schedule_in_background(platform::Runnable runnable) const
{
    m_dispatcher->dispatch(std::move(runnable), platform::Priority::Medium);
}

void PlatformScheduler::run_on_realtime_thread(std::move_only_function<void()> work) const
{
    m_dispatcher->spawn_realtime(std::move(work));
}

Timer PlatformScheduler::timer(platform::Duration delay) const
{
    auto state = std::make_shared<Timer::State>();
    // The delayed work owns a share of the state, so it can fire after the timer itself is gone.
    m_dispatcher->dispatch_after(delay, [state] { state->fire(); });
    return Timer(state);
}

std::string dedicated_thread_name(std::uint16_t session)
{
    return fmt::format("spawn_dedicated session {}", session);
}

DedicatedThread PlatformScheduler::spawn_dedicated(std::move_only_function<void()> work)
{
    // Relaxed order is enough, as only the number itself must be distinct. Numbers start at 0 and
    // come round again after 65536 threads.
    auto session = m_next_session.fetch_add(1, std::memory_order_relaxed);
    auto state = std::make_shared<DedicatedThread::State>();
    try {
        std::thread thread([session, state, work = std::move(work)]() mutable {
            auto name = dedicated_thread_name(session);
            // The call below rejects a name longer than 15 bytes instead of shortening it.
            name.resize(std::min<std::size_t>(name.size(), 15));
            pthread_setname_np(pthread_self(), name.c_str());
            work();
            // Release pairs with the acquire in the handle's finished(): whoever reads true also
            // sees what the work wrote.
            state->finished.store(true, std::memory_order_release);
        });
        thread.detach();
    } catch (std::system_error const&) {
        base::fatal("failed to spawn dedicated thread");
    }
    return DedicatedThread(session, state);
}

}
