/*
 * Gives the opacity of a page that is fading in, starting the fade again whenever the page's key
 * changes.
 */
#include "ui/shell/page.h"

#include <algorithm>

#include "components/motion/easing.h"

namespace ulvo_ui::shell::page {

Fade::Shown Fade::update(std::optional<ivra::ElementId> const& page, ivra::platform::Instant now, ivra::platform::Duration duration)
{
    if (key != page) {
        key = page;
        started = now;
    }
    // A `now` before `started` counts as no time passed.
    auto elapsed = std::max(now - started, ivra::platform::Duration::zero());
    // Keeps a zero duration from dividing by zero.
    float length = std::max(std::chrono::duration<float>(duration).count(), 1.1920929e-7f);
    float t = std::min(std::chrono::duration<float>(elapsed).count() / length, 1.0f);
    return { 0.4f + 0.6f * ulvo_ivra_component::motion::ease_out_cubic(t), elapsed < duration };
}

}
