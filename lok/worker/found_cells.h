#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The cells a find-all left selected, as the engine's model lists them: how many there are and
// where a step's cell stands among them. The engine's own answer to a search gives rectangles,
// which join touching cells and cover merged ones whole, so it cannot be counted.
namespace ulvo_lok::worker {

// A block of cells, first to last column and row, both inclusive.
struct CellSpan {
    std::int32_t first_column { 0 };
    std::int32_t first_row { 0 };
    std::int32_t last_column { 0 };
    std::int32_t last_row { 0 };
    bool operator==(CellSpan const&) const = default;
};

// The cells of the spans, which never overlap.
std::uint64_t cell_count(std::span<CellSpan const> spans);
// The cell's place among the spans' cells in the order the engine steps through them, row by row
// and left to right in a row, counted from 1; none for a cell in no span.
std::optional<std::uint64_t> place_of(std::span<CellSpan const> spans, std::int32_t column, std::int32_t row);

}
