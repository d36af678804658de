/*
 * Stateless curves from linear progress to drawn progress; the two cubics leave t unclamped.
 */
#include "components/motion/easing.h"

namespace ulvo_ivra_component::motion {

float ease_out_cubic(float t)
{
    float u = 1 - t;
    return 1 - u * u * u;
}

float ease_in_out_cubic(float t)
{
    if (t < 0.5f)
        return 4 * t * t * t;
    float u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

}

#include <cmath>

namespace ulvo_ivra_component::motion {

float spring(float t)
{
    constexpr float DECAY = -6.91f;
    constexpr float RATE = 6.094047f;
    constexpr float SINE_WEIGHT = 1.1338934f;
    // The decay alone never quite gets there: at t = 1 the formula is still about 0.0008 short of
    // 1.
    if (t >= 1)
        return 1;
    return 1 - (std::sin(RATE * t) * SINE_WEIGHT + std::cos(RATE * t)) * std::exp(DECAY * t);
}

}
