/*
 * Pairs a Linux memory file of fixed size with a shared mapping of it. One side calls create and
 * hands over the descriptor, the other passes it to adopt, and what either writes then shows in
 * both mappings. Each object owns its descriptor and its mapping and gives both up in release.
 */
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
        return base::Error::from_errno(errno, "mmap");
    return static_cast<std::uint8_t*>(data);
}

}

base::Result<SharedBuffer> SharedBuffer::create(std::size_t size)
{
    if (size == 0)
        return base::Error::invalid_input("an empty shared buffer");
    base::UniqueFd fd(::memfd_create("ulvo-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        return base::Error::from_errno(errno, "memfd_create");
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) < 0)
        return base::Error::from_errno(errno, "ftruncate");
    // The seals come after ftruncate, since F_SEAL_GROW would refuse to enlarge the empty file.
    // F_SEAL_SEAL then fixes the set of seals.
    if (::fcntl(fd.get(), F_ADD_SEALS, SIZE_SEALS | F_SEAL_SEAL) < 0)
        return base::Error::from_errno(errno, "F_ADD_SEALS");
    auto data = TRY(map(fd.get(), size));
    return SharedBuffer(std::move(fd), data, size);
}

base::Result<SharedBuffer> SharedBuffer::adopt(int descriptor, std::size_t max_size)
{
    base::UniqueFd fd(descriptor);
    // Seals cannot be removed, so checking them before fstat makes the size read below final. In
    // the other order the file could be resized between the two checks.
    int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0)
        return base::Error::from_errno(errno, "F_GET_SEALS");
    if ((seals & SIZE_SEALS) != SIZE_SEALS)
        return base::Error::invalid_data("the shared buffer's size is not sealed");
    struct stat status { };
    if (::fstat(fd.get(), &status) < 0)
        return base::Error::from_errno(errno, "fstat");
    if (status.st_size <= 0)
        return base::Error::invalid_data("an empty shared buffer");
    auto size = static_cast<std::size_t>(status.st_size);
    if (size > max_size)
        return base::Error::invalid_data("the shared buffer is too large");
    auto data = TRY(map(fd.get(), size));
    return SharedBuffer(std::move(fd), data, size);
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept
    : m_fd(std::move(other.m_fd))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept
{
    // Without this test a self-move would unmap the very memory it should keep.
    if (this != &other) {
        release();
        m_fd = std::move(other.m_fd);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SharedBuffer::~SharedBuffer()
{
    release();
}

void SharedBuffer::release()
{
    m_fd.reset();
    // Moved-from objects hold null here, so a mapping is not unmapped twice. m_size must keep the
    // mapped length until munmap has used it.
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

}
