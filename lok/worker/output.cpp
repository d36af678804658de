#include "lok/worker/output.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "base/fatal.h"

namespace ulvo_lok::worker {

namespace {

// Set once and never freed: the event writer thread may still hold it while the process ends.
std::atomic<Output*> g_output { nullptr };
std::atomic<int> g_output_fd { -1 };

}

base::Result<int> claim_frame_stream()
{
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return std::unexpected(base::Error::from_errno(errno));
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        auto error = base::Error::from_errno(errno);
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

void set_output(int fd)
{
    // A tile reply is a quarter of a megabyte; with the default 64 KiB pipe the worker and the
    // reader would take turns four times per tile. A refusal only costs speed.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    auto fresh = std::make_unique<Output>("the output lock", fd);
    Output* expected = nullptr;
    if (g_output.compare_exchange_strong(expected, fresh.get())) {
        (void)fresh.release();
        g_output_fd.store(fd);
    }
}

Output& output()
{
    auto* sink = g_output.load();
    if (!sink)
        base::fatal("the output is set");
    return *sink;
}

int output_fd()
{
    return g_output_fd.load();
}

base::Result<void> write_reply_frame(ulvo_ipc::FdWriter& sink, protocol::FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload)
{
    return ulvo_ipc::write_frame(sink, protocol::wire(kind), id, payload);
}

void exit_now(int status)
{
    ::_exit(status);
}

}
