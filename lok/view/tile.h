#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

namespace ulvo_lok::view {

// Every tile is this square of the current part, at any zoom.
inline constexpr std::int32_t TILE_TWIPS = 3840;
// The largest tile side asked of the engine. Beyond it a tile outgrows the worker's frame cap at
// high zoom on a scaled screen, every request fails and the document stays blank; the renderer
// scales the capped tile up instead.
inline constexpr std::uint32_t MAX_TILE_SIDE = 2048;

struct TileKey {
    std::int32_t column { 0 };
    std::int32_t row { 0 };

    bool operator==(TileKey const&) const = default;
};

struct TileKeyHash {
    std::size_t operator()(TileKey key) const
    {
        return std::hash<std::uint64_t> {}((std::uint64_t(std::uint32_t(key.column)) << 32) | std::uint32_t(key.row));
    }
};

// The side in device pixels of a tile at this zoom and window scale: at least 1, at most
// MAX_TILE_SIDE, halves away from zero.
std::uint32_t tile_side(float zoom, float scale);
// Device pixels per twip on the painted tiles.
double pixels_per_twip(float zoom, float scale);

}

template<>
struct fmt::formatter<ulvo_lok::view::TileKey> : fmt::formatter<std::string_view> {
    auto format(ulvo_lok::view::TileKey key, format_context& ctx) const { return fmt::format_to(ctx.out(), "({}, {})", key.column, key.row); }
};
