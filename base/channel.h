#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace base {

namespace detail {

template<typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders { 0 };
    bool receiver_alive { true };
    // Called after each send and when the channel closes, outside the lock; lets an event loop
    // wake its receiver instead of blocking on it.
    std::function<void()> waker;

    void wake(std::unique_lock<std::mutex>& lock)
    {
        auto waker_copy = waker;
        lock.unlock();
        ready.notify_all();
        if (waker_copy)
            waker_copy();
    }
};

}

template<typename T>
class Receiver;

// The sending half of an unbounded channel. Copies share the channel; it closes when the last goes.
template<typename T>
class Sender {
public:
    Sender(Sender const& other)
        : m_state(other.m_state)
    {
        add_sender();
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        release();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the value is dropped.
    bool send(T value) const
    {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->receiver_alive)
            return false;
        m_state->queue.push_back(std::move(value));
        m_state->wake(lock);
        return true;
    }

    // Sends the values in order at once: the receiver is woken after the last is in, so it never
    // finds the first without the rest.
    bool send_all(std::vector<T> values) const
    {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->receiver_alive)
            return false;
        for (auto& value : values)
            m_state->queue.push_back(std::move(value));
        m_state->wake(lock);
        return true;
    }

private:
    friend class Receiver<T>;
    template<typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel();

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        add_sender();
    }
    void add_sender()
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    void release()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        if (--m_state->senders == 0)
            m_state->wake(lock);
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template<typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->queue.clear();
    }

    // Blocks until a value arrives; none once every sender is gone and the queue is drained.
    std::optional<T> recv()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return pop(lock);
    }

    std::optional<T> try_recv()
    {
        std::unique_lock lock(m_state->mutex);
        return pop(lock);
    }

    // None on time-out or when closed; `closed()` tells them apart.
    template<typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, timeout, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return pop(lock);
    }

    // Every sender is gone, whatever is still queued.
    bool disconnected() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0;
    }

    bool closed() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0 && m_state->queue.empty();
    }

    void set_waker(std::function<void()> waker)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waker = std::move(waker);
    }

private:
    template<typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel();

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    std::optional<T> pop(std::unique_lock<std::mutex>&)
    {
        if (m_state->queue.empty())
            return std::nullopt;
        T value = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template<typename T>
std::pair<Sender<T>, Receiver<T>> channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

}
