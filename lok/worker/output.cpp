/*
 * Keeps the worker's frames apart from stray prints by giving them a descriptor of their own,
 * writes replies to it and ends the process on demand.
 */
#include "lok/worker/output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ulvo_lok::worker {

base::Result<int> claim_frame_stream()
{
    // The 3 is the lowest number the copy may get, so it never lands on a standard stream.
    base::UniqueFd fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!fd)
        return base::Error::from_errno(errno);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return base::Error::from_errno(errno);
    return fd.release();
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
