#include "lok/worker/parent_watch.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "lok/worker/output.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";
// Only where the kernel has no process descriptors.
constexpr auto PARENT_CHECK = std::chrono::milliseconds(100);

[[noreturn]] void parent_gone()
{
    LOG_WARN(TARGET, "lok-worker: the program that started the worker has ended; so does the worker");
    exit_now(1);
}

}

void watch_parent()
{
    pid_t parent = ::getppid();
    int watched = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    // The parent may have ended before the descriptor was taken, and its number may name another
    // process by now: once the worker has been handed on, its parent is no longer the one seen.
    if (::getppid() != parent)
        parent_gone();
    std::thread([parent, watched] {
        if (watched >= 0) {
            pollfd ended { watched, POLLIN, 0 };
            while (::poll(&ended, 1, -1) < 0 && errno == EINTR) { }
        } else {
            while (::getppid() == parent)
                std::this_thread::sleep_for(PARENT_CHECK);
        }
        parent_gone();
    }).detach();
}

}
