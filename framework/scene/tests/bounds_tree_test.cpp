#include "framework/scene/bounds_tree.h"

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using ivra::Bounds;
using ivra::BoundsTree;

namespace {

Bounds<float> rect(float x, float y, float w, float h) { return { { x, y }, { w, h } }; }

// Every internal node covers its leaves, carries their highest order and keeps that child last.
void expect_sound(BoundsTree const& tree)
{
    auto const& nodes = tree.nodes();
    std::function<std::uint32_t(std::uint32_t)> check = [&](std::uint32_t index) -> std::uint32_t {
        const auto& node = nodes[index];
        if (node.is_leaf)
            return node.max_order;
        std::uint32_t highest = 0;
        for (std::uint8_t i = 0; i < node.child_count; ++i) {
            const auto& child = nodes[node.children[i]];
            EXPECT_LE(node.bounds.left(), child.bounds.left());
            EXPECT_LE(node.bounds.top(), child.bounds.top());
            EXPECT_GE(node.bounds.right(), child.bounds.right());
            EXPECT_GE(node.bounds.bottom(), child.bounds.bottom());
            highest = std::max(highest, check(node.children[i]));
        }
        EXPECT_EQ(node.max_order, highest);
        EXPECT_EQ(nodes[node.children[node.child_count - 1]].max_order, highest);
        return highest;
    };
    if (tree.root())
        check(*tree.root());
}

}

TEST(BoundsTree, GivesOneMoreThanTheHighestOverlap)
{
    struct Case {
        Bounds<float> bounds;
        std::uint32_t order;
    };
    BoundsTree tree;
    for (auto [bounds, order] : std::initializer_list<Case> {
             { rect(0, 0, 10, 10), 1 },
             { rect(5, 5, 10, 10), 2 },
             { rect(100, 100, 5, 5), 1 },
             // Shares only an edge with the first: no overlap.
             { rect(10, -20, 5, 20), 1 },
             // Overlaps the max leaf: its order + 1.
             { rect(12, 12, 1, 1), 3 },
             // A zero-width rectangle strictly inside another's ranges overlaps it.
             { rect(102, 101, 0, 2), 2 },
             { rect(0, 0, 200, 200), 4 },
             // Touches only the edge of the rectangle inserted just before it, and nothing else.
             { rect(200, 0, 10, 10), 1 },
             // Lies on the one just before it, which is not the highest it overlaps.
             { rect(195, 5, 10, 1), 5 },
         })
        EXPECT_EQ(tree.insert(bounds), order) << bounds;
    expect_sound(tree);
    tree.clear();
    EXPECT_EQ(tree.insert(rect(0, 0, 10, 10)), 1u);
}

TEST(BoundsTree, NestsANodeWhenTheRootIsFull)
{
    BoundsTree tree;
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(tree.insert(rect(i * 20.0f, 0, 10, 10)), 1u);
    auto const& root = tree.nodes()[*tree.root()];
    EXPECT_EQ(root.child_count, 12);
    int nested = 0;
    for (std::uint8_t i = 0; i < root.child_count; ++i)
        if (!tree.nodes()[root.children[i]].is_leaf) {
            ++nested;
            EXPECT_EQ(tree.nodes()[root.children[i]].child_count, 2);
        }
    EXPECT_EQ(nested, 1);
    // Every one of them is still found.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(tree.insert(rect(i * 20.0f + 2, 2, 2, 2)), 2u) << i;
    expect_sound(tree);
}

TEST(BoundsTree, MatchesABruteForceOverTenThousandRectangles)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> position(0, 2000);
    std::uniform_real_distribution<float> extent(0, 120);
    std::uniform_int_distribution<int> grid(0, 400);
    BoundsTree tree;
    std::vector<std::pair<Bounds<float>, std::uint32_t>> inserted;
    inserted.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // A share of rectangles on a whole-pixel grid so that touching edges occur.
        Bounds<float> bounds = i % 3 == 0
            ? rect(static_cast<float>(grid(random) * 5), static_cast<float>(grid(random) * 5), 5.0f * (1 + grid(random) % 8), 5.0f * (grid(random) % 8))
            : rect(position(random), position(random), extent(random), extent(random));
        std::uint32_t expected = 1;
        for (auto const& [other, order] : inserted)
            if (BoundsTree::overlaps(bounds, other))
                expected = std::max(expected, order + 1);
        std::uint32_t order = tree.insert(bounds);
        ASSERT_EQ(order, expected) << "rectangle " << i << " " << bounds;
        inserted.emplace_back(bounds, order);
    }
    expect_sound(tree);
}
