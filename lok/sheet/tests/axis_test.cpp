#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/axis.h"

namespace ulvo_lok::sheet {
namespace {

// A tile of 256 pixels spans 3840 twips.
constexpr double tile_scale = 256.0 / 3840.0;

// 1,048,576 rows of 256 twips: each takes 17 pixels at the tile scale, drawn 255 twips apart.
SheetAxis default_rows()
{
    return SheetAxis({ { 1048575, 256 } });
}

TEST(SheetAxis, MapsEngineTwipsToWhereTheTilesDrawThem)
{
    struct Case { std::int32_t engine; std::int32_t rendered; };
    auto axis = default_rows();
    for (auto [engine, rendered] : std::initializer_list<Case> {
             { 0, 0 }, { 128, 127 }, { 255, 254 }, { 256, 255 }, { 512, 510 }, { -10, -9 } })
        EXPECT_EQ(axis.to_rendered(engine, tile_scale), rendered) << engine;
}

TEST(SheetAxis, MapsRenderedTwipsBackToTheEngine)
{
    struct Case { std::int32_t rendered; std::int32_t engine; };
    auto axis = default_rows();
    for (auto [rendered, engine] : std::initializer_list<Case> {
             { 127, 127 }, { 255, 256 }, { 510, 512 }, { -10, -10 } })
        EXPECT_EQ(axis.from_rendered(rendered, tile_scale), engine) << rendered;
}

TEST(SheetAxis, HiddenIndicesHoldNoOffset)
{
    // Rows 2 and 3 hidden.
    SheetAxis axis({ { 1, 256 }, { 3, 0 }, { 1048575, 256 } });
    EXPECT_EQ(axis.index_at(511), 1u);
    EXPECT_EQ(axis.index_at(512), 4u);
    EXPECT_EQ(axis.to_rendered(512, tile_scale), 510);
    EXPECT_EQ(axis.from_rendered(510, tile_scale), 512);
}

TEST(SheetAxis, AVisibleIndexTakesAtLeastOnePixel)
{
    SheetAxis axis({ { 0, 10 }, { 1048575, 256 } });
    EXPECT_EQ(axis.to_rendered(5, tile_scale), 7);
    EXPECT_EQ(axis.to_rendered(10, tile_scale), 15);
    EXPECT_EQ(axis.from_rendered(15, tile_scale), 10);
}

TEST(SheetAxis, WithoutRunsEveryOffsetStaysPut)
{
    SheetAxis axis;
    EXPECT_EQ(axis.len(), 0u);
    for (std::int32_t offset : { -500, 0, 77, 2147483647 }) {
        EXPECT_EQ(axis.index_at(offset), 0u) << offset;
        EXPECT_EQ(axis.to_rendered(offset, tile_scale), offset) << offset;
        EXPECT_EQ(axis.from_rendered(offset, tile_scale), offset) << offset;
    }
}

TEST(SheetAxis, PastTheEndKeepsTheDistanceFromTheEnd)
{
    auto axis = default_rows();
    std::int32_t engine_end = 256 * 1048576;
    std::int32_t rendered_end = 255 * 1048576;
    EXPECT_EQ(axis.to_rendered(engine_end + 100, tile_scale), rendered_end + 100);
    EXPECT_EQ(axis.from_rendered(rendered_end + 100, tile_scale), engine_end + 100);
    EXPECT_EQ(axis.index_at(engine_end + 100), 1048575u);
}

TEST(SheetAxis, SaturatesWhereTheResultLeavesThe32BitRange)
{
    // Ten-twip rows drawn one pixel (15 twips) apart end further out than the engine's.
    SheetAxis axis({ { 1048575, 10 } });
    EXPECT_EQ(axis.to_rendered(2147483000, tile_scale), 2147483647);
    EXPECT_EQ(axis.to_rendered(2147483647, tile_scale), 2147483647);
}

TEST(SheetAxis, CountsItsIndicesIn32Bits)
{
    EXPECT_EQ(SheetAxis({ { 9, 256 } }).len(), 10u);
    EXPECT_EQ(SheetAxis({ { 4, 256 }, { 4294967295u, 256 } }).len(), 0u);
}

TEST(SheetAxis, AnAxisWithNothingShownStaysFinite)
{
    SheetAxis axis({ { 99, 0 } });
    EXPECT_EQ(axis.index_at(50), 99u);
    EXPECT_EQ(axis.to_rendered(-20, tile_scale), 0);
    EXPECT_EQ(axis.to_rendered(20, tile_scale), 20);
    EXPECT_EQ(axis.from_rendered(20, tile_scale), 20);
}

// At the start of every shown index the conversions agree with the pixel rows counted one index
// at a time, at scales that truncate differently.
TEST(SheetAxis, IndexStartsMatchPixelsCountedOneByOne)
{
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < 40; ++i)
        sizes.push_back(i % 7 == 3 ? 0 : (i % 5 == 0 ? 10 : 256 + 37 * (i % 3)));
    std::vector<AxisRun> runs;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!runs.empty() && runs.back().size == sizes[i])
            runs.back().last = static_cast<std::uint32_t>(i);
        else
            runs.push_back({ static_cast<std::uint32_t>(i), sizes[i] });
    }
    SheetAxis axis(runs);

    for (double zoom : { 0.5, 1.0, 1.5, 0.37 }) {
        double scale = zoom * tile_scale;
        std::int64_t engine = 0;
        std::int64_t pixel = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto rendered = static_cast<std::int32_t>(std::llround(static_cast<double>(pixel) / scale));
            if (sizes[i] > 0) {
                EXPECT_EQ(axis.index_at(static_cast<std::int32_t>(engine)), i) << zoom;
                EXPECT_EQ(axis.to_rendered(static_cast<std::int32_t>(engine), scale), rendered) << zoom << " row " << i;
                EXPECT_EQ(axis.from_rendered(rendered, scale), engine) << zoom << " row " << i;
            }
            engine += sizes[i];
            if (sizes[i] > 0)
                pixel += std::max<std::int64_t>(1, static_cast<std::int64_t>(sizes[i] * scale));
        }
    }
}

}
}
