#pragma once

#include <cstddef>
#include <span>

namespace ulvo_ivra_component::motion::reorder {

// The lifted row's top for a pointer at `pointer` (relative to the list's top) grabbed `grab` below
// the row's top, held inside the list.
float lifted_top(float pointer, float grab, std::span<float const> heights, std::size_t lifted);

// The slot the lifted row would take if dropped: the number of the other rows whose centre, with
// the lifted row taken out, lies above the lifted row's centre.
std::size_t target_slot(std::span<float const> heights, std::size_t lifted, float top);

}
