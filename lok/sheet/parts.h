#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipc/payload.h"

namespace ulvo_lok::sheet {

// One page of a document in twips, as the engine lists them.
struct PageRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;

    bool operator==(PageRect const&) const = default;
};

// One entry of a document's parts list; for a spreadsheet, a sheet.
struct PartInfo {
    std::string name;
    bool visible;

    bool operator==(PartInfo const&) const = default;
};

// "x, y, w, h; x, y, w, h; ..." as the engine lists page rectangles.
base::Result<std::vector<PageRect>> parse_page_rects(std::string_view text);

// Reads one entry of a parts reply: the name, then the engine's info JSON with its "visible" flag.
base::Result<PartInfo> parse_part_info(ulvo_ipc::PayloadReader& reader);

}
