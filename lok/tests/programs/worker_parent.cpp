// The program a worker belongs to, as small as it gets: starts the worker, asks it to open a file,
// prints the worker's process id and waits to be killed.
//   worker_parent <worker> <engine-dir> <profile-dir> <file-url>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/protocol/frame_kind.h"

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return 3;
    pid_t worker = ::fork();
    if (worker < 0)
        return 3;
    if (worker == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execl(argv[1], argv[1], argv[2], argv[3], static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ulvo_ipc::FdWriter writer(input[1]);
    ulvo_ipc::FdReader reader(output[0]);
    using ulvo_lok::protocol::FrameKind;
    using ulvo_lok::protocol::wire;
    if (!ulvo_ipc::write_frame(writer, wire(FrameKind::Version), 1, {}) || !ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP))
        return 4;
    if (!ulvo_ipc::write_frame(writer, wire(FrameKind::Open), 2, ulvo_ipc::put_text(ulvo_ipc::put_text({}, argv[4]), "")))
        return 4;
    std::printf("%d\n", static_cast<int>(worker));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
