/*
 * Hands out tile records by key under one mutex: a known key gets its stored tile back, a new one
 * runs the builder just to learn the size.
 */
#include "framework/platform/memory_atlas.h"

namespace ivra {

base::Result<std::optional<AtlasTile>> MemoryAtlas::get_or_insert(AtlasKey const& key, AtlasBuild const& build)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_tiles.find(key); found != m_tiles.end())
        return found->second;
    auto raster = TRY(build());
    if (!raster)
        return std::optional<AtlasTile> {};
    AtlasTile tile;
    // From a counter of 0 the first tile gets texture 1 and tile 2, the next 3 and 4.
    tile.texture_id = { m_counter + 1, std::uint32_t(atlas_texture_kind(key)) };
    tile.tile_id = m_counter + 2;
    tile.padding = 0;
    tile.bounds = { 0, 0, raster->size.width, raster->size.height };
    m_counter += 2;
    m_tiles.emplace(key, tile);
    return tile;
}

void MemoryAtlas::remove(AtlasKey const& key)
{
    std::lock_guard lock(m_mutex);
    m_tiles.erase(key);
}

std::size_t MemoryAtlas::tile_count() const
{
    std::lock_guard lock(m_mutex);
    return m_tiles.size();
}

}
