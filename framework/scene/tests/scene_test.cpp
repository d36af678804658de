/*
 * Checks how a Scene turns painted primitives into ordered draw batches. Each test inserts shapes
 * through the small builders below, then reads the primitive lists and their orders, in most cases
 * after finish() has sorted them. An order is given at insertion from what the shape overlaps, so
 * tests that look at orders alone skip finish(). Batches are read through all_batches, which runs
 * the scene's iterator to its end.
 */
#include "framework/scene/scene.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace ivra::scene;
using ivra::Hsla;

namespace {

ScaledBounds rect(float x, float y, float w, float h) { return { { x, y }, { w, h } }; }
// Spans -1e6 to 1e6 on both axes, so a shape with this mask is not clipped and only its own bounds
// matter.
const ScaledBounds EVERYWHERE = rect(-1e6f, -1e6f, 2e6f, 2e6f);

Quad quad(ScaledBounds bounds, ScaledBounds mask = EVERYWHERE)
{
    Quad q;
    q.bounds = bounds;
    q.content_mask = mask;
    return q;
}

// T needs only bounds and content_mask; the other members keep what default initialisation gives
// them.
template<typename T>
T with_bounds(ScaledBounds bounds)
{
    T t;
    t.bounds = bounds;
    t.content_mask = EVERYWHERE;
    return t;
}

MonochromeSprite glyph(ScaledBounds bounds, std::uint32_t texture, std::uint32_t tile)
{
    auto sprite = with_bounds<MonochromeSprite>(bounds);
    // The second part of the texture id stays 0, which is why the expected ids below read { 1, 0 }
    // or { 4, 0 }.
    sprite.tile.texture_id = { texture, 0 };
    sprite.tile.tile_id = tile;
    return sprite;
}

std::vector<PrimitiveBatch> all_batches(Scene const& scene)
{
    std::vector<PrimitiveBatch> out;
    auto it = scene.batches();
    // next() ends the loop with an empty result, so a scene without primitives gives an empty
    // vector.
    while (auto batch = it.next())
        out.push_back(*batch);
    return out;
}

}

TEST(Scene, DropsWhatItsMaskHidesWithoutTakingAnOrder)
{
    Scene scene;
    // The shape covers 0 to 10 and the mask 50 to 60, so nothing of it is left to draw.
    scene.insert_primitive(quad(rect(0, 0, 10, 10), rect(50, 50, 10, 10)));
    // Clipped to zero width by a mask that only touches it.
    scene.insert_primitive(quad(rect(0, 0, 10, 10), rect(10, 0, 10, 10)));
    EXPECT_TRUE(scene.quads().empty());
    EXPECT_EQ(scene.paint_operation_count(), 0u);
    scene.insert_primitive(quad(rect(0, 0, 10, 10)));
    // Order 1 is the first one handed out: the two dropped quads used none up.
    EXPECT_EQ(scene.quads()[0].order, 1u);
}

TEST(Scene, OrdersOverlapsAndSortsOnFinish)
{
    Scene scene;
    scene.insert_primitive(quad(rect(0, 0, 10, 10)));
    scene.insert_primitive(quad(rect(5, 5, 10, 10)));
    // Touches neither earlier quad, so it gets order 1 again, while the second quad lies over the
    // first and gets 2.
    scene.insert_primitive(quad(rect(100, 100, 10, 10)));
    scene.finish();
    ASSERT_EQ(scene.quads().size(), 3u);
    // Sorted orders are 1, 1, 2. The two quads at order 1 keep their insertion order, and the
    // overlapping one moves from the second place to the last.
    EXPECT_EQ(scene.quads()[0].bounds, rect(0, 0, 10, 10));
    EXPECT_EQ(scene.quads()[1].bounds, rect(100, 100, 10, 10));
    EXPECT_EQ(scene.quads()[2].bounds, rect(5, 5, 10, 10));
    EXPECT_EQ(all_batches(scene), (std::vector<PrimitiveBatch> { { PrimitiveKind::Quad, 0, 3, std::nullopt } }));
}

// Compares the sort in finish() with std::stable_sort on the same input. Bounds serve as the
// identity of a quad, since a swap of two quads with equal orders would not show in the orders
// themselves.
TEST(Scene, SortsLongListsStablyAsTheStandardStableSortDoes)
{
    // Random boxes on a small field overlap often, so orders repeat and arrive out of order;
    // the counts cover a single run, a partial last run and several merge passes.
    for (std::size_t count : { 1u, 15u, 16u, 17u, 33u, 300u, 1001u }) {
        // Seeding with the count makes each round repeatable on its own.
        std::mt19937 random { std::uint32_t(count) };
        std::uniform_real_distribution<float> place(0, 400), size(1, 60);
        Scene scene;
        // The order in which the four arguments draw their random numbers is unspecified, so boxes
        // may differ between compilers. That does no harm, as the expected list comes from the
        // same scene.
        for (std::size_t i = 0; i < count; ++i)
            scene.insert_primitive(quad(rect(place(random), place(random), size(random), size(random))));
        // The copy has to be taken before finish(), which reorders the scene's own list.
        auto expected = scene.quads();
        std::stable_sort(expected.begin(), expected.end(), [](Quad const& a, Quad const& b) { return a.order < b.order; });
        scene.finish();
        ASSERT_EQ(scene.quads().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(scene.quads()[i].bounds, expected[i].bounds) << count << " boxes, at " << i;
    }
}

TEST(Scene, BatchesByOrderThenKind)
{
    Scene scene;
    scene.insert_primitive(quad(rect(0, 0, 10, 10)));
    scene.insert_primitive(with_bounds<Underline>(rect(20, 0, 10, 2)));
    scene.insert_primitive(quad(rect(5, 5, 10, 10)));
    scene.finish();
    // The orders are 1, 1 and 2. Both numbers in a batch are indices into the list of its kind,
    // the second one exclusive: { Quad, 1, 2 } is the single quad at index 1. The underline at
    // order 1 keeps the two quads from joining into one batch.
    EXPECT_EQ(all_batches(scene), (std::vector<PrimitiveBatch> {
                                      { PrimitiveKind::Quad, 0, 1, std::nullopt },
                                      { PrimitiveKind::Underline, 0, 1, std::nullopt },
                                      { PrimitiveKind::Quad, 1, 2, std::nullopt },
                                  }));

    Scene shadowed;
    shadowed.insert_primitive(quad(rect(0, 0, 10, 10)));
    shadowed.insert_primitive(with_bounds<Shadow>(rect(20, 0, 10, 10)));
    shadowed.finish();
    // Both shapes have order 1, so the kind decides: the shadow is drawn first although it was
    // inserted last.
    EXPECT_EQ(all_batches(shadowed), (std::vector<PrimitiveBatch> {
                                         { PrimitiveKind::Shadow, 0, 1, std::nullopt },
                                         { PrimitiveKind::Quad, 0, 1, std::nullopt },
                                     }));
    EXPECT_TRUE(all_batches(Scene {}).empty());
}

TEST(Scene, SplitsSpriteBatchesByAtlasTexture)
{
    Scene scene;
    // The three glyphs do not overlap and share one order, which leaves the tile id to decide how
    // they sort.
    scene.insert_primitive(glyph(rect(0, 0, 5, 5), 1, 7));
    scene.insert_primitive(glyph(rect(10, 0, 5, 5), 2, 3));
    scene.insert_primitive(glyph(rect(20, 0, 5, 5), 1, 2));
    scene.finish();
    auto batches = all_batches(scene);
    // Sorted by (order, tile): tiles 2, 3, 7 on textures 1, 2, 1.
    EXPECT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].texture_id, (AtlasTextureId { 1, 0 }));
    EXPECT_EQ(batches[1].texture_id, (AtlasTextureId { 2, 0 }));

    Scene same;
    same.insert_primitive(glyph(rect(0, 0, 5, 5), 4, 1));
    same.insert_primitive(glyph(rect(10, 0, 5, 5), 4, 2));
    same.finish();
    // Neighbours on one texture join, and the batch carries that texture's id.
    EXPECT_EQ(all_batches(same), (std::vector<PrimitiveBatch> { { PrimitiveKind::MonochromeSprite, 0, 2, AtlasTextureId { 4, 0 } } }));
}

TEST(Scene, LayersDrawAtOneOrder)
{
    Scene scene;
    scene.insert_primitive(quad(rect(0, 0, 100, 100)));
    // The layer overlaps the quad at order 1 and so takes order 2, which everything painted inside
    // it shares.
    scene.push_layer(rect(0, 0, 50, 50));
    scene.insert_primitive(quad(rect(0, 0, 10, 10)));
    // Overlaps the quad before it, and would get a higher order outside the layer.
    scene.insert_primitive(quad(rect(5, 5, 10, 10)));
    Path path = Path::starting_at({ 0, 0 });
    path.push_triangle({ { 0, 0 }, { 10, 0 }, { 0, 10 } }, { { 0, 1 }, { 0, 1 }, { 0, 1 } });
    path.content_mask = EVERYWHERE;
    scene.insert_path(path);
    scene.pop_layer();
    // The same path again, now outside the layer: it lies over content at order 2 and gets 3. Its
    // id counts insertions, so it differs from the first copy's.
    scene.insert_path(path);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(scene.quads()[i].order, 2u);
    ASSERT_EQ(scene.paths().size(), 2u);
    EXPECT_EQ(scene.paths()[0].order, 2u);
    EXPECT_EQ(scene.paths()[0].id, 0u);
    EXPECT_EQ(scene.paths()[1].id, 1u);
    EXPECT_EQ(scene.paths()[1].order, 3u);
    scene.pop_layer(); // an unmatched pop changes nothing but the log
}

TEST(Scene, ReplaysARangeWithFreshOrders)
{
    Scene previous;
    previous.insert_primitive(quad(rect(0, 0, 10, 10)));
    // Read after the first quad, so the replayed range starts with the second one and leaves the
    // first out.
    std::size_t start = previous.paint_operation_count();
    previous.insert_primitive(quad(rect(100, 0, 10, 10)));
    previous.push_layer(rect(100, 0, 50, 50));
    previous.insert_primitive(with_bounds<Underline>(rect(100, 5, 10, 1)));
    // The pop belongs inside the range, so that the replay closes the layer it opens.
    previous.pop_layer();
    std::size_t end = previous.paint_operation_count();

    Scene next;
    // Covers 95 to 105 and so overlaps the replayed quad at 100, which had order 1 in the previous
    // scene because nothing lay beneath it there.
    next.insert_primitive(quad(rect(95, 0, 10, 10)));
    next.replay(start, end, previous);
    ASSERT_EQ(next.quads().size(), 2u);
    EXPECT_EQ(next.quads()[1].bounds, rect(100, 0, 10, 10));
    // Ordered against what this frame painted first, not what the old frame had.
    EXPECT_EQ(next.quads()[1].order, 2u);
    // The replayed layer lies over the quad at order 2, so the underline inside it gets 3.
    EXPECT_EQ(next.underlines()[0].order, 3u);
    EXPECT_EQ(next.paint_operation_count(), 1 + (end - start));
}

TEST(SceneDeathTest, RefusesAReplayOutsideThePreviousLog)
{
    Scene previous;
    previous.insert_primitive(quad(rect(0, 0, 10, 10)));
    Scene next;
    // The log holds one operation, so an end of 2 is past it. The call runs in a child process,
    // and the text must appear in what that process writes to stderr before it dies.
    EXPECT_DEATH(next.replay(0, 2, previous), "previous log");
}
