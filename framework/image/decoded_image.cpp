#include "framework/image/decoded_image.h"
#include "framework/image/premultiply.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "base/cast.h"

namespace ivra {

namespace {

void premultiply_pixel(std::uint8_t* p)
{
    unsigned alpha = p[3];
    // (c·a + 127) ÷ 255 without a division, exact for every pair of bytes.
    for (std::size_t c = 0; c < 3; ++c) {
        unsigned t = p[c] * alpha + 128;
        p[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    }
}

}

void premultiply_bgra(std::span<std::uint8_t> pixels)
{
    static_assert(std::endian::native == std::endian::little, "the alpha byte of each pixel is the high byte of its word");
    // Photographs are opaque throughout and stay as they are, with no write: eight pixels at a time
    // are passed over where all their alpha bytes are 255, a pixel at a time elsewhere.
    constexpr std::size_t RUN = 8;
    constexpr std::uint64_t ALPHAS = 0xff000000ff000000;
    std::uint8_t* p = pixels.data();
    std::size_t const count = pixels.size() / 4;
    std::size_t i = 0;
    for (; i + RUN <= count; i += RUN) {
        std::uint64_t words[RUN / 2];
        std::memcpy(words, p + i * 4, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3] & ALPHAS) == ALPHAS)
            continue;
        for (std::size_t j = i; j < i + RUN; ++j)
            if (p[j * 4 + 3] != 255)
                premultiply_pixel(p + j * 4);
    }
    for (; i < count; ++i)
        if (p[i * 4 + 3] != 255)
            premultiply_pixel(p + i * 4);
}

AtlasRaster image_frame_raster(std::shared_ptr<DecodedImage const> const& image, std::size_t frame_index)
{
    auto const& frame = image->frames[frame_index];
    AtlasRaster raster { { base::saturating_cast<std::int32_t>(frame.width), base::saturating_cast<std::int32_t>(frame.height) }, {} };
    auto pixels = frame.pixels();
    if (frame.opaque || frame.premultiplied) {
        // Shares the image's ownership, and so that of pixels it holds elsewhere: they live as long
        // as the tile or the image does.
        raster.shared = base::HeldBytes { std::shared_ptr<std::uint8_t const>(image, pixels.data()), pixels.size() };
        return raster;
    }
    raster.bytes.assign(pixels.begin(), pixels.end());
    premultiply_bgra(raster.bytes);
    return raster;
}

std::uint64_t next_image_id()
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

}
