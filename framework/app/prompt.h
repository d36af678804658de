#pragma once

#include <atomic>
#include <coroutine>
#include <memory>
#include <utility>

#include "base/error.h"
#include "base/one_shot.h"
#include "framework/executor/task.h"

namespace ivra {

// The coming answer of a path prompt, for a task to await: the answer itself, or the error
// "oneshot canceled" when the panel went without answering. Awaiting it never blocks a thread.
template<typename T>
class PromptAnswer {
public:
    explicit PromptAnswer(base::OneShotReceiver<T> receiver)
        : m_receiver(std::move(receiver))
    {
    }

    bool await_ready() const { return m_receiver.done(); }
    template<typename P>
    bool await_suspend(std::coroutine_handle<P> waiting)
    {
        // The waker and this step race for the resumption: whichever claims it first resumes.
        auto claim = std::make_shared<std::atomic<bool>>(false);
        m_receiver.set_waker([claim, waker = detail::Waker(waiting)]() mutable {
            if (!claim->exchange(true))
                waker.wake();
        });
        if (m_receiver.done() && !claim->exchange(true))
            return false;
        return true;
    }
    T await_resume()
    {
        m_receiver.set_waker(nullptr);
        if (auto answer = m_receiver.recv())
            return std::move(*answer);
        return base::Error::other("oneshot canceled");
    }

    // Stops waiting: an answer that comes later is dropped.
    void close() { m_receiver.close(); }

private:
    base::OneShotReceiver<T> m_receiver;
};

}
