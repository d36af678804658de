#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "ipc/payload.h"
#include "lok/protocol/snapshot.h"

// The payload of the worker's event frame (`FrameKind::Event`, id 0). Each block of the layout has its
// reader here, in wire order.
namespace ulvo_lok::protocol {

// Rectangle lists reserve room for at most this many from a count read off the wire.
inline constexpr std::uint64_t RECT_RESERVE_CAP = 1024;

base::Result<DocSnapshot> decode_snapshot(std::span<std::uint8_t const> payload);

// A u64 count, then that many rectangles of four values, each cut to its low 32 bits.
base::Result<std::vector<Rect>> read_rects(ulvo_ipc::PayloadReader& reader);
// A u64 taken as signed that must fit 32 bits.
base::Result<std::int32_t> read_i32_in_range(ulvo_ipc::PayloadReader& reader);
base::Result<std::uint32_t> read_u32_in_range(ulvo_ipc::PayloadReader& reader);
// Four range-checked values; none when the width is negative.
base::Result<std::optional<Rect>> read_cell_rect(ulvo_ipc::PayloadReader& reader);
base::Result<SheetBlock> read_sheet_block(ulvo_ipc::PayloadReader& reader);
base::Result<TableAxis> read_table_axis(ulvo_ipc::PayloadReader& reader);
base::Result<std::optional<TableHandles>> read_table_block(ulvo_ipc::PayloadReader& reader);

}
