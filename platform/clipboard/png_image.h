#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

// The clipboard's images in and out of PNG. Images on the clipboard come from other programs, so
// they are read by the checked decoder, which refuses sizes over its limits from the header.
namespace ulvo_platform::clipboard {

// Four bytes R, G, B, A per pixel with straight alpha, rows top to bottom.
struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Any PNG, 16-bit, palette, grey or interlaced, as 8-bit RGBA.
base::Result<Rgba> decode_png(std::span<std::uint8_t const> bytes);

// Any PNG as an 8-bit RGBA PNG: one that is so already, and decodes in full, comes back as it
// came; any other is decoded and encoded anew.
base::Result<std::vector<std::uint8_t>> rgba_png(std::span<std::uint8_t const> bytes);

// An 8-bit RGBA PNG, compressed for speed over size: a copy must not keep the user waiting.
base::Result<std::vector<std::uint8_t>> encode_png(Rgba const& image);

}
