/*
 * Runs a helper program that prints by several routes, and checks that its output carries one
 * whole frame and nothing else while the prints turn up on standard error.
 */
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

TEST(FrameStream, StrayPrintsGoToStandardErrorNotIntoFrames)
{
    TempDir scratch;
    auto program = std::filesystem::path(ULVO_TEST_PROGRAMS) / "stray_print";
    auto process = WorkerProcess::start(program, {}, scratch.path(), scratch.path());
    auto frame = process.receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(kind_of(*frame), FrameKind::ReplyOk);
    EXPECT_EQ(frame->id, 77u);
    EXPECT_EQ(reply_text(*frame), "whole");
    // The stream must end after that one reply, with no stray bytes behind it.
    EXPECT_FALSE(process.receive());
    auto status = process.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto errors = process.error_text();
    for (auto line : { "stray printf", "stray cout", "stray write", "stray child" })
        EXPECT_THAT(errors, ::testing::HasSubstr(line));
}

}
}
