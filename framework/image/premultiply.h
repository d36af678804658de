#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "framework/image/decoded_image.h"
#include "framework/platform/atlas.h"

namespace ivra {

// Straight B, G, R, A to premultiplied alpha in place, as the sprite atlas keeps colour tiles: each
// colour times alpha ÷ 255, rounded.
void premultiply_bgra(std::span<std::uint8_t> pixels);

// A frame of the image as the sprite atlas keeps it: an opaque frame's own pixels, shared with the
// image rather than copied, as they already are premultiplied; a premultiplied copy otherwise.
AtlasRaster image_frame_raster(std::shared_ptr<DecodedImage const> const& image, std::size_t frame_index);

}
