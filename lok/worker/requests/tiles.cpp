/*
 * Serves paint requests by checking their geometry and then having the document calls draw through
 * the engine. A tile goes either into the reply, behind an eight-byte invalidation count, or into
 * memory shared with the client, with just the count sent back. The shared path needs
 * adopt_shared_tiles to have succeeded first; without it the request is answered with an error.
 * Whole parts come back as bare pixels.
 */
#include "lok/worker/requests/tiles.h"

#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string>

#include "base/log.h"
#include "lok/protocol/frame_kind.h"
#include "lok/worker/requests/view_requests.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

using base::Error;
using base::Result;

constexpr std::uint64_t I32_MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

struct TileRequest {
    std::uint64_t id;
    std::int32_t pixel_width;
    std::int32_t pixel_height;
    TileArea area;
    std::size_t bytes;
};

Result<TileRequest> read_tile_request(ulvo_ipc::PayloadReader& payload)
{
    std::uint64_t fields[7];
    // Seven u64 values in a fixed order: id, area position, area size, canvas size. A payload that
    // ends early fails here.
    for (auto& field : fields)
        field = TRY(payload.u64());
    auto [id, x, y, width, height, pixel_width, pixel_height] = fields;

    bool sizes_fit = width >= 1 && width <= I32_MAX && height >= 1 && height <= I32_MAX;
    // Read as signed, zero and anything from 2^63 up are refused. The byte limit then keeps each
    // side at 16777212 pixels or less, so the int32 casts below are exact.
    bool pixels_positive = static_cast<std::int64_t>(pixel_width) > 0 && static_cast<std::int64_t>(pixel_height) > 0;
    auto bytes = pixels_positive ? pixel_bytes(pixel_width, pixel_height) : std::nullopt;
    if (!sizes_fit || !bytes)
        return Error::invalid_input("bad tile geometry");
    return TileRequest { id, static_cast<std::int32_t>(pixel_width), static_cast<std::int32_t>(pixel_height),
        TileArea { ulvo_ipc::to_i32(x), ulvo_ipc::to_i32(y), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height) },
        static_cast<std::size_t>(*bytes) };
}

Result<int> tile_descriptor(char const* text)
{
    std::string_view digits(text);
    int fd = -1;
    auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // The whole text must be one number: "7x" stops at the x and is refused. Descriptors 0 to 2
    // are the standard streams and negative ones are invalid, so both are refused too.
    if (failed != std::errc() || end != digits.data() + digits.size() || fd <= 2)
        return Error::invalid_input(fmt::format("{} is no descriptor", digits));
    // This also fails on a number that is not an open descriptor, so a stale name in the
    // environment ends here as an error.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        return Error::from_errno(errno, fmt::format("descriptor {}", fd));
    return fd;
}

}

std::optional<std::uint64_t> pixel_bytes(std::uint64_t pixel_width, std::uint64_t pixel_height)
{
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    // Both products are checked, since a wrapped result could look small enough to pass the limit.
    if (__builtin_mul_overflow(pixel_width, pixel_height, &pixels) || __builtin_mul_overflow(pixels, std::uint64_t { 4 }, &bytes))
        return std::nullopt;
    // The limit itself is excluded. A 4096 x 4095 canvas needs 67092480 bytes and passes; 4096 x
    // 4096 needs 67108864 and does not.
    if (bytes >= PIXEL_BYTES_LIMIT)
        return std::nullopt;
    return bytes;
}

Result<Reply> serve_paint_tile(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto tile = TRY(read_tile_request(payload));
    // Read before painting: an invalidation counted while the engine draws is then missing from
    // the number sent, so these pixels do not pass for newer than they are.
    auto count = worker.events().invalidation_count(tile.id);
    // The count goes in front of the pixels, so the pixels are painted straight into the reply.
    ulvo_ipc::Payload reply;
    TRY(doc_paint_tile(worker, tile.id, tile.pixel_width, tile.pixel_height, tile.area, [&] {
        reply.resize(8 + tile.bytes);
        return std::span(reply).subspan(8);
    }));
    // Least significant byte first: a count of 258 becomes 2, 1 and six zeros. It is written after
    // painting because the reply has no bytes until the canvas is asked for.
    for (int i = 0; i < 8; ++i)
        reply[i] = static_cast<std::uint8_t>(count >> (8 * i));
    return Reply { std::move(reply) };
}

Result<Reply> serve_paint_shared_tile(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto tile = TRY(read_tile_request(payload));
    // Where in the memory the program wants this tile; its start when it does not say.
    std::uint64_t offset = payload.rest().empty() ? 0 : TRY(payload.u64());
    auto& shared_tiles = worker.shared_tiles();
    if (!shared_tiles)
        return Error::other(protocol::NO_SHARED_TILES);
    auto shared = shared_tiles->bytes();
    // Subtracting after the first test avoids `offset + tile.bytes`, which could wrap for a huge
    // offset and pass.
    if (offset > shared.size() || tile.bytes > shared.size() - offset)
        return Error::invalid_input("the tile is larger than the shared buffer");
    // As with a piped tile, the count is taken before the engine paints.
    auto count = worker.events().invalidation_count(tile.id);
    TRY(doc_paint_tile(worker, tile.id, tile.pixel_width, tile.pixel_height, tile.area, [&] { return shared.subspan(std::size_t(offset), tile.bytes); }));
    return Reply { ulvo_ipc::put_u64({}, count) };
}

void adopt_shared_tiles(Worker& worker)
{
    char const* text = std::getenv(protocol::SHARED_TILES_FD_ENV);
    if (!text)
        return;
    // Copied first, because the pointer from getenv need not outlive the unsetenv below.
    std::string named(text);
    // The engine's own children have no use for it.
    ::unsetenv(protocol::SHARED_TILES_FD_ENV);
    auto buffer = [&]() -> Result<ulvo_ipc::SharedBuffer> {
        auto fd = TRY(tile_descriptor(named.c_str()));
        return ulvo_ipc::SharedBuffer::adopt(fd, protocol::SHARED_TILE_BYTES);
    }();
    if (!buffer) {
        LOG_WARN("ulvo_lok::worker", "lok-worker: no shared tile buffer: {}", buffer.error());
        return;
    }
    buffer->close_fd();
    worker.use_shared_tiles(std::move(*buffer));
}

Result<Reply> serve_paint_part(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    std::uint64_t fields[5];
    for (auto& field : fields)
        field = TRY(payload.u64());
    auto [id, part, mode, pixel_width, pixel_height] = fields;

    // Zero needs its own test: pixel_bytes gives 0 bytes for an empty canvas, which is not a
    // refusal.
    if (pixel_width == 0 || pixel_height == 0 || !pixel_bytes(pixel_width, pixel_height))
        return Error::invalid_input("bad part geometry");
    // This just makes the cast exact; whether the document has such a part is checked in
    // doc_paint_part.
    if (part > I32_MAX)
        return Error::invalid_input("bad part");
    auto pixels = TRY(doc_paint_part(worker, id, static_cast<std::int32_t>(part), mode != 0, static_cast<std::int32_t>(pixel_width),
        static_cast<std::int32_t>(pixel_height)));
    return Reply { std::move(pixels) };
}

}
