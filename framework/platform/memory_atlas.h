#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "framework/platform/atlas.h"

namespace ivra {

// An atlas that keeps tiles as records and makes no textures: for windows that never reach a GPU.
class MemoryAtlas final : public PlatformAtlas {
public:
    base::Result<std::optional<AtlasTile>> get_or_insert(AtlasKey const& key, AtlasBuild const& build) override;
    void remove(AtlasKey const& key) override;
    std::size_t tile_count() const;

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_counter = 0;
    std::unordered_map<AtlasKey, AtlasTile, AtlasKeyHash> m_tiles;
};

}
