#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/executor/task.h"
#include "framework/platform/dispatcher.h"

namespace ivra {

// What a task awaits to sleep: completes once the dispatcher has run the timer's delayed work.
// Dropping it before then leaves the delayed work to run and complete nothing.
class Timer {
public:
    struct State {
        std::mutex mutex;
        bool fired { false };
        detail::Waker waker;

        void fire();
    };

    explicit Timer(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&&) noexcept = default;
    ~Timer();

    bool await_ready() const;
    template<typename P>
    bool await_suspend(std::coroutine_handle<P> waiting)
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->fired)
            return false;
        m_state->waker = detail::Waker(waiting);
        return true;
    }
    void await_resume() const { }

private:
    std::shared_ptr<State> m_state;
};

// A thread of its own started by `PlatformScheduler::spawn_dedicated`.
class DedicatedThread {
public:
    struct State {
        std::atomic<bool> finished { false };
    };

    DedicatedThread(std::uint16_t session, std::shared_ptr<State> state)
        : m_session(session)
        , m_state(std::move(state))
    {
    }
    std::uint16_t session() const { return m_session; }
    bool finished() const { return m_state->finished.load(std::memory_order_acquire); }

private:
    std::uint16_t m_session;
    std::shared_ptr<State> m_state;
};

// The bridge from the executors to the platform's dispatcher: every piece of work is handed to it,
// timers are its delayed work, and a thread can block on a task with a deadline on its clock.
class PlatformScheduler {
public:
    explicit PlatformScheduler(std::shared_ptr<platform::Dispatcher> dispatcher);

    // Runs `task` on the calling thread until it finishes (true) or the deadline passes (false; the
    // unfinished work is destroyed). Without a timeout it waits as long as it takes.
    bool block(Task<void> task, std::optional<platform::Duration> timeout) const;
    // The session number is the caller's; the dispatcher has no use for it.
    void schedule_on_main_thread(std::uint16_t session, platform::Runnable runnable) const;
    void schedule_in_background(platform::Runnable runnable, platform::Priority priority) const;
    void schedule_in_background(platform::Runnable runnable) const;
    void run_on_realtime_thread(std::move_only_function<void()> work) const;
    Timer timer(platform::Duration delay) const;
    std::shared_ptr<platform::Clock> clock() const { return m_clock; }
    DedicatedThread spawn_dedicated(std::move_only_function<void()> work);

    platform::Dispatcher& dispatcher() const { return *m_dispatcher; }

private:
    std::shared_ptr<platform::Dispatcher> m_dispatcher;
    std::shared_ptr<platform::Clock> m_clock;
    std::atomic<std::uint16_t> m_next_session { 0 };
};

// The name a dedicated thread is given; Linux keeps only its first 15 bytes.
std::string dedicated_thread_name(std::uint16_t session);

}
