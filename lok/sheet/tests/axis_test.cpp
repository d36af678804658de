/*
 * Checks SheetAxis, which converts offsets along rows or columns between the engine's twips and
 * the twips at which tiles draw them. An axis is built from runs, each giving the last index it
 * covers and one size. A shown index takes its size times the scale in pixels, cut to a whole
 * number but at least 1, and starts at the sum of the pixels before it, divided by the scale and
 * rounded. Fixed cases come first; then random axes are compared with IndexByIndex, which finds
 * the same answers by plain loops, and threads convert on copies of one axis.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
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
    // The run holds the last index, not the count. The pixels come from 256 * 256 / 3840 = 17.07,
    // cut to 17, and 17 * 15 = 255.
    return SheetAxis({ { 1048575, 256 } });
}

TEST(SheetAxis, MapsEngineTwipsToWhereTheTilesDrawThem)
{
    struct Case {
        std::int32_t engine;
        std::int32_t rendered;
    };
    auto axis = default_rows();
    // Inside a row the offset is scaled by 255/256 and cut toward zero: 128 gives 127.5 and so
    // 127, and -10 gives -9.96 and so -9.
    for (auto [engine, rendered] : std::initializer_list<Case> {
             { 0, 0 }, { 128, 127 }, { 255, 254 }, { 256, 255 }, { 512, 510 }, { -10, -9 } })
        EXPECT_EQ(axis.to_rendered(engine, tile_scale), rendered) << engine;
}

TEST(SheetAxis, MapsRenderedTwipsBackToTheEngine)
{
    struct Case {
        std::int32_t rendered;
        std::int32_t engine;
    };
    auto axis = default_rows();
    // Inside a row the way back can be a twip off: engine offset 128 is drawn at 127, and 127 *
    // 256 / 255 = 127.5 is cut to 127. The row starts 255 and 510 come back exactly.
    for (auto [rendered, engine] : std::initializer_list<Case> {
             { 127, 127 }, { 255, 256 }, { 510, 512 }, { -10, -10 } })
        EXPECT_EQ(axis.from_rendered(rendered, tile_scale), engine) << rendered;
}

TEST(SheetAxis, HiddenIndicesHoldNoOffset)
{
    // Rows 2 and 3 hidden.
    SheetAxis axis({ { 1, 256 }, { 3, 0 }, { 1048575, 256 } });
    // Rows 0 and 1 end at 2 * 256 = 512, where the hidden rows both start and end, so 512 already
    // belongs to row 4.
    EXPECT_EQ(axis.index_at(511), 1u);
    EXPECT_EQ(axis.index_at(512), 4u);
    EXPECT_EQ(axis.to_rendered(512, tile_scale), 510);
    EXPECT_EQ(axis.from_rendered(510, tile_scale), 512);
}

TEST(SheetAxis, AVisibleIndexTakesAtLeastOnePixel)
{
    // Ten twips are 0.67 pixels, which would be cut to 0. With one pixel the row is drawn 15 twips
    // tall, so offset 5 lands at 5 * 15 / 10 = 7.5, cut to 7.
    SheetAxis axis({ { 0, 10 }, { 1048575, 256 } });
    EXPECT_EQ(axis.to_rendered(5, tile_scale), 7);
    EXPECT_EQ(axis.to_rendered(10, tile_scale), 15);
    EXPECT_EQ(axis.from_rendered(15, tile_scale), 10);
}

TEST(SheetAxis, OffsetsSumTheSizesBeforeAnIndex)
{
    struct Case {
        std::vector<AxisRun> runs;
        std::uint32_t index;
        std::int32_t offset;
    };
    // In the last case the first run adds 10 * 100 and the second nothing. The expected 1100 then
    // counts the third run from index 5, just after the second's last: indices 5 to 14 add 10 *
    // 10.
    for (auto const& [runs, index, offset] : std::initializer_list<Case> {
             // One run of columns 0 to 9, 1000 twips each.
             { { { 9, 1000 } }, 3, 3000 },
             { { { 9, 1000 } }, 0, 0 },
             // Past the last run nothing more is counted.
             { { { 9, 1000 } }, 25, 10000 },
             // Hidden rows 2 and 3 add nothing.
             { { { 1, 256 }, { 3, 0 }, { 1048575, 256 } }, 5, 768 },
             { {}, 7, 0 },
             // Sums past the 32-bit range saturate.
             { { { 1048575, 2147483647 } }, 2, 2147483647 },
             // A run whose last index does not rise covers nothing; the offset is walked instead.
             { { { 9, 100 }, { 4, 50 }, { 19, 10 } }, 15, 1100 },
         })
        EXPECT_EQ(SheetAxis(runs).offset(index), offset) << index;
}

TEST(SheetAxis, OffsetsAgreeWithAWalkOverManyRuns)
{
    std::mt19937 random(7);
    std::vector<AxisRun> runs;
    std::uint32_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        // A step of at least 1 keeps the last indices rising, so no run is empty.
        last += 1 + random() % 50;
        runs.push_back({ last, static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 2000) });
    }
    SheetAxis axis(runs);
    std::int64_t walked = 0;
    // Declared outside the loops so that each run goes on where the one before it stopped.
    std::uint32_t index = 0;
    for (auto run : runs)
        for (; index <= run.last; ++index) {
            // Compared before the size is added, since an offset counts only the sizes in front of
            // its index.
            ASSERT_EQ(axis.offset(index), walked) << index;
            walked += run.size;
        }
}

TEST(SheetAxis, WithoutRunsEveryOffsetStaysPut)
{
    SheetAxis axis;
    EXPECT_EQ(axis.len(), 0u);
    // Without runs both ends of the axis are 0, so a positive offset is nothing but distance past
    // the end, and a negative one is returned as it is too.
    for (std::int32_t offset : { -500, 0, 77, 2147483647 }) {
        EXPECT_EQ(axis.index_at(offset), 0u) << offset;
        EXPECT_EQ(axis.to_rendered(offset, tile_scale), offset) << offset;
        EXPECT_EQ(axis.from_rendered(offset, tile_scale), offset) << offset;
    }
}

TEST(SheetAxis, PastTheEndKeepsTheDistanceFromTheEnd)
{
    auto axis = default_rows();
    // Both ends fit into 32 bits; the engine's is 268435456. Beyond them nothing is scaled, so the
    // 100 twips stay 100 in both directions.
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
    // The engine's end is 10485760 and the drawn end 15728640. Keeping the distance adds 5242880
    // to the offset, which passes 2147483647 and stops there.
    EXPECT_EQ(axis.to_rendered(2147483000, tile_scale), 2147483647);
    EXPECT_EQ(axis.to_rendered(2147483647, tile_scale), 2147483647);
}

TEST(SheetAxis, CountsItsIndicesIn32Bits)
{
    EXPECT_EQ(SheetAxis({ { 9, 256 } }).len(), 10u);
    // The length is the last index plus one, and 4294967295 + 1 wraps to 0 in 32 bits.
    EXPECT_EQ(SheetAxis({ { 4, 256 }, { 4294967295u, 256 } }).len(), 0u);
}

TEST(SheetAxis, AnAxisWithNothingShownStaysFinite)
{
    SheetAxis axis({ { 99, 0 } });
    EXPECT_EQ(axis.index_at(50), 99u);
    // The end is 0, so -20 lies before it and falls to an index of size 0, by which nothing can be
    // divided; the answer is that index's start. The offset 20 is past the end and keeps its
    // distance.
    EXPECT_EQ(axis.to_rendered(-20, tile_scale), 0);
    EXPECT_EQ(axis.to_rendered(20, tile_scale), 20);
    EXPECT_EQ(axis.from_rendered(20, tile_scale), 20);
}

// At the start of every shown index the conversions agree with the pixel rows counted one index
// at a time, at scales that truncate differently.
TEST(SheetAxis, IndexStartsMatchPixelsCountedOneByOne)
{
    std::vector<std::int32_t> sizes;
    // Mixes hidden rows, ten-twip rows that need the one-pixel minimum at zoom 1 and below, and
    // rows of 256, 293 and 330 twips, whose pixel counts lose different fractions.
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
            // A hidden index starts where the next shown one does, so index_at gives that one and
            // not i.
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

// The conversions written out one index at a time, straight from their definitions, for axes
// without negative sizes.
class IndexByIndex {
public:
    IndexByIndex(std::vector<std::int32_t> sizes, double scale)
        : m_sizes(std::move(sizes))
        , m_scale(scale)
    {
        // Both lists hold one entry more than there are sizes: entry n is where index n starts,
        // and the last entry is the end of the axis.
        m_engine.push_back(0);
        m_pixel.push_back(0);
        for (auto size : m_sizes) {
            m_engine.push_back(m_engine.back() + size);
            m_pixel.push_back(m_pixel.back() + width(size));
        }
    }

    std::uint32_t index_at(std::int32_t offset) const
    {
        // Negative offsets count as 0. An offset at or past the end finds no index in the loop and
        // gets the last one.
        std::int64_t p = std::max(offset, 0);
        for (std::size_t i = 0; i < m_sizes.size(); ++i)
            if (m_sizes[i] > 0 && m_engine[i + 1] > p)
                return static_cast<std::uint32_t>(i);
        return m_sizes.empty() ? 0 : static_cast<std::uint32_t>(m_sizes.size() - 1);
    }

    std::int32_t to_rendered(std::int32_t offset) const
    {
        std::int64_t end = fit(m_engine.back());
        if (offset >= end)
            return saturate(rendered(m_sizes.size()) + (offset - end));
        auto n = index_at(offset);
        if (m_sizes[n] == 0)
            return saturate(rendered(n));
        // The product is formed in 64 bits and divided last, so a fraction is lost only once,
        // toward zero.
        return saturate(rendered(n) + ((offset - fit(m_engine[n])) * (rendered(n + 1) - rendered(n))) / m_sizes[n]);
    }

    std::int32_t from_rendered(std::int32_t offset) const
    {
        // Cutting to a whole pixel makes all offsets inside one pixel choose the same index; at
        // zoom 1 the offsets 0 to 14 are all pixel 0.
        auto q = static_cast<std::int64_t>(std::max(offset, 0) * m_scale);
        for (std::size_t n = 0; n < m_sizes.size(); ++n) {
            if (width(m_sizes[n]) > 0 && m_pixel[n + 1] > q) {
                // Once a pixel is smaller than a twip, two neighbouring starts can round to the
                // same value; the minimum of 1 keeps the division possible.
                std::int64_t span = std::max<std::int64_t>(1, rendered(n + 1) - rendered(n));
                return saturate(fit(m_engine[n]) + ((offset - rendered(n)) * m_sizes[n]) / span);
            }
        }
        return saturate(fit(m_engine.back()) + (offset - rendered(m_sizes.size())));
    }

    std::int64_t engine(std::size_t n) const { return m_engine[n]; }
    std::int64_t rendered(std::size_t n) const { return std::llround(static_cast<double>(m_pixel[n]) / m_scale); }

private:
    std::int64_t width(std::int32_t size) const { return size == 0 ? 0 : std::max<std::int64_t>(1, static_cast<std::int64_t>(size * m_scale)); }
    static std::int64_t fit(std::int64_t value) { return value > 2147483647 ? 2147483647 : value; }
    static std::int32_t saturate(std::int64_t value) { return value > 2147483647 || value < -2147483648LL ? 2147483647 : static_cast<std::int32_t>(value); }

    std::vector<std::int32_t> m_sizes;
    double m_scale;
    std::vector<std::int64_t> m_engine;
    std::vector<std::int64_t> m_pixel;
};

struct RandomAxis {
    SheetAxis axis;
    std::vector<std::int32_t> sizes;
};

RandomAxis random_axis(std::mt19937& random)
{
    // Includes sizes next to a change in the pixel count: at zoom 1, 14 twips are 0.93 pixels and
    // need the minimum, while 15 are one full pixel. The 0 makes hidden runs.
    std::int32_t const heights[] = { 0, 1, 10, 14, 15, 256, 257, 300, 1000, 65535 };
    RandomAxis made;
    std::vector<AxisRun> runs;
    // The standard does not fix how these distributions use the generator, so a seed repeats the
    // same axes only with the same standard library.
    int run_count = std::uniform_int_distribution(1, 30)(random);
    for (int r = 0; r < run_count; ++r) {
        auto size = heights[std::uniform_int_distribution<std::size_t>(0, std::size(heights) - 1)(random)];
        int length = std::uniform_int_distribution(1, 20)(random);
        // Grown before the run is added, since the run's last index is the new size minus one.
        made.sizes.insert(made.sizes.end(), length, size);
        // Equal neighbours are left unmerged on purpose: the conversions must not depend on it.
        runs.push_back({ static_cast<std::uint32_t>(made.sizes.size() - 1), size });
    }
    made.axis = SheetAxis(std::move(runs));
    return made;
}

TEST(SheetAxis, AgreesWithTheConversionsWrittenIndexByIndex)
{
    std::mt19937 random(7);
    double const zooms[] = { 0.5, 1.0, 1.5, 0.37, 3.1 };
    for (int round = 0; round < 120; ++round) {
        auto [axis, sizes] = random_axis(random);
        // Scales change between calls on the same axis, as when a view zooms.
        for (double zoom : zooms) {
            double scale = zoom * tile_scale;
            // Built anew for each zoom because its pixel sums hold for one scale, while the axis
            // is kept.
            IndexByIndex reference(sizes, scale);
            std::vector<std::int32_t> offsets { -1000, -1, 0 };
            // Going up to sizes.size() includes the end of the axis. The deltas try the twip
            // before, at and after each start, and one point further on.
            for (std::size_t n = 0; n <= sizes.size(); ++n)
                for (std::int64_t base : { reference.engine(n), reference.rendered(n) })
                    for (std::int64_t delta : { -1, 0, 1, 7 })
                        offsets.push_back(static_cast<std::int32_t>(base + delta));
            for (std::int32_t offset : offsets) {
                // Stops at the first mismatch; the round, zoom and offset in the message tell
                // which case to repeat.
                ASSERT_EQ(axis.index_at(offset), reference.index_at(offset)) << round << " zoom " << zoom << " offset " << offset;
                ASSERT_EQ(axis.to_rendered(offset, scale), reference.to_rendered(offset)) << round << " zoom " << zoom << " offset " << offset;
                ASSERT_EQ(axis.from_rendered(offset, scale), reference.from_rendered(offset)) << round << " zoom " << zoom << " offset " << offset;
            }
        }
    }
}

// Copies share their sums; threads converting at different scales must each get their own answers.
TEST(SheetAxis, ThreadsAtDifferentScalesGetTheirOwnAnswers)
{
    std::mt19937 random(11);
    auto [axis, sizes] = random_axis(random);
    double const zooms[] = { 0.5, 1.0, 1.5, 2.0 };
    std::vector<std::vector<std::int32_t>> expected;
    // The expected answers are worked out by the reference before a thread starts, so they cannot
    // depend on timing.
    for (double zoom : zooms) {
        IndexByIndex reference(sizes, zoom * tile_scale);
        auto& answers = expected.emplace_back();
        for (std::int32_t offset = 0; offset < 20000; offset += 97)
            answers.push_back(reference.to_rendered(offset));
    }

    // Has its full length before the threads start: each writes to its own entry and the outer
    // vector is never resized, so no lock is needed.
    std::vector<std::vector<std::int32_t>> got(std::size(zooms));
    {
        // The jthreads join when this block ends, so `got` is complete before it is compared.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < std::size(zooms); ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, t, copy = axis] {
                // Repeated to give the threads time to overlap; the answers are cleared on each
                // pass, so those of the last one are compared.
                for (int pass = 0; pass < 50; ++pass) {
                    got[t].clear();
                    for (std::int32_t offset = 0; offset < 20000; offset += 97)
                        got[t].push_back(copy.to_rendered(offset, zooms[t] * tile_scale));
                }
            });
        }
    }
    for (std::size_t t = 0; t < std::size(zooms); ++t)
        EXPECT_EQ(got[t], expected[t]) << zooms[t];
}

}
}
