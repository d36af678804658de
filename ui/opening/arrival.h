#pragma once

#include <coroutine>
#include <memory>
#include <mutex>

#include "framework/executor/task.h"

namespace ulvo_ui::opening {

// What a main-thread task waits on while its channel is empty: any thread raises it as it sends.
// A raise while nobody waits is kept, so the next wait ends at once and the task looks again.
class Arrival : public std::enable_shared_from_this<Arrival> {
public:
    void raise()
    {
        ivra::detail::Waker waker;
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
            waker = std::exchange(m_waker, {});
        }
        if (waker)
            waker.wake();
    }

    // For a channel's waker: it holds the arrival weakly, as the channel may outlive the task.
    auto raiser()
    {
        return [weak = weak_from_this()] {
            if (auto arrival = weak.lock())
                arrival->raise();
        };
    }

    struct Wait {
        Arrival& arrival;
        bool await_ready() const noexcept { return false; }
        template<typename P>
        bool await_suspend(std::coroutine_handle<P> waiting)
        {
            std::lock_guard lock(arrival.m_mutex);
            if (std::exchange(arrival.m_raised, false))
                return false;
            arrival.m_waker = ivra::detail::Waker(waiting);
            return true;
        }
        void await_resume()
        {
            std::lock_guard lock(arrival.m_mutex);
            arrival.m_raised = false;
        }
    };
    Wait wait() { return Wait { *this }; }

private:
    std::mutex m_mutex;
    bool m_raised { false };
    ivra::detail::Waker m_waker;
};

}
