#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/value/color.h"

namespace ulvo_ivra_component::theme {

// The colours of source text, the last block of a palette.
struct Syntax {
    ivra::Hsla keyword;
    ivra::Hsla string;
    ivra::Hsla number;
    ivra::Hsla comment;
    ivra::Hsla function;
    ivra::Hsla type_name;
    ivra::Hsla constant;
    ivra::Hsla property;
    ivra::Hsla tag;
    ivra::Hsla attribute;
    ivra::Hsla operator_;
    ivra::Hsla punctuation;
    ivra::Hsla variable;

    friend bool operator==(Syntax const&, Syntax const&) = default;

    // Stops the program on a name that is not one of the thirteen.
    ivra::Hsla color(std::string_view name) const;
    static Syntax lerp(Syntax const& from, Syntax const& to, float t);
};

// Every colour the program draws with, in fixed slots: 16 terminal colours in ANSI order, 8
// categorical colours, 36 interface colours and the syntax block. A plain value, copied whole.
struct Palette {
    std::array<ivra::Hsla, 16> terminal;
    std::array<ivra::Hsla, 8> categorical;
    ivra::Hsla bg;
    ivra::Hsla surface;
    ivra::Hsla sunken;
    ivra::Hsla overlay;
    ivra::Hsla hover;
    ivra::Hsla active;
    ivra::Hsla border;
    ivra::Hsla border_strong;
    ivra::Hsla fg;
    ivra::Hsla fg_muted;
    ivra::Hsla fg_subtle;
    ivra::Hsla fg_disabled;
    ivra::Hsla accent;
    ivra::Hsla accent_hover;
    ivra::Hsla on_accent;
    ivra::Hsla on_media;
    ivra::Hsla focus;
    ivra::Hsla link;
    ivra::Hsla selection;
    ivra::Hsla success;
    ivra::Hsla warning;
    ivra::Hsla danger;
    ivra::Hsla info;
    ivra::Hsla success_subtle;
    ivra::Hsla warning_subtle;
    ivra::Hsla danger_subtle;
    ivra::Hsla info_subtle;
    ivra::Hsla backdrop;
    ivra::Hsla media_backdrop;
    ivra::Hsla shimmer;
    ivra::Hsla glass;
    ivra::Hsla shadow;
    ivra::Hsla tooltip_bg;
    ivra::Hsla tooltip_fg;
    ivra::Hsla paper;
    ivra::Hsla ink;
    Syntax syntax;

    friend bool operator==(Palette const&, Palette const&) = default;

    // Stops the program on a name that is not one of the 36 interface colours.
    ivra::Hsla color(std::string_view name) const;
    static Palette lerp(Palette const& from, Palette const& to, float t);
    // Blends in RGB, so the hue never travels round the circle; t at or past an end gives that end
    // bit for bit.
    static ivra::Hsla mix(ivra::Hsla from, ivra::Hsla to, float t);

    // The slots in their fixed order, 0 to 72.
    std::array<ivra::Hsla, 73> slots() const;
};

// A crossfade's blend between two palettes, their colours turned into RGB once: each of the many
// steps of one crossfade then only blends and converts back. `at(t)` equals
// `Palette::lerp(from, to, t)` bit for bit.
class PaletteBlend {
public:
    PaletteBlend(Palette const& from, Palette const& to);

    Palette at(float t) const;

private:
    Palette m_from;
    Palette m_to;
    std::array<ivra::Rgba, 73> m_from_rgb;
    std::array<ivra::Rgba, 73> m_to_rgb;
};

// A stored colour, 0xRRGGBB, as the palette holds it.
ivra::Hsla from_rgb(std::uint32_t hex);
// A stored colour with alpha, 0xRRGGBBAA.
ivra::Hsla from_rgba(std::uint32_t hex);

void set_terminal_colors(Palette& palette, std::array<std::uint32_t, 16> const& colors);
void set_categorical_colors(Palette& palette, std::array<std::uint32_t, 8> const& colors);

namespace palette {

Palette light(bool high_contrast);
Palette dark(bool high_contrast);
// The categorical colours that replace the default eight when the theme asks for alternatives.
std::array<std::uint32_t, 8> const& alternative_categorical(bool dark);

}

}
