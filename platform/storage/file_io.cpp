#include "platform/storage/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ulvo_platform::storage {

base::Result<std::optional<std::string>> read_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(base::Error::from_errno(errno));
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return std::unexpected(base::Error::from_errno(code));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

base::Result<void> write_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(base::Error::from_errno(errno));
        if (n == 0)
            return std::unexpected(base::Error(base::ErrorKind::WriteZero, "failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}
