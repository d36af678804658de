#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fatal.h"

namespace ivra {

template<typename T = void>
class Task;

// Where the steps of a spawned task run: an executor's thread(s), or a thread blocked on the task.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void schedule(std::move_only_function<void()> step) = 0;
};

namespace detail {

// The shared record of one spawned task: its coroutine frame, where it runs and whether it is
// cancelled. Wakers, the queued step and the task handle each hold it; the frame is destroyed on
// completion, on cancellation, or when the record itself goes because nothing can wake it again.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
    TaskCore(std::shared_ptr<TaskRunner> runner, std::coroutine_handle<> root);
    virtual ~TaskCore();

    TaskCore(TaskCore const&) = delete;
    TaskCore& operator=(TaskCore const&) = delete;

    // Queues the first step.
    void start();
    // Asks for `resume` to be resumed on the task's runner. Ignored once the task ended.
    void wake(std::coroutine_handle<> resume);
    // Dropping an undetached handle: the frame is destroyed now when the task waits, else as soon as
    // its current step ends, on the thread that runs it.
    void cancel();
    void detach();
    bool finished() const;
    // Called once the task finished; false (and not stored) when it already has.
    bool set_joiner(std::move_only_function<void()> joiner);

    // A step on the runner: resumes the task until it suspends or ends.
    void run();
    std::shared_ptr<TaskRunner> const& runner() const { return m_runner; }

protected:
    // The root frame completed: move its outcome into the record before the frame goes.
    virtual void take_outcome(std::coroutine_handle<> root) = 0;
    virtual bool failed() const = 0;
    // A record made already finished (a ready task).
    explicit TaskCore(bool finished);

    mutable std::mutex m_mutex;

private:
    enum class State { Idle,
        Scheduled,
        Running,
        Finished };

    void schedule_step();
    std::coroutine_handle<> take_frame_locked();

    State m_state { State::Idle };
    bool m_cancelled { false };
    bool m_detached { false };
    bool m_woken_while_running { false };
    std::shared_ptr<TaskRunner> m_runner;
    std::coroutine_handle<> m_root;
    std::coroutine_handle<> m_resume;
    std::move_only_function<void()> m_joiner;
};

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

struct PromiseBase {
    // The task this frame runs under; set when the frame is spawned or awaited.
    TaskCore* core { nullptr };
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template<typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> frame) noexcept
        {
            auto next = frame.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template<typename T>
struct Promise : PromiseBase {
    std::optional<Stored<T>> value;
    Task<T> get_return_object();
    template<typename U>
    void return_value(U&& result)
    {
        value.emplace(std::forward<U>(result));
    }
};

template<>
struct Promise<void> : PromiseBase {
    std::optional<std::monostate> value;
    Task<void> get_return_object();
    void return_void() { value.emplace(); }
};

template<typename T>
class TaskState final : public TaskCore {
public:
    TaskState(std::shared_ptr<TaskRunner> runner, std::coroutine_handle<Promise<T>> root)
        : TaskCore(std::move(runner), root)
    {
    }
    explicit TaskState(Stored<T> value)
        : TaskCore(true)
        , m_value(std::move(value))
    {
    }

    // The outcome of a finished task; its error is rethrown here.
    Stored<T> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    void take_outcome(std::coroutine_handle<> root) override
    {
        auto& promise = std::coroutine_handle<Promise<T>>::from_address(root.address()).promise();
        m_error = promise.error;
        if (!m_error)
            m_value = std::move(promise.value);
    }
    bool failed() const override { return m_error != nullptr; }

    std::optional<Stored<T>> m_value;
    std::exception_ptr m_error;
};

// Turns a stored outcome back into the awaited type.
template<typename T>
T unstore(Stored<T>&& value)
{
    if constexpr (!std::is_void_v<T>)
        return std::move(value);
}

}

// A unit of asynchronous work. A coroutine returning Task<T> does nothing until it is awaited (it
// then runs inline, as part of the awaiting task) or spawned on an executor, which gives back a
// handle to the running task. Dropping that handle cancels the task: its frame and everything it
// holds are destroyed, and it never resumes. `detach()` lets it run to the end unobserved.
template<typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept
        : m_frame(std::exchange(other.m_frame, nullptr))
        , m_state(std::move(other.m_state))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            release();
            m_frame = std::exchange(other.m_frame, nullptr);
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Task() { release(); }

    // A task that is already finished with this result.
    template<typename... Args>
    static Task ready(Args&&... args)
    {
        Task task;
        task.m_state = std::make_shared<detail::TaskState<T>>(detail::Stored<T>(std::forward<Args>(args)...));
        return task;
    }

    bool is_spawned() const { return m_state != nullptr; }
    bool is_finished() const { return m_state && m_state->finished(); }
    explicit operator bool() const { return m_frame || m_state; }

    // Lets a spawned task run on after its handle is gone.
    void detach() &&
    {
        if (!m_state) {
            if (m_frame)
                base::fatal("a task must be spawned before it is detached");
            return;
        }
        m_state->detach();
        m_state.reset();
    }

    auto operator co_await() && noexcept { return Awaiter { this }; }
    auto operator co_await() & noexcept { return Awaiter { this }; }

    // Used by executors: starts an unspawned task on `runner`; a spawned one is returned as it is.
    Task spawn_on(std::shared_ptr<TaskRunner> runner) &&
    {
        if (m_state || !m_frame)
            return std::move(*this);
        auto frame = std::exchange(m_frame, nullptr);
        auto state = std::make_shared<detail::TaskState<T>>(std::move(runner), frame);
        frame.promise().core = state.get();
        Task task;
        task.m_state = state;
        state->start();
        return task;
    }

private:
    friend struct detail::Promise<T>;
    explicit Task(Handle frame)
        : m_frame(frame)
    {
    }

    void release()
    {
        if (m_frame)
            std::exchange(m_frame, nullptr).destroy();
        if (m_state)
            std::exchange(m_state, nullptr)->cancel();
    }

    struct Awaiter {
        Task* task;

        bool await_ready() const noexcept { return task->m_state && task->m_state->finished(); }

        template<typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting)
        {
            if (task->m_frame) {
                auto& promise = task->m_frame.promise();
                promise.core = awaiting.promise().core;
                promise.continuation = awaiting;
                return task->m_frame;
            }
            auto core = awaiting.promise().core->shared_from_this();
            if (task->m_state->set_joiner([core, awaiting] { core->wake(awaiting); }))
                return std::noop_coroutine();
            return awaiting;
        }

        T await_resume()
        {
            if (task->m_frame) {
                auto& promise = task->m_frame.promise();
                if (promise.error)
                    std::rethrow_exception(promise.error);
                return detail::unstore<T>(std::move(*promise.value));
            }
            return detail::unstore<T>(task->m_state->take());
        }
    };

    Handle m_frame;
    std::shared_ptr<detail::TaskState<T>> m_state;
};

template<typename T>
Task<T> detail::Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> detail::Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

namespace detail {

// A one-time wake-up registered by whatever a task waits on: resumes the waiting frame on its task's
// runner. Safe to call from any thread, and after the task was cancelled (it then does nothing).
class Waker {
public:
    Waker() = default;
    template<typename P>
    explicit Waker(std::coroutine_handle<P> waiting)
        : m_core(waiting.promise().core->shared_from_this())
        , m_waiting(waiting)
    {
    }
    void wake()
    {
        if (auto core = std::exchange(m_core, nullptr))
            core->wake(m_waiting);
    }
    explicit operator bool() const { return m_core != nullptr; }

private:
    std::shared_ptr<TaskCore> m_core;
    std::coroutine_handle<> m_waiting;
};

// `co_await CurrentRunner {}` gives the runner of the awaiting task without suspending it.
struct CurrentRunner {
    std::shared_ptr<TaskRunner> runner;
    bool await_ready() const noexcept { return false; }
    template<typename P>
    bool await_suspend(std::coroutine_handle<P> awaiting) noexcept
    {
        runner = awaiting.promise().core->runner();
        return false;
    }
    std::shared_ptr<TaskRunner> await_resume() { return std::move(runner); }
};

}

}
