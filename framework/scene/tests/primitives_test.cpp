/*
 * Checks that scaling a path multiplies its positions, bounds, mask and start but leaves
 * st_position as it was.
 */
#include "framework/scene/primitives.h"

#include <gtest/gtest.h>

using namespace ivra::scene;

TEST(Path, ScalesGeometryButNotCurveCoordinates)
{
    Path path = Path::starting_at({ 1, 2 });
    // The corners span x from 1 to 5 and y from 2 to 8, hence the size 4 by 6, which scaling by 2
    // makes 8 by 12.
    path.push_triangle({ { 1, 2 }, { 5, 2 }, { 1, 8 } }, { { 0, 1 }, { 0, 1 }, { 0, 1 } });
    path.content_mask = { { 0, 0 }, { 10, 10 } };
    EXPECT_EQ(path.bounds, (ScaledBounds { { 1, 2 }, { 4, 6 } }));
    Path doubled = path.scale(2);
    EXPECT_EQ(doubled.bounds, (ScaledBounds { { 2, 4 }, { 8, 12 } }));
    EXPECT_EQ(doubled.content_mask, (ScaledBounds { { 0, 0 }, { 20, 20 } }));
    EXPECT_EQ(doubled.start, (ScaledPoint { 2, 4 }));
    ASSERT_EQ(doubled.vertices.size(), 3u);
    EXPECT_EQ(doubled.vertices[1].xy_position, (ScaledPoint { 10, 4 }));
    for (auto const& v : doubled.vertices)
        EXPECT_EQ(v.st_position, (ScaledPoint { 0, 1 }));
}
