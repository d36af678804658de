/*
 * Turns a stored byte into a button variant, and a variant into its five colours from the palette
 * passed in; neither step keeps state.
 */
#include "components/buttons/variant.h"

namespace ulvo_ivra_component::buttons {

ButtonVariant variant_from_byte(std::uint8_t byte)
{
    // Counts on Link staying the last enumerator, with no gaps from 0: 7 gives Link, 8 gives
    // Primary.
    return byte <= static_cast<std::uint8_t>(ButtonVariant::Link) ? static_cast<ButtonVariant>(byte) : ButtonVariant::Primary;
}

VariantColours variant_colours(ButtonVariant variant, theme::Palette const& p)
{
    constexpr auto clear = ivra::Hsla::transparent_black();
    using theme::Palette;
    switch (variant) {
    case ButtonVariant::Secondary:
        return { p.surface, p.hover, p.active, p.fg, p.border };
    case ButtonVariant::Outline:
        return { clear, p.hover, p.active, p.fg, p.border_strong };
    case ButtonVariant::Ghost:
        return { clear, p.hover, p.active, p.fg, clear };
    case ButtonVariant::Subtle:
        // At rest this one already wears the hover colour, so hover moves on to active and pressed
        // needs a further blend.
        return { p.hover, p.active, Palette::mix(p.active, p.border_strong, 0.5f), p.fg, clear };
    case ButtonVariant::Success:
        return { p.success, Palette::mix(p.success, p.fg, 0.14f), Palette::mix(p.success, p.fg, 0.24f), p.on_accent, clear };
    case ButtonVariant::Danger:
        return { p.danger, Palette::mix(p.danger, p.fg, 0.14f), Palette::mix(p.danger, p.fg, 0.24f), p.on_accent, clear };
    case ButtonVariant::Link:
        return { clear, clear, clear, p.link, clear };
    // Leaves the switch so that the return below also serves a value outside the enumerators.
    case ButtonVariant::Primary:
        break;
    }
    return { p.accent, p.accent_hover, Palette::mix(p.accent_hover, p.on_accent, 0.12f), p.on_accent, clear };
}

}
