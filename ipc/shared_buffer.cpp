#include "ipc/shared_buffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvo_ipc {

namespace {

constexpr int SIZE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;

base::Result<std::uint8_t*> map(int fd, std::size_t size)
{
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return std::unexpected(base::Error::from_errno(errno, "mmap"));
    return static_cast<std::uint8_t*>(data);
}

}

base::Result<SharedBuffer> SharedBuffer::create(std::size_t size)
{
    if (size == 0)
        return std::unexpected(base::Error::invalid_input("an empty shared buffer"));
    int fd = ::memfd_create("ulvo-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::unexpected(base::Error::from_errno(errno, "memfd_create"));
    auto fail = [fd](char const* what) {
        auto error = base::Error::from_errno(errno, what);
        ::close(fd);
        return std::unexpected(error);
    };
    if (::ftruncate(fd, static_cast<off_t>(size)) < 0)
        return fail("ftruncate");
    if (::fcntl(fd, F_ADD_SEALS, SIZE_SEALS | F_SEAL_SEAL) < 0)
        return fail("F_ADD_SEALS");
    auto data = map(fd, size);
    if (!data) {
        ::close(fd);
        return std::unexpected(std::move(data).error());
    }
    return SharedBuffer(fd, *data, size);
}

base::Result<SharedBuffer> SharedBuffer::adopt(int fd, std::size_t max_size)
{
    auto refuse = [fd](base::Error error) {
        ::close(fd);
        return std::unexpected(std::move(error));
    };
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0)
        return refuse(base::Error::from_errno(errno, "F_GET_SEALS"));
    if ((seals & SIZE_SEALS) != SIZE_SEALS)
        return refuse(base::Error::invalid_data("the shared buffer's size is not sealed"));
    struct stat status { };
    if (::fstat(fd, &status) < 0)
        return refuse(base::Error::from_errno(errno, "fstat"));
    if (status.st_size <= 0)
        return refuse(base::Error::invalid_data("an empty shared buffer"));
    auto size = static_cast<std::size_t>(status.st_size);
    if (size > max_size)
        return refuse(base::Error::invalid_data("the shared buffer is too large"));
    auto data = map(fd, size);
    if (!data)
        return refuse(std::move(data).error());
    return SharedBuffer(fd, *data, size);
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SharedBuffer::~SharedBuffer()
{
    release();
}

void SharedBuffer::close_fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SharedBuffer::release()
{
    close_fd();
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

}
