/*
 * Converts colours between hue, saturation and lightness and red, green and blue, fades them, and
 * lays one over another. Mixing happens in RGB: blend sends both colours through to_rgba, averages
 * the channels and returns through rgb_to_hsl, which leaves alpha for its caller to set. Fading a
 * Background reuses the fade of a single colour.
 */
#include "framework/value/color.h"

#include <algorithm>
#include <cmath>

#include "base/cast.h"

namespace ivra {

Hsla Hsla::opacity(float factor) const
{
    return { h, s, l, a * std::min(std::max(factor, 0.0f), 1.0f) };
}

Hsla Hsla::with_alpha(float alpha) const
{
    return { h, s, l, std::clamp(alpha, 0.0f, 1.0f) };
}

Rgba Hsla::to_rgba() const
{
    // c is the spread between the largest and smallest channel, x the middle one, and m is added
    // to all three to reach the lightness. For h 0.25, s 1, l 0.5: c is 1, h6 is 1.5, x is 0.5 and
    // m is 0, so case 1 gives (0.5, 1, 0).
    float c = (1 - std::fabs(2 * l - 1)) * s;
    float h6 = h * 6;
    float x = c * (1 - std::fabs(std::fmod(h6, 2.0f) - 1));
    float m = l - c / 2;
    float r = 0, g = 0, b = 0;
    switch (base::saturating_cast<std::int32_t>(std::floor(h6))) {
    case 0:
    // A hue of exactly 1 gives 6 here and is red, as hue 0 is.
    case 6: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: r = c, g = 0, b = x; break;
    }
    auto unit = [m](float v) { return std::clamp(v + m, 0.0f, 1.0f); };
    return { unit(r), unit(g), unit(b), a };
}

Hsla rgb_to_hsl(float r, float g, float b)
{
    float max = std::max({ r, g, b });
    float min = std::min({ r, g, b });
    float d = max - min;
    float l = (max + min) / 2;
    float s = 0;
    // Black and white would divide by zero, so their saturation stays 0.
    if (l != 0 && l != 1)
        s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h = 0;
    if (d != 0) {
        if (r == max) {
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0)
                h += 6;
            h /= 6;
        } else if (g == max) {
            h = ((b - r) / d + 2) / 6;
        } else {
            h = ((r - g) / d + 4) / 6;
        }
    }
    return { h, s, l, 0 };
}

Hsla Hsla::blend(Hsla base, Hsla top)
{
    float a = top.a;
    if (a >= 1)
        return top;
    // Written as a negation so that a NaN alpha also returns base.
    if (!(a > 0))
        return base;
    Rgba under = base.to_rgba();
    Rgba over = top.to_rgba();
    auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    Hsla mixed = rgb_to_hsl(mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b));
    mixed.a = base.a;
    return mixed;
}

Rgba rgb(std::uint32_t hex)
{
    return rgba((hex << 8) | 0xFF);
}

Rgba rgba(std::uint32_t hex)
{
    auto byte = [hex](int shift) { return static_cast<float>((hex >> shift) & 0xFF) / 255.0f; };
    return { byte(24), byte(16), byte(8), byte(0) };
}

bool Background::is_transparent() const
{
    // A gradient is judged by both stops, since its solid colour plays no part.
    if (tag == BackgroundTag::LinearGradient)
        return colors[0].color.a == 0 && colors[1].color.a == 0;
    return solid.a == 0;
}

Background Background::opacity(float factor) const
{
    Background faded = *this;
    faded.solid = solid.opacity(factor);
    faded.colors[0].color = colors[0].color.opacity(factor);
    faded.colors[1].color = colors[1].color.opacity(factor);
    return faded;
}

std::ostream& operator<<(std::ostream& out, Hsla const& c)
{
    return out << "hsla(" << c.h << ", " << c.s << ", " << c.l << ", " << c.a << ")";
}

std::ostream& operator<<(std::ostream& out, Rgba const& c)
{
    return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

}
