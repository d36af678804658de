#pragma once

#include <cstdint>
#include <span>

namespace ivra {

// Straight B, G, R, A to premultiplied alpha in place, as the sprite atlas keeps colour tiles: each
// colour times alpha ÷ 255, rounded.
void premultiply_bgra(std::span<std::uint8_t> pixels);

}
