/*
 * Sizes tiles in whole device pixels and derives the twip ratio from that size.
 */
#include "lok/view/tile.h"

#include <algorithm>
#include <cmath>

#include "base/cast.h"

namespace ulvo_lok::view {

std::uint32_t tile_side(float zoom, float scale)
{
    // Zoom 1 at scale 1 gives 3840 / 15 = 256.
    float side = std::round(zoom * float(TILE_TWIPS) / 15.0f * scale);
    return std::clamp(base::saturating_cast<std::uint32_t>(side), std::uint32_t { 1 }, MAX_TILE_SIDE);
}

double pixels_per_twip(float zoom, float scale)
{
    return double(tile_side(zoom, scale)) / double(TILE_TWIPS);
}

}
