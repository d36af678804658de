#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/held_bytes.h"

namespace ivra {

// How long a frame of an animation shows: a fraction of milliseconds. Still frames carry 0/1.
struct FrameDelay {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
    friend constexpr bool operator==(FrameDelay const&, FrameDelay const&) = default;
};

// One frame's pixels: B, G, R, A bytes with straight alpha unless marked premultiplied, row by row,
// width × height × 4 bytes, in `bgra` or, where another owner keeps them (a document engine's tile
// in memory shared with its process), in `held` instead.
struct ImageFrame {
    std::vector<std::uint8_t> bgra {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    FrameDelay delay {};
    // The decoder knows every alpha byte is 255 (the file has no alpha channel): the pixels are
    // already premultiplied and the sprite atlas shares them as they are. False where unknown.
    bool opaque = false;
    // The pixels are premultiplied already, whatever their alpha (as a document engine paints its
    // tiles): the sprite atlas shares them as they are.
    bool premultiplied = false;
    base::HeldBytes held {};

    std::span<std::uint8_t const> pixels() const { return held ? held.span() : std::span<std::uint8_t const>(bgra); }
};

// A decoded image, always shared and never changed. The sprite atlas keys its uploaded frames by
// (id, frame index), so ids are unique in the process.
struct DecodedImage {
    std::uint64_t id = 0;
    std::vector<ImageFrame> frames;
    // Device pixels per logical pixel of the natural size: 1 for raster images, 2 for SVG.
    float scale_factor = 1;
};

using RenderImage = DecodedImage;

// A fresh image id from the one process-wide counter, so images made anywhere never share an atlas key.
std::uint64_t next_image_id();

}
