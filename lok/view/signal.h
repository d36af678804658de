#pragma once

#include <coroutine>
#include <memory>
#include <mutex>

#include "framework/executor/task.h"

namespace ulvo_lok::view {

// A wake-up flag a task can wait on and any thread can raise. A raise that comes while nobody
// waits is kept, so the next wait returns at once: the waiter then looks at its sources again.
class Signal : public std::enable_shared_from_this<Signal> {
public:
    void raise()
    {
        ivra::detail::Waker waker;
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
            waker = std::move(m_waker);
            m_waker = {};
        }
        if (waker)
            waker.wake();
    }

    // A callable for channels and the feed: it holds the signal weakly, so a source that outlives
    // the waiting task keeps nothing of it alive.
    auto raiser()
    {
        return [weak = weak_from_this()] {
            if (auto signal = weak.lock())
                signal->raise();
        };
    }

    // Raised since the last wait ended; a look that changes nothing.
    bool raised()
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }

    struct Wait {
        Signal& signal;
        bool await_ready() const noexcept { return false; }
        template<typename P>
        bool await_suspend(std::coroutine_handle<P> waiting)
        {
            std::lock_guard lock(signal.m_mutex);
            if (signal.m_raised) {
                signal.m_raised = false;
                return false;
            }
            signal.m_waker = ivra::detail::Waker(waiting);
            return true;
        }
        void await_resume()
        {
            std::lock_guard lock(signal.m_mutex);
            signal.m_raised = false;
        }
    };
    Wait wait() { return Wait { *this }; }

private:
    std::mutex m_mutex;
    bool m_raised { false };
    ivra::detail::Waker m_waker;
};

}
