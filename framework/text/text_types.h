#pragma once

#include <bit>
#include <cstdint>
#include <functional>

#include "framework/value/geometry.h"

namespace ivra {

// One loaded face (with its features), as the platform text system issues it.
struct FontId {
    std::uint64_t value { 0 };
    friend constexpr bool operator==(FontId, FontId) = default;
};

// A glyph index within a face.
struct GlyphId {
    std::uint32_t value { 0 };
    friend constexpr bool operator==(GlyphId, GlyphId) = default;
};

// What the framework reads of a face's metrics: its units per em and its bounding box, in font
// units (origin x, origin y, width, height).
struct FontMetrics {
    std::uint32_t units_per_em { 1000 };
    float ascent { 0 };
    float descent { 0 };
    Bounds<float> bounding_box {};
};

// The key of one rasterised glyph.
struct RenderGlyphParams {
    FontId font_id {};
    GlyphId glyph_id {};
    Pixels font_size {};
    // Horizontal and vertical offset steps: a glyph sits at quarter device pixels horizontally.
    Point<std::uint8_t> subpixel_variant {};
    float scale_factor { 1 };
    bool is_emoji { false };
    bool subpixel_rendering { false };
    std::uint8_t dilation { 0 };

    friend bool operator==(RenderGlyphParams const& a, RenderGlyphParams const& b)
    {
        return a.font_id == b.font_id && a.glyph_id == b.glyph_id && a.font_size.value == b.font_size.value
            && a.subpixel_variant == b.subpixel_variant && a.scale_factor == b.scale_factor && a.is_emoji == b.is_emoji
            && a.subpixel_rendering == b.subpixel_rendering && a.dilation == b.dilation;
    }
};

// How many horizontal subpixel positions a glyph may take.
inline constexpr std::uint8_t SUBPIXEL_VARIANTS_X = 4;

namespace detail {
inline std::size_t hash_combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
// Equal floats hash alike: 0.0 and -0.0 compare equal, so both hash as 0.
inline std::size_t hash_float(float value)
{
    return value == 0 ? 0 : std::bit_cast<std::uint32_t>(value);
}
}

}

template<>
struct std::hash<ivra::FontId> {
    std::size_t operator()(ivra::FontId id) const noexcept { return std::hash<std::uint64_t> {}(id.value); }
};

template<>
struct std::hash<ivra::RenderGlyphParams> {
    std::size_t operator()(ivra::RenderGlyphParams const& p) const noexcept
    {
        using namespace ivra::detail;
        std::size_t h = std::hash<std::uint64_t> {}(p.font_id.value);
        h = hash_combine(h, p.glyph_id.value);
        h = hash_combine(h, hash_float(p.font_size.value));
        h = hash_combine(h, (std::size_t(p.subpixel_variant.x) << 8) | p.subpixel_variant.y);
        h = hash_combine(h, hash_float(p.scale_factor));
        h = hash_combine(h, (std::size_t(p.is_emoji) << 9) | (std::size_t(p.subpixel_rendering) << 8) | p.dilation);
        return h;
    }
};
