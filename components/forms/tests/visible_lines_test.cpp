// The rows a long text's lines wrap to, kept between frames by a hash of each line.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/text/visible_lines.h"

using namespace ulvo_ivra_component::forms::text;

namespace {

// Keys as a line's hash gives them: spread over all 64 bits.
std::uint64_t key(std::uint64_t i)
{
    return (i + 1) * 0x9E3779B97F4A7C15ull;
}

TEST(RowCounts, KeepsEveryLinesRowsThroughGrowthIncludingTallLines)
{
    RowCounts counts;
    // Rows around the small form's limit, and lines of thousands of rows.
    std::vector<std::uint32_t> const rows { 1, 2, 254, 255, 256, 4000, 1'000'000 };
    constexpr std::uint64_t LINES = 50'000;
    for (std::uint64_t i = 0; i < LINES; ++i)
        counts.insert(key(i), rows[i % rows.size()]);
    EXPECT_EQ(counts.size(), LINES);
    for (std::uint64_t i = 0; i < LINES; ++i)
        ASSERT_EQ(counts.find(key(i)), rows[i % rows.size()]) << "line " << i;
    EXPECT_EQ(counts.find(key(LINES)), std::nullopt);

    // A line shaped anew at another count keeps one entry, with the new count.
    counts.insert(key(3), 7);
    counts.insert(key(4), 300);
    EXPECT_EQ(counts.find(key(3)), 7u);
    EXPECT_EQ(counts.find(key(4)), 300u);
    EXPECT_EQ(counts.size(), LINES);

    counts.clear();
    EXPECT_EQ(counts.size(), 0u);
    EXPECT_EQ(counts.find(key(3)), std::nullopt);
    counts.insert(key(3), 2);
    EXPECT_EQ(counts.find(key(3)), 2u);
}

}
