#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ivra::platform {

using Runnable = std::move_only_function<void()>;
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Only the order matters to a dispatcher; the executors hand over Medium unless told otherwise.
enum class Priority : std::uint8_t {
    Realtime = 0,
    High = 1,
    Medium = 2,
    Low = 3,
};

// The monotonic instant follows whoever drives time (the event loop, or a test); wall-clock time is
// always the system's.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual std::chrono::system_clock::time_point utc_now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point utc_now() const override { return std::chrono::system_clock::now(); }
};

// What the window-system layer gives the executors: somewhere to run work on the main thread (the
// thread of the event loop), worker threads, delayed work and the clock. Every operation may be
// called from any thread.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual bool is_main_thread() const = 0;
    // Runs later on the main thread; the event loop is woken when work arrives.
    virtual void dispatch_on_main_thread(Runnable runnable, Priority priority) = 0;
    // Runs later on one of the dispatcher's worker threads.
    virtual void dispatch(Runnable runnable, Priority priority) = 0;
    // Runs once the delay has passed on the dispatcher's clock.
    virtual void dispatch_after(Duration delay, Runnable runnable) = 0;
    // Runs on a new thread at real-time priority where the system allows it.
    virtual void spawn_realtime(std::move_only_function<void()> work) = 0;
    virtual Instant now() const = 0;
    // Taken before each timed park of a blocking wait and called after it; empty when the dispatcher
    // has nothing to do around a park.
    virtual std::move_only_function<void()> park_marker() = 0;
    // Another thread is about to hand the main thread work it waits for (the answer to a request
    // it serves): from `hold_main_awake` until the matching release, the event loop looks for work
    // without sleeping, for a bounded time. A thread woken from sleep on another processor runs
    // 30-45 us later in a virtual machine. No-ops where the loop has no sleep to skip.
    virtual void hold_main_awake() { }
    virtual void release_main_awake() { }
};

}
