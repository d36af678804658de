#pragma once

#include <cstdint>

#include "components/theme/palette.h"
#include "framework/value/color.h"

namespace ulvo_ivra_component::buttons {

enum class ButtonVariant : std::uint8_t { Primary = 0,
    Secondary = 1,
    Outline = 2,
    Ghost = 3,
    Subtle = 4,
    Success = 5,
    Danger = 6,
    Link = 7 };

// A stored byte as a variant; anything past the last is the primary one.
ButtonVariant variant_from_byte(std::uint8_t byte);

struct VariantColours {
    ivra::Hsla background;
    ivra::Hsla hover;
    ivra::Hsla pressed;
    ivra::Hsla text;
    ivra::Hsla border;

    friend bool operator==(VariantColours const&, VariantColours const&) = default;
};

VariantColours variant_colours(ButtonVariant variant, theme::Palette const& palette);

}
