#pragma once

#include <cstdint>
#include <vector>

namespace base::image {

// How long a frame of an animation shows: a fraction of milliseconds. Still frames carry 0/1.
struct FrameDelay {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
    friend constexpr bool operator==(FrameDelay const&, FrameDelay const&) = default;
};

// One frame's pixels: B, G, R, A bytes with straight alpha, row by row, width × height × 4 bytes.
// Decoders, the clipboard, the paste check and the renderer all hand pixels around in this form.
struct Frame {
    std::vector<std::uint8_t> bgra {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    FrameDelay delay {};
    // Every alpha byte is 255 because the file has no alpha channel to say otherwise, so the
    // pixels are the same premultiplied. False where that is not known.
    bool opaque = false;
};

}
