#include "framework/image/decoded_image.h"
#include "framework/image/premultiply.h"

#include <atomic>

namespace ivra {

void premultiply_bgra(std::span<std::uint8_t> pixels)
{
    std::uint8_t* p = pixels.data();
    std::size_t end = pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < end; i += 4) {
        unsigned alpha = p[i + 3];
        // Photographs are opaque throughout: their pixels stay as they are, with no write.
        if (alpha == 255)
            continue;
        // (c·a + 127) ÷ 255 without a division, exact for every pair of bytes.
        for (std::size_t c = 0; c < 3; ++c) {
            unsigned t = p[i + c] * alpha + 128;
            p[i + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
    }
}

std::uint64_t next_image_id()
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

}
