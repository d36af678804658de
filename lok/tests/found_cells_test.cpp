#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "lok/worker/found_cells.h"

namespace ulvo_lok::worker {
namespace {

TEST(FoundCells, CountEveryCellOfTheSpansAndPlaceACellRowByRow)
{
    // A1:A3 and C1:C2 side by side, E5 alone: row by row A1, C1, A2, C2, A3, E5.
    std::vector<CellSpan> spans { { 0, 0, 0, 2 }, { 2, 0, 2, 1 }, { 4, 4, 4, 4 } };
    EXPECT_EQ(cell_count(spans), 6u);
    struct Case {
        std::int32_t column;
        std::int32_t row;
        std::optional<std::uint64_t> place;
    };
    for (auto [column, row, place] : std::initializer_list<Case> {
             { 0, 0, 1 }, { 2, 0, 2 }, { 0, 1, 3 }, { 2, 1, 4 }, { 0, 2, 5 }, { 4, 4, 6 },
             // Between the spans, below them, and left of the first.
             { 1, 0, std::nullopt }, { 2, 2, std::nullopt }, { -1, 0, std::nullopt } }) {
        EXPECT_EQ(place_of(spans, column, row), place) << column << "," << row;
    }
    EXPECT_EQ(cell_count({}), 0u);
    EXPECT_EQ(place_of({}, 0, 0), std::nullopt);
}

TEST(FoundCells, AWholeSheetCountsPastThirtyTwoBits)
{
    // 16384 columns by 1048576 rows.
    std::vector<CellSpan> sheet { { 0, 0, 16383, 1048575 } };
    EXPECT_EQ(cell_count(sheet), 17179869184u);
    EXPECT_EQ(place_of(sheet, 16383, 1048575), 17179869184u);
    EXPECT_EQ(place_of(sheet, 5, 1), 16384u + 6u);
}

}
}
