/*
 * Holds the arithmetic behind the scroll areas: plain functions of their arguments, apart from
 * reveal, which reads and writes the handle it is given.
 */
#include "components/layout/scroll_geometry.h"

#include <algorithm>

namespace ulvo_ivra_component::layout::scroll {

namespace {

using namespace std::chrono_literals;

float seconds(ivra::platform::Duration d)
{
    return std::chrono::duration<float>(d).count();
}

}

float bar_visibility(bool hovered, std::optional<ivra::platform::Instant> last_scrolled, ivra::platform::Instant now, bool reduce_motion)
{
    if (hovered)
        return 1;
    if (!last_scrolled)
        return 0;
    // A scroll 1.06 s ago is 0.16 s past the wait; over a fade of 0.32 s that gives 0.5.
    float past = std::max(seconds(now - *last_scrolled) - 0.9f, 0.0f);
    float fade = reduce_motion ? 0.001f : 0.32f;
    return 1 - std::min(past / fade, 1.0f);
}

std::optional<Thumb> thumb(float track, float max_offset, float offset, float rem)
{
    // The thumb takes the viewport's share of the content, but at least 1.5 rem and at most the
    // track. A track of 200 with a maximum of 600 gives 200 * 200 / 800 = 50; at an offset of -300
    // its position is 0.5 * 150 = 75.
    float length = std::min(track, std::max(1.5f * rem, track * track / (track + max_offset)));
    if (max_offset <= 0 || track - length <= 0)
        return std::nullopt;
    float position = std::clamp(-offset / max_offset, 0.0f, 1.0f) * (track - length);
    return Thumb { length, position };
}

float dragged_offset(float q, float grab, float start_position, Thumb thumb, float track, float max_offset)
{
    // The inverse of the position in thumb(), whose result is shorter than the track, so the
    // divisor is above 0.
    float fraction = std::clamp((q + start_position - grab) / (track - thumb.length), 0.0f, 1.0f);
    return -fraction * max_offset;
}

bool reveal(ivra::elements::div::ScrollHandle handle, ivra::Bounds<ivra::Pixels> rect, Axis axis)
{
    bool vertical = axis == Axis::Vertical;
    auto view = handle.bounds();
    float s = vertical ? view.origin.y.value : view.origin.x.value;
    float length = vertical ? view.size.height.value : view.size.width.value;
    float r = vertical ? rect.origin.y.value : rect.origin.x.value;
    float h = vertical ? rect.size.height.value : rect.size.width.value;
    float change = 0;
    // For a view from 0 to 100, a rectangle from 120 to 150 needs -50, which lines up the ends.
    // One from 120 to 260 would need -160, but the larger -120 wins and keeps its start in view.
    if (r < s)
        change = s - r;
    else if (r + h > s + length)
        change = std::max((s + length) - (r + h), s - r);
    if (change == 0)
        return false;
    auto offset = handle.offset();
    if (vertical)
        offset.y += ivra::px(change);
    else
        offset.x += ivra::px(change);
    handle.set_offset(offset);
    return true;
}

}
