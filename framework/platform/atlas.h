#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/held_bytes.h"
#include "framework/platform/geometry.h"
#include "framework/scene/primitives.h"
#include "framework/text/text_types.h"

namespace ivra {

struct VectorImageKey {
    std::string path;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(VectorImageKey const&) const = default;
};

struct ImageFrameKey {
    std::uint64_t image_id = 0;
    std::uint32_t frame_index = 0;
    bool operator==(ImageFrameKey const&) const = default;
};

using AtlasKey = std::variant<RenderGlyphParams, VectorImageKey, ImageFrameKey>;

// Texture kinds; each kind lives in its own textures.
enum class AtlasTextureKind : std::uint32_t {
    Monochrome = 0,
    Polychrome = 1,
    Subpixel = 2,
};

AtlasTextureKind atlas_texture_kind(AtlasKey const& key);

using scene::AtlasBounds;
using scene::AtlasTextureId;
using scene::AtlasTile;

// What a build step hands the atlas: the raster's size and its bytes, one byte of coverage per
// pixel for monochrome keys, four bytes (B, G, R, A, premultiplied) per pixel otherwise.
struct AtlasRaster {
    platform::DeviceSize size;
    std::vector<std::uint8_t> bytes;
    // Bytes that stay unchanged elsewhere, as a decoded picture's, used instead of `bytes` when
    // set: a texture of the tile's own may keep them rather than a copy.
    base::HeldBytes shared {};

    std::span<std::uint8_t const> pixels() const { return shared ? shared.span() : std::span<std::uint8_t const>(bytes); }
};

using AtlasBuild = std::function<base::Result<std::optional<AtlasRaster>>()>;

// Glyphs and images drawn as sprites keep their pixels here. Shared by every window of a renderer.
class PlatformAtlas {
public:
    virtual ~PlatformAtlas() = default;

    // The tile stored for the key; otherwise runs build once and stores its raster. An error of the
    // build step is returned as is; a build step without pixels gives no tile.
    virtual base::Result<std::optional<AtlasTile>> get_or_insert(AtlasKey const& key, AtlasBuild const& build) = 0;
    virtual void remove(AtlasKey const& key) = 0;
    // Whether the tile of the key keeps a reference to the picture whose pixels it shares.
    virtual bool shares_pixels(AtlasKey const&) const { return false; }
};

struct AtlasKeyHash {
    std::size_t operator()(AtlasKey const& key) const;
};

}
