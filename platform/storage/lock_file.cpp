/*
 * Guards work shared between processes with flock on a lock file. Both lock functions open the
 * file, take the lock and hand the descriptor to a LockedFile, which is then its single owner.
 * Releasing leaves the lock file on disk.
 */
#include "platform/storage/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ulvo_platform::storage {

namespace fs = std::filesystem;

namespace {

base::Result<int> open_lock(fs::path const& path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return base::Error::from_errno(errno);
    return fd;
}

}

// The source is left at -1, so its destructor does not release a lock it no longer owns.
LockedFile::LockedFile(LockedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

LockedFile::~LockedFile()
{
    release();
}

void LockedFile::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

base::Result<LockedFile> lock_file(fs::path const& path)
{
    int fd = TRY(open_lock(path));
    int rc;
    do
        rc = ::flock(fd, LOCK_EX);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Saved first, because close may overwrite errno.
        int code = errno;
        ::close(fd);
        return base::Error::from_errno(code);
    }
    return LockedFile(fd);
}

base::Result<std::variant<LockedFile, Busy>> try_lock_file(fs::path const& path)
{
    int fd = TRY(open_lock(path));
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        int code = errno;
        ::close(fd);
        // A lock held elsewhere is an expected outcome, so it is returned as a value and not as an
        // error.
        if (code == EWOULDBLOCK)
            return Busy {};
        return base::Error::from_errno(code);
    }
    return LockedFile(fd);
}

void unlock_file(LockedFile locked)
{
    locked.release();
}

}
