/*
 * Finds main-thread stalls by sleeping on a background timer and measuring how late the foreground
 * task resumes. The start is taken anew each round, so one long block is logged once.
 */
#include "ui/run/stalls.h"

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"

namespace ulvo_ui::run {

namespace {

constexpr char const* TARGET = "ulvo_ui::run";

ivra::Task<void> watch(ivra::AsyncContext cx)
{
    for (;;) {
        auto start = cx.foreground_executor().now();
        co_await cx.background_executor().timer(STALL_TICK);
        auto elapsed = cx.foreground_executor().now() - start;
        if (auto lag = stall_lag(elapsed))
            LOG_WARN(TARGET, "ui: the main thread was busy {} ms", lag->count());
    }
}

}

std::optional<std::chrono::milliseconds> stall_lag(std::chrono::nanoseconds elapsed)
{
    // The cast drops fractions: 120.9 ms elapsed gives a lag of 100 ms, no stall; 121 ms gives
    // 101.
    auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - STALL_TICK);
    if (elapsed <= STALL_TICK || lag <= std::chrono::milliseconds(100))
        return std::nullopt;
    return lag;
}

void watch_stalls(ivra::App& app)
{
    app.foreground_executor().spawn(watch(app.to_async())).detach();
}

}
