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
    enum class Where { MainThread, Background };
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

}

// Runs tasks on the dispatcher's worker threads. Copies share the executor.
class BackgroundExecutor {
public:
    explicit BackgroundExecutor(std::shared_ptr<PlatformScheduler> scheduler);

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
    template<typename T>
    Task<T> spawn_with_priority(platform::Priority priority, Task<T> task) const
    {
        return std::move(task).spawn_on(std::make_shared<detail::ExecutorRunner>(m_scheduler, detail::ExecutorRunner::Where::Background, priority, 0));
    }

    Timer timer(platform::Duration delay) const { return m_scheduler->timer(delay); }
    platform::Instant now() const { return m_scheduler->clock()->now(); }
    bool is_main_thread() const { return m_scheduler->dispatcher().is_main_thread(); }

    // Runs the task on this thread until it finishes or the timeout passes; on time-out the
    // unfinished work is destroyed and none is returned.
    template<typename T>
    std::optional<detail::Stored<T>> block_with_timeout(platform::Duration timeout, Task<T> task) const
    {
        std::optional<detail::Stored<T>> out;
        if (!m_scheduler->block(detail::store_into(std::move(task), out), timeout))
            return std::nullopt;
        return out;
    }
    template<typename T>
    T block(Task<T> task) const
    {
        std::optional<detail::Stored<T>> out;
        m_scheduler->block(detail::store_into(std::move(task), out), std::nullopt);
        if (!out)
            base::fatal("a blocked-on task ends with a result");
        return detail::unstore<T>(std::move(*out));
    }

    std::shared_ptr<PlatformScheduler> const& scheduler() const { return m_scheduler; }

private:
    std::shared_ptr<PlatformScheduler> m_scheduler;
    std::shared_ptr<TaskRunner> m_runner;
};

// Runs tasks on the main thread, between the event loop's other work. Copies share the executor.
class ForegroundExecutor {
public:
    ForegroundExecutor(std::shared_ptr<PlatformScheduler> scheduler, std::uint16_t session = 0);

    template<typename T>
    Task<T> spawn(Task<T> task) const
    {
        return std::move(task).spawn_on(m_runner);
    }
    template<typename F>
        requires std::is_invocable_v<F&>
    auto spawn(F make) const
    {
        return spawn(detail::run_owned<detail::SpawnedType<F>>(std::move(make)));
    }

    Timer timer(platform::Duration delay) const { return m_scheduler->timer(delay); }
    platform::Instant now() const { return m_scheduler->clock()->now(); }
    std::uint16_t session() const { return m_session; }

    // Blocks the calling thread (the main thread) on the task: main-thread work queued meanwhile
    // waits, so the task must not need it.
    template<typename T>
    std::optional<detail::Stored<T>> block_with_timeout(platform::Duration timeout, Task<T> task) const
    {
        std::optional<detail::Stored<T>> out;
        if (!m_scheduler->block(detail::store_into(std::move(task), out), timeout))
            return std::nullopt;
        return out;
    }

    std::shared_ptr<PlatformScheduler> const& scheduler() const { return m_scheduler; }

private:
    std::shared_ptr<PlatformScheduler> m_scheduler;
    std::shared_ptr<TaskRunner> m_runner;
    std::uint16_t m_session;
};

// Runs the tasks side by side on the awaiting task's runner and finishes when all have.
Task<void> join_all(std::vector<Task<void>> tasks);

}
