/*
 * Keeps a small pool of memfd-backed wl_shm buffers and converts rendered RGBA rows into the
 * layout they use. A frame passes through in a fixed order: drawn() notes what changed against
 * each buffer, acquire() finds or makes one, the caller copies in what it lacks and calls
 * filled(), and hold() marks it as the compositor's. The release event clears that mark through
 * the listener.
 */
#include "framework/platform/wayland/wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace ivra::platform::wayland {

namespace {

wl_buffer_listener const BUFFER_LISTENER = {
    .release = [](void* data, wl_buffer*) {
        auto& buffer = *static_cast<ShmBuffers::Buffer*>(data);
        buffer.owner->released(buffer); },
};

}

// The word is assembled by value, so it is right in either byte order: the bytes 10 20 30 ff (hex)
// become 0xff102030. `stride` is in bytes and must keep each row aligned for 32-bit writes.
void copy_rgba_to_argb(std::span<std::uint8_t const> rgba, DeviceSize size, std::uint8_t* argb, std::size_t stride)
{
    auto width = std::size_t(size.width);
    for (std::size_t row = 0; row < std::size_t(size.height); ++row) {
        auto const* from = rgba.data() + row * width * 4;
        auto* to = reinterpret_cast<std::uint32_t*>(argb + row * stride);
        for (std::size_t x = 0; x < width; ++x, from += 4)
            to[x] = std::uint32_t(from[3]) << 24 | std::uint32_t(from[0]) << 16 | std::uint32_t(from[1]) << 8 | from[2];
    }
}

ShmBuffers::ShmBuffers(wl_shm* shm)
    : m_shm(shm)
{
}

// Held buffers are unmapped here as well, so the pool has to outlive its last use by the window.
ShmBuffers::~ShmBuffers()
{
    for (auto& buffer : m_buffers)
        destroy(*buffer);
}

void ShmBuffers::destroy(Buffer& buffer)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels)
        munmap(buffer.pixels, buffer.bytes);
    // Clearing the fields keeps stale pointers out of the record, and a second call finds nothing
    // to free.
    buffer = {};
}

void ShmBuffers::drawn(DeviceSize size, std::span<gles::PixelRect const> areas)
{
    for (auto& buffer : m_buffers) {
        // Areas are in pixels of the frame's size, so they mean nothing to a buffer of another
        // size.
        if (buffer->size != size)
            buffer->lacks_all = true;
        if (buffer->lacks_all) {
            buffer->lacking.clear();
            continue;
        }
        // Held buffers collect areas too, which is how one that was away for two frames learns of
        // both.
        buffer->lacking.insert(buffer->lacking.end(), areas.begin(), areas.end());
        if (buffer->lacking.size() > MAX_LACKING) {
            buffer->lacks_all = true;
            buffer->lacking.clear();
        }
    }
}

void ShmBuffers::released(Buffer& buffer)
{
    buffer.held = false;
}

base::Result<ShmBuffers::Buffer*> ShmBuffers::acquire(DeviceSize size)
{
    // Buffers of an old size are of no more use once the compositor is done with them.
    std::erase_if(m_buffers, [&](auto const& buffer) {
        // A held buffer stays whatever its size, because the compositor may still be reading it; a
        // later call drops it after its release.
        if (buffer->held || buffer->size == size)
            return false;
        // Buffer has no destructor of its own, so the proxy and the mapping must go before the
        // record is erased.
        destroy(*buffer);
        return true;
    });
    for (auto& buffer : m_buffers)
        if (!buffer->held)
            return buffer.get();
    // Held buffers of an old size count as well: three of them make this null for a new size. Null
    // means wait, not failure.
    if (m_buffers.size() >= MAX_BUFFERS)
        return nullptr;

    auto stride = std::size_t(size.width) * 4;
    auto bytes = stride * std::size_t(size.height);
    base::UniqueFd fd(memfd_create("ivra-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        return base::Error::from_errno(errno, "a frame's shared memory");
    if (ftruncate(fd.get(), off_t(bytes)) != 0)
        return base::Error::from_errno(errno, "a frame's shared memory");
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (pixels == MAP_FAILED)
        return base::Error::from_errno(errno, "a frame's shared memory does not map");
    // The compositor maps the file as it is now; sealed, it can never shrink under its reads.
    fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    auto* pool = wl_shm_create_pool(m_shm, fd.get(), std::int32_t(bytes));
    auto buffer = std::make_unique<Buffer>();
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, std::int32_t(stride), WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and our mapping outlasts
    // the descriptor that closes on return.
    wl_shm_pool_destroy(pool);
    buffer->pixels = static_cast<std::uint8_t*>(pixels);
    buffer->bytes = bytes;
    buffer->size = size;
    buffer->owner = this;
    // The listener keeps this address; the unique_ptr holds it steady when the vector grows or
    // erases its neighbours.
    wl_buffer_add_listener(buffer->buffer, &BUFFER_LISTENER, buffer.get());
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

}
