#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace ulvo_lok::paste {

// Decodes a PNG completely and throws the pixels away; the error carries the decoder's reason.
// Sizes over the decoders' limits are refused from the header, before any pixel memory is taken.
base::Result<void> check_png(std::span<std::uint8_t const> bytes);

// The same for PNG, JPEG, WebP or GIF, told apart by their signatures; anything else is refused.
base::Result<void> check_image(std::span<std::uint8_t const> bytes);

}
