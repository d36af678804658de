/*
 * Turns a pointer into the lifted row's top, and that top into a slot, from the row heights alone.
 */
#include "components/motion/reorder_slots.h"

#include <algorithm>
#include <numeric>

namespace ulvo_ivra_component::motion::reorder {

float lifted_top(float pointer, float grab, std::span<float const> heights, std::size_t lifted)
{
    float total = std::accumulate(heights.begin(), heights.end(), 0.0f);
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(pointer - grab, 0.0f, std::max(total - heights[lifted], 0.0f));
}

std::size_t target_slot(std::span<float const> heights, std::size_t lifted, float top)
{
    // Heights 20, 40, 30 with row 0 lifted to top 35: its centre is 45, the others' are 20 and 55,
    // so the slot is 1.
    float centre = top + heights[lifted] / 2;
    std::size_t slot = 0;
    float y = 0;
    for (std::size_t k = 0; k < heights.size(); ++k) {
        if (k == lifted)
            continue;
        if (y + heights[k] / 2 < centre)
            ++slot;
        y += heights[k];
    }
    return slot;
}

}
