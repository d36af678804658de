#pragma once

#include <cstdint>

#include "lok/worker/dispatch.h"

// Tiles and whole parts painted by the engine into pixel buffers, blue-green-red-alpha.
namespace ulvo_lok::worker {

// The pixel data of one reply stays below this many bytes, so count and pixels fit one frame.
inline constexpr std::uint64_t PIXEL_BYTES_LIMIT = 0x3FFFFF1;

base::Result<Reply> serve_paint_tile(ffi::Office& office, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_paint_part(ffi::Office& office, ulvo_ipc::PayloadReader& payload);

// The byte size of a pw x ph canvas when it is allowed, none otherwise.
std::optional<std::uint64_t> pixel_bytes(std::uint64_t pixel_width, std::uint64_t pixel_height);

}
