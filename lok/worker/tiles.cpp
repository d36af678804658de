/*
 * Answers two paint requests: each reads its 64-bit fields in order, checks them, and has the
 * engine paint into a buffer that becomes the reply. Both size checks go through pixel_bytes. Only
 * a tile's reply carries an invalidation count before its pixels.
 */
#include "lok/worker/tiles.h"

#include <limits>

#include "lok/worker/events.h"
#include "lok/worker/view_requests.h"

namespace ulvo_lok::worker {

namespace {

using base::Error;
using base::Result;

constexpr std::uint64_t I32_MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

}

std::optional<std::uint64_t> pixel_bytes(std::uint64_t pixel_width, std::uint64_t pixel_height)
{
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(pixel_width, pixel_height, &pixels) || __builtin_mul_overflow(pixels, std::uint64_t { 4 }, &bytes))
        return std::nullopt;
    // The limit itself is refused: 4096 x 4096 gives 67108864 bytes and fails, 4096 x 4095 gives
    // 67092480 and passes.
    if (bytes >= PIXEL_BYTES_LIMIT)
        return std::nullopt;
    return bytes;
}

Result<Reply> serve_paint_tile(ffi::Office&, ulvo_ipc::PayloadReader& payload)
{
    std::uint64_t fields[7];
    for (auto& field : fields)
        field = TRY(payload.u64());
    auto [id, x, y, width, height, pixel_width, pixel_height] = fields;

    bool sizes_fit = width >= 1 && width <= I32_MAX && height >= 1 && height <= I32_MAX;
    // pixel_bytes accepts a zero side as 0 bytes, so zero is refused here. With both sides at
    // least 1, its limit keeps each below 2^24, so the casts to 32 bits lose nothing.
    bool pixels_positive = static_cast<std::int64_t>(pixel_width) > 0 && static_cast<std::int64_t>(pixel_height) > 0;
    if (!sizes_fit || !pixels_positive || !pixel_bytes(pixel_width, pixel_height))
        return std::unexpected(Error::invalid_input("bad tile geometry"));

    // Read before the paint, so a change counted while painting is not included in this reply's
    // number.
    auto count = events::invalidation_count(id);
    // The count goes in front of the pixels, in the room the paint leaves for it.
    auto reply = TRY(doc_paint_tile(id, static_cast<std::int32_t>(pixel_width), static_cast<std::int32_t>(pixel_height),
        TileArea { ulvo_ipc::to_i32(x), ulvo_ipc::to_i32(y), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height) }, 8));
    // Lowest byte first: 258 goes out as 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        reply[i] = static_cast<std::uint8_t>(count >> (8 * i));
    return Reply { std::move(reply) };
}

Result<Reply> serve_paint_part(ffi::Office&, ulvo_ipc::PayloadReader& payload)
{
    std::uint64_t fields[5];
    for (auto& field : fields)
        field = TRY(payload.u64());
    auto [id, part, mode, pixel_width, pixel_height] = fields;

    if (pixel_width == 0 || pixel_height == 0 || !pixel_bytes(pixel_width, pixel_height))
        return std::unexpected(Error::invalid_input("bad part geometry"));
    // The field is unsigned, so a negative part sent as 64 bits arrives huge and is refused too.
    if (part > I32_MAX)
        return std::unexpected(Error::invalid_input("bad part"));
    auto pixels = TRY(doc_paint_part(id, static_cast<std::int32_t>(part), mode != 0, static_cast<std::int32_t>(pixel_width),
        static_cast<std::int32_t>(pixel_height)));
    return Reply { std::move(pixels) };
}

}
