/*
 * Checks that `SharedBuffer` gives two mappings of one memory block whose size can no longer
 * change, and that `adopt` refuses descriptors without that guarantee. `adopt` takes over the
 * descriptor it is given, and closes it even when it refuses.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ipc/shared_buffer.h"

namespace ulvo_ipc {
namespace {

TEST(SharedBuffer, BothEndsSeeOneBlockWhoseSizeIsFixed)
{
    auto made = SharedBuffer::create(8192);
    ASSERT_TRUE(made) << made.error().text();
    // Adopts a duplicate, so each buffer has a descriptor of its own; the 3 keeps the new number
    // clear of the standard streams.
    auto adopted = SharedBuffer::adopt(::fcntl(made->fd(), F_DUPFD_CLOEXEC, 3), 8192);
    ASSERT_TRUE(adopted) << adopted.error().text();
    ASSERT_EQ(adopted->bytes().size(), 8192u);
    EXPECT_EQ(made->bytes()[8191], 0);

    adopted->bytes()[0] = 7;
    adopted->bytes()[8191] = 9;
    // The mapping outlives its descriptor, so the bytes stay readable below.
    made->close_fd();
    EXPECT_EQ(made->bytes()[0], 7);
    EXPECT_EQ(made->bytes()[8191], 9);
    // Neither end can cut the block short under the other's mapping.
    EXPECT_EQ(::ftruncate(adopted->fd(), 4096), -1);
    EXPECT_EQ(::ftruncate(adopted->fd(), 16384), -1);
}

TEST(SharedBuffer, RefusesDescriptorsThatCouldChangeSizeAndClosesThem)
{
    int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
    int shrinkable = ::memfd_create("shrinkable", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(shrinkable, 4096), 0);
    // Sealed against growing only; it could still shrink under a mapping, so it must be refused.
    ASSERT_EQ(::fcntl(shrinkable, F_ADD_SEALS, F_SEAL_GROW), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::close(pipe_ends[1]);
    auto large = SharedBuffer::create(8192);
    ASSERT_TRUE(large);
    // Properly sealed, but 8192 bytes long where 4096 are expected below.
    int too_large = ::fcntl(large->fd(), F_DUPFD_CLOEXEC, 3);

    struct Case {
        int fd;
        char const* error;
    };
    for (auto [fd, error] : { Case { unsealed, "the shared buffer's size is not sealed" },
             Case { shrinkable, "the shared buffer's size is not sealed" }, Case { pipe_ends[0], "F_GET_SEALS" },
             Case { too_large, "the shared buffer is too large" } }) {
        auto refused = SharedBuffer::adopt(fd, 4096);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().text().find(error), std::string::npos) << refused.error().text();
        // F_GETFD fails on a closed descriptor, which shows that `adopt` closed it.
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << error;
    }
    EXPECT_FALSE(SharedBuffer::create(0));
}

}
}
