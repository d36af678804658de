/*
 * Moves a spawned task through Idle, Scheduled, Running and Finished under one mutex. A wake
 * queues a step on the runner, the step resumes the frame, and what the frame did decides whether
 * the task rests, queues again or ends. Frames are destroyed and joiners called after the lock is
 * released, since both can run code that locks this or another record.
 */
#include "framework/executor/task.h"

namespace ivra::detail {

TaskCore::TaskCore(std::shared_ptr<TaskRunner> runner, std::coroutine_handle<> root)
    : m_runner(std::move(runner))
    , m_root(root)
    , m_resume(root)
{
}

TaskCore::TaskCore(bool finished)
    : m_state(finished ? State::Finished : State::Idle)
{
}

TaskCore::~TaskCore()
{
    // Nothing can wake the task any more: its frame goes with the record.
    if (m_root)
        m_root.destroy();
}

void TaskCore::start()
{
    {
        std::lock_guard lock(m_mutex);
        // Marked before the step is queued, so an early wake() doesn't queue a second one.
        m_state = State::Scheduled;
    }
    schedule_step();
}

void TaskCore::schedule_step()
{
    m_runner->schedule([core = shared_from_this()] { core->run(); });
}

std::coroutine_handle<> TaskCore::take_frame_locked()
{
    m_state = State::Finished;
    m_resume = nullptr;
    return std::exchange(m_root, nullptr);
}

void TaskCore::wake(std::coroutine_handle<> resume)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished || m_cancelled)
            return;
        m_resume = resume;
        // The frame may still be on its way to suspending on another thread, so resuming it now
        // could run it twice at once; run() queues the next step instead.
        if (m_state == State::Running) {
            m_woken_while_running = true;
            return;
        }
        // One queued step is enough: it reads m_resume when it runs.
        if (m_state == State::Scheduled)
            return;
        m_state = State::Scheduled;
    }
    schedule_step();
}

void TaskCore::cancel()
{
    std::coroutine_handle<> frame;
    std::move_only_function<void()> joiner;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return;
        m_cancelled = true;
        // A joiner holds the awaiting task's record, whose frame may hold this task's handle;
        // taking it breaks that ring.
        joiner = std::move(m_joiner);
        if (m_state == State::Idle)
            frame = take_frame_locked();
    }
    // Outside the lock: the frame's locals may drop other tasks, or this one's wakers.
    if (frame)
        frame.destroy();
}

void TaskCore::detach()
{
    std::lock_guard lock(m_mutex);
    m_detached = true;
}

bool TaskCore::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

bool TaskCore::set_joiner(std::move_only_function<void()> joiner)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Finished)
        return false;
    m_joiner = std::move(joiner);
    return true;
}

void TaskCore::run()
{
    // Keeps the record alive even when the step drops the last handle to its own task.
    auto self = shared_from_this();
    std::coroutine_handle<> resume;
    std::coroutine_handle<> cancelled_frame;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return;
        if (m_cancelled) {
            cancelled_frame = take_frame_locked();
        } else {
            m_state = State::Running;
            resume = m_resume;
        }
    }
    if (cancelled_frame) {
        cancelled_frame.destroy();
        return;
    }
    resume.resume();

    std::coroutine_handle<> frame;
    std::move_only_function<void()> joiner;
    bool again = false;
    bool detached_failure = false;
    {
        std::lock_guard lock(m_mutex);
        // Checked before m_cancelled, so a task cancelled during its last step still stores its
        // outcome. The promise lives in the frame, so the outcome is taken first.
        if (m_root.done()) {
            take_outcome(m_root);
            detached_failure = m_detached && failed();
            joiner = std::move(m_joiner);
            frame = take_frame_locked();
        } else if (m_cancelled) {
            frame = take_frame_locked();
        } else if (m_woken_while_running) {
            m_woken_while_running = false;
            m_state = State::Scheduled;
            again = true;
        } else {
            m_state = State::Idle;
        }
    }
    // The frame's locals are gone before the joiner wakes the awaiting task, though finished() can
    // turn true slightly earlier.
    if (frame)
        frame.destroy();
    if (detached_failure)
        base::fatal("a detached task ends without failing");
    if (again)
        schedule_step();
    if (joiner)
        joiner();
}

}
