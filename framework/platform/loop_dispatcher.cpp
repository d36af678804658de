#include "framework/platform/loop_dispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sched.h>

#include "base/fatal.h"

namespace ivra::platform {

LoopDispatcher::LoopDispatcher(std::size_t worker_count)
    : m_main_thread(std::this_thread::get_id())
    , m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wake_fd < 0)
        base::fatal("the event loop needs an eventfd");
    m_workers.emplace(worker_count == 0 ? std::max<std::size_t>(2, std::thread::hardware_concurrency()) : worker_count);
}

LoopDispatcher::~LoopDispatcher()
{
    // Work still running may queue main-thread work, which writes to the wake-up descriptor.
    m_workers.reset();
    ::close(m_wake_fd);
}

bool LoopDispatcher::is_main_thread() const
{
    return std::this_thread::get_id() == m_main_thread;
}

void LoopDispatcher::wake()
{
    std::uint64_t one = 1;
    // A full counter already means a pending wake-up.
    [[maybe_unused]] auto written = write(m_wake_fd, &one, sizeof one);
}

void LoopDispatcher::dispatch_on_main_thread(Runnable runnable, Priority priority)
{
    {
        std::lock_guard lock(m_mutex);
        // Dropped work goes when this returns, outside the lock: what it holds may queue more.
        if (m_closed)
            return;
        if (priority <= Priority::High)
            m_main_queue.push_front(std::move(runnable));
        else
            m_main_queue.push_back(std::move(runnable));
    }
    wake();
}

void LoopDispatcher::dispatch(Runnable runnable, Priority priority)
{
    m_workers->push(std::move(runnable), priority);
}

void LoopDispatcher::dispatch_after(Duration delay, Runnable runnable)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_timers.emplace(now() + std::max(delay, Duration::zero()), std::move(runnable));
    }
    // The loop may be asleep with a later deadline.
    wake();
}

void LoopDispatcher::close()
{
    std::deque<Runnable> queued;
    std::multimap<Instant, Runnable> timers;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        queued.swap(m_main_queue);
        timers.swap(m_timers);
    }
}

void LoopDispatcher::spawn_realtime(std::move_only_function<void()> work)
{
    spawn_realtime_thread(std::move(work));
}

void LoopDispatcher::run_ready()
{
    std::deque<Runnable> ready;
    {
        std::lock_guard lock(m_mutex);
        ready.swap(m_main_queue);
        auto due = m_timers.upper_bound(now());
        for (auto timer = m_timers.begin(); timer != due; ++timer)
            ready.push_back(std::move(timer->second));
        m_timers.erase(m_timers.begin(), due);
    }
    // Work queued while these run waits for the next pass, so input is never starved.
    for (auto& runnable : ready)
        runnable();
}

void LoopDispatcher::hold_main_awake()
{
    m_awake_since.store(std::chrono::steady_clock::now().time_since_epoch().count());
    m_awake_holds.fetch_add(1);
    // A loop already asleep would sleep through the hold until the work itself woke it: woken now,
    // while the other thread works, it is looking when the work comes.
    if (m_asleep.load())
        wake();
}

void LoopDispatcher::release_main_awake()
{
    m_awake_holds.fetch_sub(1);
}

bool LoopDispatcher::awake_held(Instant now) const
{
    auto since = Instant(Duration(m_awake_since.load()));
    return m_awake_holds.load() > 0 && now < since + AWAKE_HOLD_BOUND;
}

bool LoopDispatcher::wait(int fd, std::optional<Duration> timeout)
{
    std::optional<Instant> deadline;
    {
        std::lock_guard lock(m_mutex);
        if (!m_main_queue.empty())
            return false;
        if (!m_timers.empty())
            deadline = m_timers.begin()->first;
        if (timeout)
            deadline = deadline ? std::min(*deadline, now() + *timeout) : now() + *timeout;
    }
    pollfd fds[2] = { { m_wake_fd, POLLIN, 0 }, { fd, POLLIN, 0 } };
    nfds_t count = fd >= 0 ? 2 : 1;
    auto finish = [&](int ready) {
        if (ready < 0 && errno != EINTR)
            base::fatal("the event loop can poll");
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value = 0;
            [[maybe_unused]] auto got = read(m_wake_fd, &value, sizeof value);
        }
        return ready > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    };
    for (;;) {
        // Held awake: looks again and again, giving the processor to whatever else wants it between
        // looks, which may be the very thread the work comes from.
        while (awake_held(now()) && !(deadline && now() >= *deadline)) {
            if (int ready = poll(fds, count, 0); ready != 0)
                return finish(ready);
            ::sched_yield();
        }
        m_asleep.store(true);
        // A hold taken between the look above and the flag saw no sleeper to wake.
        if (awake_held(now())) {
            m_asleep.store(false);
            continue;
        }
        int timeout_ms = -1;
        if (deadline)
            timeout_ms = int(std::chrono::ceil<std::chrono::milliseconds>(std::max(*deadline - now(), Duration::zero())).count());
        int ready = poll(fds, count, timeout_ms);
        m_asleep.store(false);
        return finish(ready);
    }
}

}
