#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/executor/task.h"

namespace ivra {

// One task's result for any number of waiters: each `co_await` gives a copy once the task has
// finished. Copies share the task; the task is cancelled when the last copy goes.
template<typename T>
class SharedTask {
public:
    SharedTask() = default;
    // `start` spawns the given task; the result is stored for every waiter.
    template<typename Spawn>
    static SharedTask start(Task<T> task, Spawn&& spawn)
    {
        SharedTask shared;
        shared.m_state = std::make_shared<State>();
        shared.m_state->running = spawn(deliver(std::move(task), shared.m_state));
        return shared;
    }

    bool is_ready() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value.has_value();
    }
    // The result, when the task has finished.
    std::optional<T> peek() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }
    bool operator==(SharedTask const& other) const { return m_state == other.m_state; }

    bool await_ready() const { return is_ready(); }
    template<typename P>
    bool await_suspend(std::coroutine_handle<P> waiting)
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->value)
            return false;
        m_state->waiters.emplace_back(waiting);
        return true;
    }
    T await_resume() const { return *peek(); }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::vector<detail::Waker> waiters;
        Task<void> running;
    };

    // Holds the state weakly so that a task nobody waits for any more does not keep itself alive.
    static Task<void> deliver(Task<T> task, std::weak_ptr<State> weak)
    {
        T value = co_await task;
        auto state = weak.lock();
        if (!state)
            co_return;
        std::vector<detail::Waker> waiters;
        {
            std::lock_guard lock(state->mutex);
            state->value = std::move(value);
            waiters.swap(state->waiters);
        }
        for (auto& waiter : waiters)
            waiter.wake();
    }

    std::shared_ptr<State> m_state;
};

}
