/*
 * Reads whole files into memory and writes whole buffers to descriptors, turning system errors
 * into results. Both directions loop, because one system call may move fewer bytes than asked or
 * be interrupted by a signal.
 */
#include "platform/storage/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace ulvo_platform::storage {

base::Result<std::optional<std::string>> read_whole_file(std::filesystem::path const& path, std::size_t limit, WholeFileRules rules)
{
    int const flags = O_RDONLY | O_CLOEXEC | (rules.follow_links ? 0 : O_NOFOLLOW) | (rules.regular_only ? O_NONBLOCK : 0);
    base::UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        return base::Error::from_errno(errno);
    }
    if (rules.regular_only) {
        // Checks the opened descriptor rather than the path, so the file examined is the one read
        // below even if the name is replaced meanwhile.
        struct stat info { };
        if (::fstat(fd.get(), &info) != 0)
            return base::Error::from_errno(errno);
        if (!S_ISREG(info.st_mode))
            return base::Error::invalid_data("not a regular file");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno);
        if (n == 0)
            return bytes;
        // The collected size never exceeds the limit, so the subtraction cannot wrap. With a limit
        // of 10 and 8 bytes held, 2 more are accepted and 3 are refused.
        if (static_cast<std::size_t>(n) > limit - bytes.size())
            return base::Error::invalid_data(fmt::format("larger than {} bytes", limit));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

base::Result<void> write_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno);
        // Without this case a write that makes no progress would repeat forever.
        if (n == 0)
            return base::Error(base::ErrorKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}
