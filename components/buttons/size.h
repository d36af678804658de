#pragma once

#include <cstdint>

namespace ulvo_ivra_component::buttons {

enum class ControlSize : std::uint8_t { Small = 0,
    Medium = 1,
    Large = 2 };

// The theme's density byte; a value past Comfortable counts as Comfortable.
enum class Density : std::uint8_t { Compact = 0,
    Normal = 1,
    Comfortable = 2 };

// The one size table every control of the library reads, in logical pixels at a 16 pixel rem.
// Heights and paddings step with the density; font and icon sizes are before the theme's text scale.
struct ControlMetrics {
    float height;
    float padding;
    float font_size;
    float icon_size;
    // The icon's size step, as the icon and spinner components count them.
    std::uint8_t icon_step;
};

ControlMetrics control_metrics(ControlSize size, std::uint8_t density);

// Lengths go into styles as rems, so that a changed rem size scales the whole control.
inline constexpr float rems(float pixels)
{
    return pixels / 16;
}

}
