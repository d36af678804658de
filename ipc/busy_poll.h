#pragma once

#include <chrono>
#include <poll.h>
#include <span>

namespace ulvo_ipc {

// Polls the descriptors without sleeping until one is ready or `until` has come, yielding the
// processor between looks; poll()'s answer then (0 at the time limit). For a wait known to be
// short, where waking a sleeping thread would cost more than the wait.
int poll_until(std::span<pollfd> fds, std::chrono::steady_clock::time_point until);

}
