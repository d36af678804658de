// Takes the frame stream the way the worker does, then prints to descriptor 1 through every road a
// library might use, around one frame.
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "ipc/payload.h"
#include "lok/worker/output.h"
#include "lok/worker/worker.h"

int main()
{
    auto frames = ulvo_lok::worker::claim_frame_stream();
    if (!frames)
        return 3;
    ulvo_lok::worker::Worker worker;
    worker.set_output(*frames);
    std::printf("stray printf\n");
    std::fflush(stdout);
    std::cout << "stray cout" << std::endl;
    (void)::write(STDOUT_FILENO, "stray write\n", 12);
    {
        auto sink = worker.output().lock();
        if (!ulvo_lok::worker::write_reply_frame(*sink, ulvo_lok::protocol::FrameKind::ReplyOk, 77, ulvo_ipc::put_text({}, "whole")))
            return 4;
    }
    (void)::system("echo stray child");
    return 0;
}
