#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace ulvo_lok::paste {

// Images larger than this are refused from their header, before any pixel memory is taken.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 32768;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 40'000'000;

// Decodes a PNG completely and throws the pixels away; the error carries the decoder's reason.
base::Result<void> check_png(std::span<std::uint8_t const> bytes);

// The same for PNG, JPEG, WebP or GIF, told apart by their signatures; anything else is refused.
base::Result<void> check_image(std::span<std::uint8_t const> bytes);

}
