/*
 * Looks up a control's measures by size and adjusts height and padding by density.
 */
#include "components/buttons/size.h"

#include <algorithm>

namespace ulvo_ivra_component::buttons {

ControlMetrics control_metrics(ControlSize size, std::uint8_t density)
{
    static constexpr float HEIGHT[] = { 24, 28, 32 };
    static constexpr float PADDING[] = { 8, 12, 16 };
    static constexpr float FONT[] = { 12, 13, 14 };
    static constexpr float ICON[] = { 12, 14, 16 };
    static constexpr float HEIGHT_STEP[] = { -4, 0, 4 };
    static constexpr float PADDING_STEP[] = { -2, 0, 2 };
    // Clamping keeps both indexes inside the three-entry tables, whatever value was cast or
    // stored.
    auto s = std::min<std::size_t>(static_cast<std::size_t>(size), 2);
    auto d = std::min<std::size_t>(density, 2);
    // Small at Compact density gives a height of 24 - 4 = 20 and a padding of 8 - 2 = 6.
    return { HEIGHT[s] + HEIGHT_STEP[d], PADDING[s] + PADDING_STEP[d], FONT[s], ICON[s], static_cast<std::uint8_t>(s) };
}

}
