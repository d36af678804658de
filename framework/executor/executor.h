#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/fatal.h"
#include "framework/executor/scheduler.h"
#include "framework/executor/task.h"

namespace ivra {

namespace detail {

template<typename T>
struct TaskResult;
template<typename T>
struct TaskResult<Task<T>> {
    using type = T;
};

template<typename F>
using SpawnedType = typename TaskResult<std::invoke_result_t<F&>>::type;

// Keeps a callable that makes a coroutine alive for as long as that coroutine runs: a lambda's
// captures live in the lambda, which would otherwise be gone before the coroutine first resumes.
template<typename T, typename F>
Task<T> run_owned(F make)
{
    if constexpr (std::is_void_v<T>)
        co_await make();
    else
        co_return co_await make();
}

class ExecutorRunner final : public TaskRunner {
public:
    enum class Where { MainThread,
        Background };
    ExecutorRunner(std::shared_ptr<PlatformScheduler> scheduler, Where where, platform::Priority priority, std::uint16_t session);
    void schedule(std::move_only_function<void()> step) override;

private:
    std::shared_ptr<PlatformScheduler> m_scheduler;
    Where m_where;
    platform::Priority m_priority;
    std::uint16_t m_session;
};

template<typename T>
Task<void> store_into(Task<T> task, std::optional<Stored<T>>& out)
{
    if constexpr (std::is_void_v<T>) {
        co_await task;
        out.emplace();
    } else {
        out.emplace(co_await task);
    }
}

// None when the timeout passed first.
template<typename T>
std::optional<Stored<T>> block_for_result(PlatformScheduler const& scheduler, Task<T> task, std::optional<platform::Duration> timeout)
{
    std::optional<Stored<T>> out;
    if (!scheduler.block(store_into(std::move(task), out), timeout))
        return std::nullopt;
    return out;
}

}

// What both executors share: spawning onto their runner, timers, the clock and blocking waits.
class Executor {
public:
    template<typename T>
    Task<T> spawn(Task<T> task) const
    {
        return std::move(task).spawn_on(m_runner);
    }
    // Spawns the coroutine `make` returns, keeping `make` (and its captures) alive while it runs.
    template<typename F>
    requires std::is_invocable_v<F&>
    auto spawn(F make) const
    {
        return spawn(detail::run_owned<detail::SpawnedType<F>>(std::move(make)));
    }

    Timer timer(platform::Duration delay) const { return m_scheduler->timer(delay); }
    platform::Instant now() const { return m_scheduler->clock()->now(); }
    bool is_main_thread() const { return m_scheduler->dispatcher().is_main_thread(); }

    // Runs the task on the calling thread until it finishes or the timeout passes; on time-out the
    // unfinished work is destroyed and none is returned. Work the task hands to the calling thread's
    // own executor waits meanwhile, so the task must not need it.
    template<typename T>
    std::optional<detail::Stored<T>> block_with_timeout(platform::Duration timeout, Task<T> task) const
    {
        return detail::block_for_result(*m_scheduler, std::move(task), timeout);
    }
    template<typename T>
    T block(Task<T> task) const
    {
        auto out = detail::block_for_result(*m_scheduler, std::move(task), std::nullopt);
        if (!out)
            base::fatal("a blocked-on task ends with a result");
        return detail::unstore<T>(std::move(*out));
    }

    std::shared_ptr<PlatformScheduler> const& scheduler() const { return m_scheduler; }

protected:
    Executor(std::shared_ptr<PlatformScheduler> scheduler, std::shared_ptr<TaskRunner> runner)
        : m_scheduler(std::move(scheduler))
        , m_runner(std::move(runner))
    {
    }

    std::shared_ptr<PlatformScheduler> m_scheduler;
    std::shared_ptr<TaskRunner> m_runner;
};

// Runs tasks on the dispatcher's worker threads. Copies share the executor.
class BackgroundExecutor : public Executor {
public:
    explicit BackgroundExecutor(std::shared_ptr<PlatformScheduler> scheduler);

    using Executor::spawn;
    template<typename T>
    Task<T> spawn_with_priority(platform::Priority priority, Task<T> task) const
    {
        return std::move(task).spawn_on(std::make_shared<detail::ExecutorRunner>(m_scheduler, detail::ExecutorRunner::Where::Background, priority, 0));
    }
};

// Runs tasks on the main thread, between the event loop's other work. Copies share the executor.
class ForegroundExecutor : public Executor {
public:
    explicit ForegroundExecutor(std::shared_ptr<PlatformScheduler> scheduler, std::uint16_t session = 0);
    std::uint16_t session() const { return m_session; }

private:
    std::uint16_t m_session;
};

// Runs the tasks side by side on the awaiting task's runner and finishes when all have.
Task<void> join_all(std::vector<Task<void>> tasks);

}
