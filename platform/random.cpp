/*
 * Asks getrandom again for what is still missing until the span is full, since one call may give
 * fewer bytes than asked for.
 */
#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

namespace ulvo_platform {

base::Result<void> fill_random(std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}
