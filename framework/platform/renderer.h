#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "framework/platform/primitives.h"

namespace ivra::platform {

// Pixels read back from a rendered frame: rows top to bottom, four bytes R, G, B, A per pixel
// (premultiplied, as the frame was blended).
struct PixelBuffer {
    DeviceSize size;
    std::vector<std::uint8_t> rgba;

    std::uint32_t pixel(std::int32_t x, std::int32_t y) const
    {
        auto const* p = rgba.data() + (std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

// Draws a frame's primitives. The backends share one implementation (EGL + GLES 3); a window
// draws into its surface, tests and benchmarks into a pixel buffer.
class Renderer {
public:
    virtual ~Renderer() = default;

    virtual std::shared_ptr<PlatformAtlas> sprite_atlas() const = 0;
    // Draws a finished scene over a cleared background (transparent black unless set).
    virtual base::Result<void> draw(Scene const& scene) = 0;
    virtual void set_clear_color(float r, float g, float b, float a) = 0;
};

}
