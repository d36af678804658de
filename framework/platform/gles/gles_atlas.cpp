#include "framework/platform/gles/gles_atlas.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"

namespace ivra::platform::gles {

namespace {

// One texel of empty space around each tile keeps linear sampling from bleeding into neighbours.
constexpr std::int32_t GAP = 1;
// Enough for every tile a frame adds; a renderer further behind uploads the whole texture.
constexpr std::size_t KEPT_CHANGES = 64;

}

base::Result<std::optional<AtlasTile>> GlesAtlas::get_or_insert(AtlasKey const& key, AtlasBuild const& build)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_tiles.find(key); found != m_tiles.end())
            return found->second;
    }
    // Rasterising can be slow; it runs outside the lock, and a racing insert of the same key wins.
    auto raster = TRY(build());
    if (!raster)
        return std::optional<AtlasTile> {};
    auto kind = atlas_texture_kind(key);
    std::uint32_t bpp = kind == AtlasTextureKind::Monochrome ? 1 : 4;
    auto width = std::max(raster->size.width, 0);
    auto height = std::max(raster->size.height, 0);
    if (raster->pixels().size() < std::size_t(width) * std::size_t(height) * bpp)
        return base::Error::invalid_data("a raster has fewer bytes than its size needs");

    std::lock_guard lock(m_mutex);
    if (auto found = m_tiles.find(key); found != m_tiles.end())
        return found->second;
    auto tile = allocate(kind, { width, height }, bool(raster->shared));
    auto& texture = m_textures[tile.texture_id.index];
    if (texture.own) {
        // A picture's megabytes are not copied once more on their way to the renderers: a
        // decoded picture's own pixels are shared, a raster made for the atlas is taken over.
        texture.shares = bool(raster->shared);
        if (raster->shared) {
            texture.taken = std::move(raster->shared);
        } else {
            auto taken = std::make_shared<std::vector<std::uint8_t> const>(std::move(raster->bytes));
            texture.taken = base::HeldBytes { std::shared_ptr<std::uint8_t const>(taken, taken->data()), taken->size() };
        }
    } else {
        auto source = raster->pixels();
        for (std::int32_t row = 0; row < height; ++row) {
            auto* target = texture.pixels.data() + (std::size_t(tile.bounds.y + row) * std::size_t(texture.size.width) + std::size_t(tile.bounds.x)) * bpp;
            std::memcpy(target, source.data() + std::size_t(row) * std::size_t(width) * bpp, std::size_t(width) * bpp);
        }
    }
    changed(texture, tile.bounds);
    ++texture.live_tiles;
    m_tiles.emplace(key, tile);
    return tile;
}

void GlesAtlas::changed(Texture& texture, AtlasBounds area)
{
    ++texture.generation;
    texture.changes.emplace_back(texture.generation, area);
    if (texture.changes.size() > KEPT_CHANGES)
        texture.changes.erase(texture.changes.begin());
}

std::optional<AtlasBounds> GlesAtlas::changed_since(Texture const& texture, std::uint64_t generation)
{
    if (generation >= texture.generation)
        return std::nullopt;
    AtlasBounds whole { 0, 0, texture.size.width, texture.size.height };
    if (texture.changes.empty() || texture.changes.front().first > generation + 1)
        return whole;
    std::int32_t left = texture.size.width, top = texture.size.height, right = 0, bottom = 0;
    for (auto const& [made, area] : texture.changes) {
        if (made <= generation)
            continue;
        left = std::min(left, area.x);
        top = std::min(top, area.y);
        right = std::max(right, area.x + area.width);
        bottom = std::max(bottom, area.y + area.height);
    }
    if (right <= left || bottom <= top)
        return std::nullopt;
    return AtlasBounds { left, top, right - left, bottom - top };
}

AtlasTile GlesAtlas::allocate(AtlasTextureKind kind, DeviceSize size, bool shared)
{
    // A tile as wide or as tall as a shared texture gets one of its own size, and so does a shared
    // raster of some size, which it then keeps without a copy (a document's tiles: the copy in a
    // shared texture would be a second one of each, beside the renderer's): one that held a tile
    // of that size before (the renderers keep its storage), else any that holds none, else a new one.
    bool large = size.width >= TEXTURE_SIZE || size.height >= TEXTURE_SIZE;
    if (large || (shared && size.width >= OWN_SHARED_SIDE && size.height >= OWN_SHARED_SIDE)) {
        auto free_own = [&](Texture const& texture) { return texture.own && texture.live_tiles == 0 && texture.id.kind == std::uint32_t(kind); };
        auto found = std::find_if(m_textures.begin(), m_textures.end(), [&](Texture const& texture) { return free_own(texture) && texture.size == size; });
        if (found == m_textures.end())
            found = std::find_if(m_textures.begin(), m_textures.end(), free_own);
        if (found == m_textures.end()) {
            Texture texture;
            texture.id = { std::uint32_t(m_textures.size()), std::uint32_t(kind) };
            texture.bytes_per_pixel = kind == AtlasTextureKind::Monochrome ? 1 : 4;
            texture.own = true;
            m_textures.push_back(std::move(texture));
            found = m_textures.end() - 1;
        }
        found->size = size;
        AtlasTile tile;
        tile.texture_id = found->id;
        tile.tile_id = m_next_tile_id++;
        tile.bounds = { 0, 0, size.width, size.height };
        return tile;
    }
    // A shared texture is TEXTURE_SIZE wide and grows to TEXTURE_SIZE tall as its shelves fill: a
    // window's first screen uses a few rows of one, which the renderers then hold at that height.
    auto fits = [&](Texture const& texture) {
        if (texture.own || texture.id.kind != std::uint32_t(kind))
            return false;
        if (texture.cursor_x + size.width <= texture.size.width && texture.shelf_y + size.height <= TEXTURE_SIZE)
            return true;
        return texture.shelf_y + texture.shelf_height + GAP + size.height <= TEXTURE_SIZE && size.width <= texture.size.width;
    };
    auto found = std::find_if(m_textures.begin(), m_textures.end(), fits);
    if (found == m_textures.end()) {
        Texture texture;
        texture.id = { std::uint32_t(m_textures.size()), std::uint32_t(kind) };
        texture.bytes_per_pixel = kind == AtlasTextureKind::Monochrome ? 1 : 4;
        texture.size = { TEXTURE_SIZE, 0 };
        m_textures.push_back(std::move(texture));
        found = m_textures.end() - 1;
    }
    auto& texture = *found;
    if (texture.cursor_x + size.width > texture.size.width || texture.shelf_y + size.height > TEXTURE_SIZE) {
        texture.shelf_y += texture.shelf_height + GAP;
        texture.shelf_height = 0;
        texture.cursor_x = 0;
    }
    AtlasTile tile;
    tile.texture_id = texture.id;
    tile.tile_id = m_next_tile_id++;
    tile.bounds = { texture.cursor_x, texture.shelf_y, size.width, size.height };
    texture.cursor_x += size.width + GAP;
    texture.shelf_height = std::max(texture.shelf_height, size.height);
    grow(texture, tile.bounds.y + tile.bounds.height);
    return tile;
}

void GlesAtlas::grow(Texture& texture, std::int32_t rows)
{
    if (rows <= texture.size.height)
        return;
    auto height = std::max(texture.size.height, FIRST_ROWS);
    while (height < rows)
        height *= 2;
    // Rows are whole widths one after the other, so the new ones come after the old unmoved; a
    // renderer sees the new size and sends the texture again whole.
    texture.size.height = std::min(height, TEXTURE_SIZE);
    texture.pixels.resize(std::size_t(texture.size.width) * std::size_t(texture.size.height) * texture.bytes_per_pixel, 0);
    changed(texture, { 0, 0, texture.size.width, texture.size.height });
}

void GlesAtlas::remove(AtlasKey const& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_tiles.find(key);
    if (found == m_tiles.end())
        return;
    auto& texture = m_textures[found->second.texture_id.index];
    m_tiles.erase(found);
    // Space is reclaimed a whole texture at a time, once nothing in it is used any more.
    if (--texture.live_tiles == 0 && texture.own) {
        // Nothing draws from it any more; the renderers keep what they uploaded until a tile takes
        // its place.
        texture.taken = {};
        texture.shares = false;
        return;
    }
    if (texture.live_tiles == 0) {
        // Empty, it starts again at its first rows, and the renderers send it again at that size.
        texture.shelf_y = texture.shelf_height = texture.cursor_x = 0;
        texture.size.height = 0;
        std::vector<std::uint8_t>().swap(texture.pixels);
        grow(texture, 1);
    }
}

bool GlesAtlas::shares_pixels(AtlasKey const& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tiles.find(key);
    return found != m_tiles.end() && m_textures[found->second.texture_id.index].shares;
}

std::size_t GlesAtlas::tile_count() const
{
    std::lock_guard lock(m_mutex);
    return m_tiles.size();
}

}
