/*
 * Sorts atlas keys by the kind of texture their pixels need and hashes them for lookup tables.
 * Both functions branch on the variant's alternative, and the last branch takes what the earlier
 * tests left.
 */
#include "framework/platform/atlas.h"

namespace ivra {

AtlasTextureKind atlas_texture_kind(AtlasKey const& key)
{
    if (auto const* glyph = std::get_if<RenderGlyphParams>(&key)) {
        // Tested first, so an emoji is Polychrome whatever its subpixel flag says.
        if (glyph->is_emoji)
            return AtlasTextureKind::Polychrome;
        return glyph->subpixel_rendering ? AtlasTextureKind::Subpixel : AtlasTextureKind::Monochrome;
    }
    if (std::holds_alternative<ImageFrameKey>(key))
        return AtlasTextureKind::Polychrome;
    return AtlasTextureKind::Monochrome;
}

namespace {

std::size_t mix(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}

std::size_t AtlasKeyHash::operator()(AtlasKey const& key) const
{
    std::size_t seed = key.index();
    if (auto const* glyph = std::get_if<RenderGlyphParams>(&key)) {
        seed = mix(seed, std::hash<RenderGlyphParams> {}(*glyph));
    } else if (auto const* svg = std::get_if<VectorImageKey>(&key)) {
        seed = mix(seed, std::hash<std::string> {}(svg->path));
        // Width fills the low 32 bits and height the high 32; the unsigned casts keep a negative
        // width from spreading into the height.
        seed = mix(seed, std::uint32_t(svg->width) | std::uint64_t(std::uint32_t(svg->height)) << 32);
    } else {
        auto const& image = std::get<ImageFrameKey>(key);
        seed = mix(seed, image.image_id);
        seed = mix(seed, image.frame_index);
    }
    return seed;
}

}
