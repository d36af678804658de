#include "framework/value/color.h"

#include <algorithm>
#include <cmath>

#include "base/cast.h"

namespace ivra {

Hsla Hsla::opacity(float factor) const
{
    return { h, s, l, a * std::min(std::max(factor, 0.0f), 1.0f) };
}

Rgba Hsla::to_rgba() const
{
    float c = (1 - std::fabs(2 * l - 1)) * s;
    float h6 = h * 6;
    float x = c * (1 - std::fabs(std::fmod(h6, 2.0f) - 1));
    float m = l - c / 2;
    float r = 0, g = 0, b = 0;
    switch (base::saturating_cast<std::int32_t>(std::floor(h6))) {
    case 0:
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
    if (tag == BackgroundTag::LinearGradient)
        return colors[0].color.a == 0 && colors[1].color.a == 0;
    return solid.a == 0;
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
