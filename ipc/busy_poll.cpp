#include "ipc/busy_poll.h"

namespace ulvo_ipc {

int poll_until(std::span<pollfd> fds, std::chrono::steady_clock::time_point until)
{
    while (std::chrono::steady_clock::now() < until) {
        if (int ready = ::poll(fds.data(), fds.size(), 0); ready != 0)
            return ready;
    }
    return 0;
}

}
