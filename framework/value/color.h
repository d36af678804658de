#pragma once

#include <cstdint>
#include <ostream>

namespace ivra {

// Red, green, blue and alpha, each 0 to 1.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    friend constexpr bool operator==(Rgba const&, Rgba const&) = default;
};

// Hue as a fraction of a turn; saturation, lightness and alpha 0 to 1. Every style colour is one.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;
    friend constexpr bool operator==(Hsla const&, Hsla const&) = default;

    // Alpha times the factor, the factor held to 0..1.
    Hsla opacity(float factor) const;
    // The same colour with the alpha replaced, held to 0..1.
    Hsla with_alpha(float alpha) const;
    Rgba to_rgba() const;
    // Top laid over base: channels mix by top's alpha in RGB, and the result keeps base's alpha.
    static Hsla blend(Hsla base, Hsla top);

    static constexpr Hsla black() { return { 0, 0, 0, 1 }; }
    static constexpr Hsla white() { return { 0, 0, 1, 1 }; }
    static constexpr Hsla transparent_black() { return { 0, 0, 0, 0 }; }
};

constexpr Hsla hsla(float h, float s, float l, float a) { return { h, s, l, a }; }

// Hue, saturation and lightness of the colour's red, green and blue; alpha 0.
Hsla rgb_to_hsl(float r, float g, float b);

// 0xRRGGBB, alpha 1.
Rgba rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Rgba rgba(std::uint32_t hex);

struct LinearColorStop {
    Hsla color;
    float percentage = 0;
    friend constexpr bool operator==(LinearColorStop const&, LinearColorStop const&) = default;
};

enum class BackgroundTag : std::uint32_t { Solid = 0,
    LinearGradient = 1,
    PatternSlash = 2,
    Checkerboard = 3 };
enum class ColorSpace : std::uint32_t { Srgb = 0,
    Oklab = 1 };

// The fill of a box. Its layout is handed to the renderer unchanged.
struct Background {
    BackgroundTag tag = BackgroundTag::Solid;
    ColorSpace color_space = ColorSpace::Srgb;
    Hsla solid;
    // The gradient angle in degrees, or the packed stripe size of the slash pattern.
    float gradient_angle_or_pattern_height = 0;
    LinearColorStop colors[2] {};
    std::uint32_t pad = 0;

    friend bool operator==(Background const&, Background const&) = default;

    static Background solid_color(Hsla color) { return Background { .solid = color }; }
    static Background linear_gradient(float angle, LinearColorStop from, LinearColorStop to)
    {
        Background b;
        b.tag = BackgroundTag::LinearGradient;
        b.gradient_angle_or_pattern_height = angle;
        b.colors[0] = from;
        b.colors[1] = to;
        return b;
    }

    bool is_transparent() const;
    // A copy whose solid and stop alphas are multiplied by the factor, held to 0..1.
    Background opacity(float factor) const;
};

static_assert(sizeof(Hsla) == 16 && sizeof(LinearColorStop) == 20);
static_assert(sizeof(Background) == 72);
static_assert(offsetof(Background, solid) == 8 && offsetof(Background, gradient_angle_or_pattern_height) == 24);
static_assert(offsetof(Background, colors) == 28 && offsetof(Background, pad) == 68);

std::ostream& operator<<(std::ostream& out, Hsla const& c);
std::ostream& operator<<(std::ostream& out, Rgba const& c);

}
