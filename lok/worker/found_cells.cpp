/*
 * Counts cells by multiplying inclusive widths and heights, and finds a cell's place by counting
 * the cells before it in each span; both rely on spans that do not overlap.
 */
#include "lok/worker/found_cells.h"

#include <algorithm>

namespace ulvo_lok::worker {

namespace {

std::uint64_t extent(std::int32_t first, std::int32_t last)
{
    // Widened to 64 bits before subtracting, as the difference of two int32 values can overflow; a
    // reversed range counts 0.
    return last < first ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(last) - first + 1);
}

}

std::uint64_t cell_count(std::span<CellSpan const> spans)
{
    std::uint64_t count = 0;
    for (auto const& span : spans)
        count += extent(span.first_column, span.last_column) * extent(span.first_row, span.last_row);
    return count;
}

// Spans of columns 0-1 and of column 3, both over rows 0-1, with the cell at column 3, row 1: the
// first adds 2 + 2, the second 1 + 0, so the place is 6.
std::optional<std::uint64_t> place_of(std::span<CellSpan const> spans, std::int32_t column, std::int32_t row)
{
    bool inside = false;
    std::uint64_t before = 0;
    for (auto const& span : spans) {
        auto width = extent(span.first_column, span.last_column);
        // Whole rows of the span above the cell's, then its cells left of the cell in that row.
        before += width * extent(span.first_row, std::min(span.last_row, row - 1));
        if (span.first_row <= row && row <= span.last_row) {
            before += extent(span.first_column, std::min(span.last_column, column - 1));
            inside = inside || (span.first_column <= column && column <= span.last_column);
        }
    }
    if (!inside)
        return std::nullopt;
    return before + 1;
}

}
