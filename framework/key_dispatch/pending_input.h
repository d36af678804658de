#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "framework/core/focus_handle.h"
#include "framework/executor/executor.h"
#include "framework/platform/keystroke.h"

namespace ivra {

// The keystrokes of a multi-keystroke binding typed so far, kept by the window until the rest
// arrives or the wait runs out.
struct PendingInput {
    static constexpr platform::Duration TIMEOUT = std::chrono::seconds(1);

    std::vector<Keystroke> keystrokes;
    std::optional<FocusId> focus;
    // Dropping it (a further keystroke, a focus change) cancels the wait.
    std::optional<Task<void>> timer;
};

// Waits out the rest of a binding on the main thread, then gives up through `on_timeout`, which
// delivers the pending keystrokes again.
Task<void> wait_for_rest_of_binding(ForegroundExecutor const& executor, std::move_only_function<void()> on_timeout);

}
