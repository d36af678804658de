/*
 * Carries the steps of tasks to the platform. Both executors differ only in the runner they give
 * their tasks: a resumed task calls the runner's schedule, which passes the step to the shared
 * scheduler, for the main thread or for the workers. A join spawns its tasks on the runner of the
 * task awaiting it.
 */
#include "framework/executor/executor.h"

namespace ivra {

namespace detail {

ExecutorRunner::ExecutorRunner(std::shared_ptr<PlatformScheduler> scheduler, Where where, platform::Priority priority, std::uint16_t session)
    : m_scheduler(std::move(scheduler))
    , m_where(where)
    , m_priority(priority)
    , m_session(session)
{
}

void ExecutorRunner::schedule(std::move_only_function<void()> step)
{
    // The priority counts only in the background and the session only on the main thread.
    if (m_where == Where::MainThread)
        m_scheduler->schedule_on_main_thread(m_session, std::move(step));
    else
        m_scheduler->schedule_in_background(std::move(step), m_priority);
}

}

BackgroundExecutor::BackgroundExecutor(std::shared_ptr<PlatformScheduler> scheduler)
    : Executor(scheduler, std::make_shared<detail::ExecutorRunner>(scheduler, detail::ExecutorRunner::Where::Background, platform::Priority::Medium, 0))
{
}

ForegroundExecutor::ForegroundExecutor(std::shared_ptr<PlatformScheduler> scheduler, std::uint16_t session)
    : Executor(scheduler, std::make_shared<detail::ExecutorRunner>(scheduler, detail::ExecutorRunner::Where::MainThread, platform::Priority::Medium, session))
    , m_session(session)
{
}

Task<void> join_all(std::vector<Task<void>> tasks)
{
    auto runner = co_await detail::CurrentRunner {};
    std::vector<Task<void>> running;
    running.reserve(tasks.size());
    for (auto& task : tasks)
        running.push_back(std::move(task).spawn_on(runner));
    // Starts after the loop above has spawned them all, so waiting for one holds up none of the
    // others.
    for (auto& task : running)
        co_await task;
}

}
