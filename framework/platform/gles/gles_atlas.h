#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "framework/platform/atlas.h"

namespace ivra::platform::gles {

// The sprite atlas of the GLES renderer. Tiles are packed on shelves into textures of one kind;
// pixels are kept in memory and each renderer uploads what changed into its own GL textures before
// it draws, so the atlas serves any number of contexts and is filled without one being current.
class GlesAtlas final : public PlatformAtlas {
public:
    static constexpr std::int32_t TEXTURE_SIZE = 1024;
    // A shared raster at least this wide and tall gets a texture of its own; a smaller one is
    // copied into a shared texture, where it costs no draw of its own.
    static constexpr std::int32_t OWN_SHARED_SIDE = 64;
    // The height a shared texture starts at; it doubles as its shelves need.
    static constexpr std::int32_t FIRST_ROWS = 128;

    struct Texture {
        AtlasTextureId id;
        DeviceSize size;
        std::uint32_t bytes_per_pixel = 1;
        // A shared texture's pixels; a texture of one tile keeps the tile's raster in `taken`.
        std::vector<std::uint8_t> pixels;
        base::HeldBytes taken;
        // `taken` is a picture's own pixels, and holds the picture.
        bool shares = false;
        std::uint64_t generation = 1; // raised whenever the pixels change
        std::int32_t shelf_y = 0;
        std::int32_t shelf_height = 0;
        std::int32_t cursor_x = 0;
        std::uint32_t live_tiles = 0;
        // Holds one tile as large as itself, whose raster became its pixels without a copy; while
        // it holds none it keeps no pixels, and the next tile as large takes its place.
        bool own = false;
        // What the renderers upload: width × height × bytes_per_pixel bytes, none while a texture
        // of one tile holds none.
        std::span<std::uint8_t const> bytes() const
        {
            if (!own)
                return pixels;
            auto const length = std::size_t(size.width) * std::size_t(size.height) * bytes_per_pixel;
            // Shared pixels that their owner let go after all are not read past their end.
            if (!taken || taken.size < length)
                return {};
            return taken.span().first(length);
        }
        // The area each of the latest generations changed, oldest first.
        std::vector<std::pair<std::uint64_t, AtlasBounds>> changes;
    };

    // What changed in `texture` after `generation`: the one area that holds every later change,
    // the whole texture when the changes kept no longer reach back that far, none when nothing did.
    // A renderer that uploaded that generation sends only this.
    static std::optional<AtlasBounds> changed_since(Texture const& texture, std::uint64_t generation);

    base::Result<std::optional<AtlasTile>> get_or_insert(AtlasKey const& key, AtlasBuild const& build) override;
    void remove(AtlasKey const& key) override;
    bool shares_pixels(AtlasKey const& key) const override;

    // Calls visit(texture) for every texture, under the atlas lock.
    template<typename Visit>
    void for_each_texture(Visit&& visit) const
    {
        std::lock_guard lock(m_mutex);
        for (auto const& texture : m_textures)
            visit(texture);
    }

    std::size_t tile_count() const;

private:
    AtlasTile allocate(AtlasTextureKind kind, DeviceSize size, bool shared);
    // Makes `texture` at least `rows` tall (up to TEXTURE_SIZE), the new rows clear.
    static void grow(Texture& texture, std::int32_t rows);
    // Raises the generation for a change of `area`.
    static void changed(Texture& texture, AtlasBounds area);

    mutable std::mutex m_mutex;
    std::vector<Texture> m_textures;
    std::unordered_map<AtlasKey, AtlasTile, AtlasKeyHash> m_tiles;
    std::uint32_t m_next_tile_id = 1;
};

}
