#pragma once

#include <cstdint>

namespace ulvo_ivra_component::motion::progress {

// How much of segment i (of n) a fraction fills, 0 to 1: the fraction flows across the segments, so
// 0.6 over 4 segments fills the first two, 40 % of the third and none of the fourth.
float segment_fill(float fraction, std::uint32_t segments, std::uint32_t index);

// The fraction a glide shows at eased progress t: from the previous target to the value, or the
// value itself for a bar whose value never changed (generation 0).
float glide_shown(float from, float value, std::uint64_t generation, float t);

// Left edge of the indeterminate bar, as a fraction of the track, at eased progress t: from fully
// outside on the left (−30 %) to fully outside on the right (100 %).
float sweep_left(float t);

// Where the still bar sits with reduced motion: centred.
inline constexpr float STILL_SWEEP_LEFT = 0.35f;
inline constexpr float SWEEP_WIDTH = 0.3f;

}
