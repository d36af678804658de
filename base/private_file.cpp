/*
 * Writes the bytes to a sibling of the target and renames it over the target last, so a failure
 * before that leaves the old file as it was.
 */
#include "base/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace base {

Result<void> write_private_file(std::filesystem::path const& path, std::string_view bytes)
{
    auto temporary = path;
    temporary += ".new";
    // A sibling left by a run that died would make the exclusive create fail for good.
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return Error::from_errno(errno, temporary.native());
    // One write may take only part of the bytes, so the rest goes round again; empty input gives
    // an empty file.
    while (!bytes.empty()) {
        auto n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Taken before the close and unlink, which may change errno; a write of zero sets
            // none, hence EIO.
            auto error = Error::from_errno(n < 0 ? errno : EIO, temporary.native());
            fd.reset();
            ::unlink(temporary.c_str());
            return error;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = Error::from_errno(errno, path.native());
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

}
