#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "framework/platform/geometry.h"
#include "framework/platform/gles/frame_damage.h"

struct wl_shm;
struct wl_buffer;

namespace ivra::platform::wayland {

// Turns rows of premultiplied RGBA bytes, as an offscreen renderer reads them back, into the
// compositor's ARGB8888: one 32-bit word per pixel in the machine's order, blue in its low byte.
void copy_rgba_to_argb(std::span<std::uint8_t const> rgba, DeviceSize size, std::uint8_t* argb, std::size_t stride);

// The shared-memory buffers a window shows its frames in where EGL cannot draw into a Wayland
// surface. The compositor reads a buffer while it holds it, so one is written again only after its
// release; a new one is made while all are held, up to a few. Each buffer knows what it lacks of the
// frame last drawn, so one that comes back takes only what changed while it was away.
class ShmBuffers {
public:
    static constexpr std::size_t MAX_BUFFERS = 3;
    // Past this many areas a buffer takes the whole frame: they would cover most of it anyway.
    static constexpr std::size_t MAX_LACKING = 4 * gles::FrameDamage::MAX_RECTS;

    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint8_t* pixels = nullptr;
        std::size_t bytes = 0;
        DeviceSize size;
        bool held = false;
        ShmBuffers* owner = nullptr;
        // What it lacks of the frame last drawn: all of it, or the areas listed.
        bool lacks_all = true;
        std::vector<gles::PixelRect> lacking;
    };

    explicit ShmBuffers(wl_shm* shm);
    ~ShmBuffers();
    ShmBuffers(ShmBuffers const&) = delete;
    ShmBuffers& operator=(ShmBuffers const&) = delete;

    // A buffer of `size` the compositor does not hold; none while it holds as many as may be made.
    // Buffers of another size go once they come back.
    base::Result<Buffer*> acquire(DeviceSize size);
    // The buffer is attached: the compositor holds it until it releases it.
    static void hold(Buffer& buffer) { buffer.held = true; }
    // A frame of `size` was drawn that differs from the one before only in `areas`: every buffer
    // lacks them, and one of another size all of it.
    void drawn(DeviceSize size, std::span<gles::PixelRect const> areas);
    // Everything a buffer lacks has been written into it.
    static void filled(Buffer& buffer)
    {
        buffer.lacks_all = false;
        buffer.lacking.clear();
    }
    // Called when the compositor gives a buffer back.
    void released(Buffer& buffer);
    std::size_t count() const { return m_buffers.size(); }

private:
    void destroy(Buffer& buffer);

    wl_shm* m_shm;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
};

}
