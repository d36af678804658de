#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "base/error.h"
#include "base/unique_fd.h"

namespace ulvo_ipc {

// A block of memory both ends of a pipe map, for bulk bytes (tile pixels) that would otherwise be
// copied into the pipe and out again. Its size is sealed when it is made, so neither side can cut
// the file short under the other's mapping. The bytes are passed, not the meaning: who writes when
// is the protocol's business.
class SharedBuffer {
public:
    // A fresh, zeroed, close-on-exec memory file of `size` bytes, mapped.
    static base::Result<SharedBuffer> create(std::size_t size);
    // Maps the memory file behind a descriptor the other side handed over and takes the
    // descriptor (closed when refused); refused unless its size can no longer change and is at
    // most `max_size`.
    static base::Result<SharedBuffer> adopt(int fd, std::size_t max_size);

    SharedBuffer(SharedBuffer&& other) noexcept;
    SharedBuffer& operator=(SharedBuffer&& other) noexcept;
    SharedBuffer(SharedBuffer const&) = delete;
    SharedBuffer& operator=(SharedBuffer const&) = delete;
    ~SharedBuffer();

    // The descriptor to hand over; -1 once closed.
    int fd() const { return m_fd.get(); }
    // The mapping outlives the descriptor.
    void close_fd() { m_fd.reset(); }
    std::span<std::uint8_t> bytes() const { return { m_data, m_size }; }

private:
    SharedBuffer(base::UniqueFd fd, std::uint8_t* data, std::size_t size)
        : m_fd(std::move(fd))
        , m_data(data)
        , m_size(size)
    {
    }
    void release();

    base::UniqueFd m_fd;
    std::uint8_t* m_data { nullptr };
    std::size_t m_size { 0 };
};

}
