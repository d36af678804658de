#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lok/sheet/axis.h"

// The arithmetic of the grid's rows and columns: which header cells a strip shows, where the
// frozen split lies, what a header click and an edge drag send. No window, no engine.
namespace ulvo_table::grid {

inline constexpr char const* TARGET = "ulvo_table::grid";

// One row or column a strip shows: where its leading edge lies along the strip, in window pixels
// from the document view's origin, and its extent (always positive).
struct HeaderEntry {
    std::uint32_t index { 0 };
    float start { 0 };
    float size { 0 };
    bool operator==(HeaderEntry const&) const = default;
};

// What a strip is laid out from. `position` maps an engine twip offset along the axis to its pixel
// position in the view (the view's mapping, frozen panes and scroll included).
struct StripInput {
    ulvo_lok::sheet::SheetAxis const* axis { nullptr };
    // The frozen split along the axis in twips; 0 when nothing is frozen.
    std::int32_t frozen { 0 };
    // The twip position of the first scrolled row or column.
    std::int32_t first_scrolled { 0 };
    // The view's extent along the axis, in pixels.
    float extent { 0 };
    std::function<float(std::int32_t)> position;
};

// The frozen entries first (always shown), then the scrolled ones from the first scrolled twip
// until the view's end; an entry of no pixel size is left out, and the last may pass the end.
std::vector<HeaderEntry> visible_entries(StripInput const& input);

// A header click's modifier for the engine: 4096 with shift, plus 8192 with control.
std::string modifier_code(bool shift, bool control);

// The engine's frozen-pane state ("3", "3/..."): the count of frozen rows or columns, or none for
// nothing frozen, an empty or signed-only text, any other character, an overflow or 0.
std::optional<std::uint32_t> parse_frozen(std::string_view state);

// The twips before the frozen split along an axis, from the engine's state text.
std::int32_t frozen_offset(std::optional<std::string> const& state, ulvo_lok::sheet::SheetAxis const& axis);

// The size an edge drag released at `position` (twips) gives the line that starts at `start`, in
// hundredths of a millimetre, 1 to 65535. Worked in 64 bits: a drag far past the sheet or a start
// clamped to the end of the 32-bit range must not wrap.
std::uint32_t resized_size(std::int32_t position, std::int32_t start);

struct Command {
    std::string_view id;
    std::vector<std::string> arguments;
    bool operator==(Command const&) const = default;
};

// "columns.width" or "rows.height" with the size and the 1-based index.
Command resize_command(bool columns, std::uint32_t index, std::uint32_t size);
// "select.column" or "select.row" with the 0-based index and the modifier code.
Command select_line_command(bool columns, std::uint32_t index, std::string modifier);

// A header cell's label: the column's letters or the row's number.
std::string header_label(bool columns, std::uint32_t index);

}
