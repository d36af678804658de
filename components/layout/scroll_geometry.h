#pragma once

#include <chrono>
#include <optional>

#include "framework/elements/div.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ivra_component::layout::scroll {

enum class Axis : std::uint8_t { Horizontal,
    Vertical };

// How strongly the overlay bars show, 0 to 1: full while hovered, full for 900 ms after the last
// scroll, then fading over 320 ms (1 ms with reduced motion); 0 before any scroll.
float bar_visibility(bool hovered, std::optional<ivra::platform::Instant> last_scrolled, ivra::platform::Instant now, bool reduce_motion);

// A bar's thumb along its track of length L for a maximum offset M and an offset o (0 or
// negative): its length, and its position from the track's start. No thumb when nothing scrolls.
struct Thumb {
    float length;
    float position;
};
std::optional<Thumb> thumb(float track, float max_offset, float offset, float rem);

// The offset a thumb drag asks for: the pointer at q along the track, grabbed at g by its first
// move, the thumb at p0 when the drag began. Exactly −M or 0 past the ends.
float dragged_offset(float q, float grab, float start_position, Thumb thumb, float track, float max_offset);

// Moves the handle's offset along the axis just enough to show the rectangle (window
// coordinates); a rectangle longer than the viewport is aligned at its start. Whether it moved.
bool reveal(ivra::elements::div::ScrollHandle handle, ivra::Bounds<ivra::Pixels> rect, Axis axis);

}
