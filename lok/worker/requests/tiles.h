#pragma once

#include <cstdint>
#include <optional>

#include "ipc/shared_buffer.h"
#include "lok/worker/dispatch.h"

// Tiles and whole parts painted by the engine into pixel buffers, blue-green-red-alpha.
namespace ulvo_lok::worker::requests {

// The pixel data of one reply stays below this many bytes, so count and pixels fit one frame.
inline constexpr std::uint64_t PIXEL_BYTES_LIMIT = 0x3FFFFF1;

base::Result<Reply> serve_paint_tile(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_paint_part(Worker& worker, ulvo_ipc::PayloadReader& payload);
// A tile as `serve_paint_tile` paints it, but into the memory shared with the client; the reply
// holds only the count.
base::Result<Reply> serve_paint_shared_tile(Worker& worker, ulvo_ipc::PayloadReader& payload);

// Takes over the shared tile memory whose descriptor the client named in the environment; without
// one, or with one that cannot be used (a warning), shared tiles are refused and piped ones serve.
// Runs before the engine starts anything, so the descriptor is close-on-exec before any child
// exists.
void adopt_shared_tiles(Worker& worker);

// The byte size of a pw x ph canvas when it is allowed, none otherwise.
std::optional<std::uint64_t> pixel_bytes(std::uint64_t pixel_width, std::uint64_t pixel_height);

}
