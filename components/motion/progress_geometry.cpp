/*
 * Stateless arithmetic for the bar's fills and positions.
 */
#include "components/motion/progress_geometry.h"

#include <algorithm>

namespace ulvo_ivra_component::motion::progress {

float segment_fill(float fraction, std::uint32_t segments, std::uint32_t index)
{
    // For 0.6 over 4 segments: 2.4, 1.4, 0.4 and −0.6 become 1, 1, 0.4 and 0.
    return std::clamp(fraction * static_cast<float>(segments) - static_cast<float>(index), 0.0f, 1.0f);
}

float glide_shown(float from, float value, std::uint64_t generation, float t)
{
    if (generation == 0)
        return value;
    return from + (value - from) * t;
}

float sweep_left(float t)
{
    return 1.3f * t - 0.3f;
}

}
