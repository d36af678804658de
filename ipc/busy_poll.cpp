#include "ipc/busy_poll.h"

#include <sched.h>

namespace ulvo_ipc {

int poll_until(std::span<pollfd> fds, std::chrono::steady_clock::time_point until)
{
    while (std::chrono::steady_clock::now() < until) {
        if (int ready = ::poll(fds.data(), fds.size(), 0); ready != 0)
            return ready;
        // What this thread just did (a reply written, a frame sent) may have woken a thread onto
        // this very processor, which would otherwise wait for the end of this one's slice.
        ::sched_yield();
    }
    return 0;
}

}
