#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipc/payload.h"
#include "lok/worker/dispatch.h"

// Requests that read or set a document's geometry and view, the office-level author option, the
// states read with its context menus, and the document calls through which input and painting
// reach the engine.
namespace ulvo_lok::worker::requests {

base::Result<Reply> serve_doc_size(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_macro_probe(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_part_page_rectangles(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_parts(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_set_part(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_set_client_area(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_text_selection(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_set_author(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_complete_function(Worker& worker, ulvo_ipc::PayloadReader& payload);
// The commands whose states go with the document's context menus.
base::Result<Reply> serve_menu_states(Worker& worker, ulvo_ipc::PayloadReader& payload);

// The document calls of the input and painting requests: each one under the docs lock, with the
// document's view made current.
struct MouseEvent {
    std::int32_t type;
    std::int32_t x;
    std::int32_t y;
    std::int32_t count;
    std::int32_t buttons;
    std::int32_t modifier;
};
base::Result<void> doc_mouse(Worker& worker, std::uint64_t id, MouseEvent event);
// Press, then release.
base::Result<void> doc_key(Worker& worker, std::uint64_t id, std::int32_t character, std::int32_t key_code);
base::Result<void> doc_text_input(Worker& worker, std::uint64_t id, std::int32_t type, std::string_view text);
base::Result<void> doc_graphic_selection(Worker& worker, std::uint64_t id, std::int32_t type, std::int32_t x, std::int32_t y);
struct TileArea {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};
// Where a tile's pw x ph x 4 bytes go: asked for once the document is found, so a refused
// request allocates nothing. The caller decides where they live, in a reply or in memory shared
// with the client; they are zeroed before the engine paints.
using Canvas = std::function<std::span<std::uint8_t>()>;
base::Result<void> doc_paint_tile(Worker& worker, std::uint64_t id, std::int32_t pixel_width, std::int32_t pixel_height, TileArea area,
    Canvas const& canvas);
base::Result<std::vector<std::uint8_t>> doc_paint_part(Worker& worker, std::uint64_t id, std::int32_t part, bool mode, std::int32_t pixel_width,
    std::int32_t pixel_height);
// Moves the current part by `step`, clamped to the parts there are; gives the part reached.
base::Result<std::uint64_t> doc_step_part(Worker& worker, std::uint64_t id, std::int64_t step);
// The part a step lands on.
std::int64_t step_target(std::int64_t current, std::int64_t count, std::int64_t step);

// The text of a failed integer conversion.
base::Error out_of_range();

}
