#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/value/geometry.h"

namespace ivra::bounds_tree {

// Hands out draw orders: each rectangle gets one more than the highest order among the rectangles
// already inserted that it overlaps, 1 when it overlaps none. Rectangles that do not overlap share
// orders, which keeps the renderer's batches long. A bounding-volume tree with up to twelve
// children per node, tuned for that single query.
class BoundsTree {
public:
    static constexpr std::size_t MAX_CHILDREN = 12;

    struct Node {
        bool is_leaf = true;
        std::uint8_t child_count = 0;
        // The order of a leaf; the highest order below an internal node.
        std::uint32_t max_order = 0;
        Bounds<float> bounds;
        std::array<std::uint32_t, MAX_CHILDREN> children {};
        // The bounds' left, top, right and bottom as total-order keys: a search compares each
        // node it meets, and these make that four integer comparisons.
        std::array<std::int32_t, 4> edges {};
    };

    std::uint32_t insert(Bounds<float> bounds);
    void clear();

    // Read access for checks of the tree's shape.
    std::vector<Node> const& nodes() const { return m_nodes; }
    std::optional<std::uint32_t> root() const { return m_root; }

    // Strict: rectangles that only touch do not overlap.
    static bool overlaps(Bounds<float> const& a, Bounds<float> const& b)
    {
        using geometry::total_order_key;
        return total_order_key(a.left()) < total_order_key(b.right()) && total_order_key(b.left()) < total_order_key(a.right())
            && total_order_key(a.top()) < total_order_key(b.bottom()) && total_order_key(b.top()) < total_order_key(a.bottom());
    }

private:
    static std::array<std::int32_t, 4> edges_of(Bounds<float> const& bounds)
    {
        using geometry::total_order_key;
        return { total_order_key(bounds.left()), total_order_key(bounds.top()), total_order_key(bounds.right()), total_order_key(bounds.bottom()) };
    }
    // `overlaps` over the keys.
    static bool edges_overlap(std::array<std::int32_t, 4> const& a, std::array<std::int32_t, 4> const& b)
    {
        return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    }
    void set_bounds(Node& node, Bounds<float> const& bounds)
    {
        node.bounds = bounds;
        node.edges = edges_of(bounds);
    }

    std::uint32_t highest_overlapping_order(Bounds<float> const& query);
    std::uint32_t push_leaf(Bounds<float> bounds, std::uint32_t order);
    std::uint32_t push_pair(std::uint32_t existing, std::uint32_t added);
    void attach(std::uint32_t leaf, Bounds<float> const& bounds, std::uint32_t order);

    std::optional<std::uint32_t> m_root;
    std::optional<std::uint32_t> m_max_leaf;
    std::optional<std::uint32_t> m_last_leaf;
    std::vector<Node> m_nodes;
    std::vector<std::uint32_t> m_insert_path;
    std::vector<std::uint32_t> m_search_stack;
};

}

namespace ivra {
using bounds_tree::BoundsTree;
}
