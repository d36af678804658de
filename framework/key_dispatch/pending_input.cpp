/*
 * Runs the timeout of a pending binding as a spawned task that sleeps, then calls back once.
 */
#include "framework/key_dispatch/pending_input.h"

namespace ivra {

Task<void> wait_for_rest_of_binding(ForegroundExecutor const& executor, std::move_only_function<void()> on_timeout)
{
    // The executor is captured by reference and must outlive the task.
    return executor.spawn([&executor, on_timeout = std::move(on_timeout)]() mutable -> Task<void> {
        co_await executor.timer(PendingInput::TIMEOUT);
        on_timeout();
    });
}

}
