/*
 * Hands at most one value from one thread to another through a state that both ends share by
 * shared_ptr. one_shot() makes the pair. finish() is the sender's way out, used by send() and by
 * the destructor: it stores the value, marks the state done and wakes the receiver. leave() is the
 * receiver's counterpart and makes later sends fail. The mutex guards the value, both flags and
 * the waker.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

namespace detail {

template<typename T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_done { false };
    bool receiver_alive { true };
    std::function<void()> waker;
};

}

template<typename T>
class OneShotReceiver;

// Sends one value. Dropping it unsent wakes the receiver with nothing.
template<typename T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    ~OneShotSender() { finish(std::nullopt); }

    // False when the receiver is gone; the value is dropped.
    bool send(T value) && { return finish(std::move(value)); }

private:
    template<typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> one_shot();
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }

    bool finish(std::optional<T> value)
    {
        // Empty after a send or a move, so the destructor's call then does nothing.
        if (!m_state)
            return false;
        std::function<void()> waker;
        bool delivered;
        {
            std::lock_guard lock(m_state->mutex);
            delivered = m_state->receiver_alive;
            if (delivered)
                m_state->value = std::move(value);
            // Set even when no value came: recv() waits for this flag, not for a value.
            m_state->sender_done = true;
            // Copied under the lock but called after its release, so the waker may call done() or
            // recv() without deadlocking on the same mutex.
            waker = m_state->waker;
        }
        m_state->ready.notify_all();
        if (waker)
            waker();
        // Without this the destructor would run finish(std::nullopt) on the same state and could
        // wipe a value not yet received.
        m_state.reset();
        return delivered;
    }

    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept
    {
        leave();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~OneShotReceiver() { leave(); }

    // Stops waiting, from any thread: a value sent later is dropped and its sender told so.
    void close() { leave(); }

    // The value, or none when the sender went without sending.
    std::optional<T> recv()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->sender_done; });
        return std::move(m_state->value);
    }

    template<typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_state->mutex);
        // On a timeout the value is still empty, so a late sender and one that sent nothing look
        // alike here; done() tells them apart.
        m_state->ready.wait_for(lock, timeout, [&] { return m_state->sender_done; });
        return std::move(m_state->value);
    }

    bool done() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->sender_done;
    }

    // A waker set after the sender has finished is stored but not called, so check done()
    // afterwards.
    void set_waker(std::function<void()> waker)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waker = std::move(waker);
    }

private:
    template<typename U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> one_shot();
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }

    void leave()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->value.reset();
        m_state->waker = nullptr;
    }

    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template<typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return { OneShotSender<T>(state), OneShotReceiver<T>(state) };
}

}
