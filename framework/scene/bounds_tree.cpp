#include "framework/scene/bounds_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.h"

namespace ivra::bounds_tree {

using geometry::total_order;

namespace {
// The union as origin and size, widened by a float step where origin + size would fall short of
// the far edge: a node that reaches less far than its leaf could prune an overlap away.
Bounds<float> cover(Bounds<float> const& a, Bounds<float> const& b)
{
    Bounds<float> u = a.union_with(b);
    float right = geometry::total_max(a.right(), b.right());
    float bottom = geometry::total_max(a.bottom(), b.bottom());
    while (u.right() < right)
        u.size.width = std::nextafter(u.size.width, INFINITY);
    while (u.bottom() < bottom)
        u.size.height = std::nextafter(u.size.height, INFINITY);
    return u;
}

// Most rectangles land inside the nodes above them already: those keep their bounds.
bool holds(std::array<std::int32_t, 4> const& outer, std::array<std::int32_t, 4> const& inner)
{
    return outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] && outer[3] >= inner[3];
}
}

void BoundsTree::clear()
{
    m_root.reset();
    m_max_leaf.reset();
    m_last_leaf.reset();
    m_nodes.clear();
    m_insert_path.clear();
    m_search_stack.clear();
}

std::uint32_t BoundsTree::highest_overlapping_order(Bounds<float> const& query)
{
    if (!m_root)
        return 0;
    auto edges = edges_of(query);
    if (m_max_leaf && edges_overlap(edges, m_nodes[*m_max_leaf].edges))
        return m_nodes[*m_max_leaf].max_order;

    // Painted in order, a rectangle mostly lies on the one drawn just before it (a label on its
    // button, a glyph run on its row): starting from that order prunes every subtree below it.
    std::uint32_t highest = 0;
    if (m_last_leaf && edges_overlap(edges, m_nodes[*m_last_leaf].edges))
        highest = m_nodes[*m_last_leaf].max_order;
    Node const& root = m_nodes[*m_root];
    if (root.max_order <= highest || !edges_overlap(edges, root.edges))
        return highest;
    if (root.is_leaf)
        return root.max_order;
    // Only internal nodes that overlap go on the stack: a leaf is settled where its parent is
    // read, and a node is tested once, not pushed and popped first.
    m_search_stack.clear();
    m_search_stack.push_back(*m_root);
    while (!m_search_stack.empty()) {
        Node const& node = m_nodes[m_search_stack.back()];
        m_search_stack.pop_back();
        if (node.max_order <= highest)
            continue;
        // The highest child sits last, so it is searched first and prunes the rest early.
        for (std::uint8_t i = 0; i < node.child_count; ++i) {
            Node const& child = m_nodes[node.children[i]];
            if (child.max_order <= highest || !edges_overlap(edges, child.edges))
                continue;
            if (child.is_leaf)
                highest = child.max_order;
            else
                m_search_stack.push_back(node.children[i]);
        }
    }
    return highest;
}

std::uint32_t BoundsTree::push_leaf(Bounds<float> bounds, std::uint32_t order)
{
    m_nodes.push_back(Node { .is_leaf = true, .child_count = 0, .max_order = order, .bounds = bounds, .children = {}, .edges = edges_of(bounds) });
    return static_cast<std::uint32_t>(m_nodes.size() - 1);
}

// An internal node over two nodes, the one with the higher order last; the added node goes last
// only when it is strictly higher.
std::uint32_t BoundsTree::push_pair(std::uint32_t existing, std::uint32_t added)
{
    Node const& a = m_nodes[existing];
    Node const& b = m_nodes[added];
    Node pair { .is_leaf = false, .child_count = 2, .max_order = std::max(a.max_order, b.max_order), .bounds = {}, .children = {}, .edges = {} };
    set_bounds(pair, cover(a.bounds, b.bounds));
    if (b.max_order > a.max_order)
        pair.children[0] = existing, pair.children[1] = added;
    else
        pair.children[0] = added, pair.children[1] = existing;
    m_nodes.push_back(pair);
    return static_cast<std::uint32_t>(m_nodes.size() - 1);
}

void BoundsTree::attach(std::uint32_t leaf, Bounds<float> const& bounds, std::uint32_t order)
{
    if (!m_root) {
        m_root = leaf;
        return;
    }
    if (m_nodes[*m_root].is_leaf) {
        m_root = push_pair(*m_root, leaf);
        return;
    }

    m_insert_path.clear();
    float right = bounds.origin.x + bounds.size.width;
    float bottom = bounds.origin.y + bounds.size.height;
    std::uint32_t index = *m_root;
    while (true) {
        if (m_nodes[index].is_leaf)
            base::fatal("Should only traverse internal nodes");
        m_insert_path.push_back(index);
        Node const& node = m_nodes[index];
        std::uint8_t best = 0;
        float best_cost = 0;
        // The choice only shapes the tree, never an order: plain float arithmetic picks the same
        // child as the total order for every finite rectangle, at a fifth of the cost.
        for (std::uint8_t i = 0; i < node.child_count; ++i) {
            Bounds<float> const& child = m_nodes[node.children[i]].bounds;
            float width = std::max(child.origin.x + child.size.width, right) - std::min(child.origin.x, bounds.origin.x);
            float height = std::max(child.origin.y + child.size.height, bottom) - std::min(child.origin.y, bounds.origin.y);
            float cost = width + height;
            if (i == 0 || cost < best_cost)
                best = i, best_cost = cost;
        }
        std::uint32_t chosen = node.children[best];
        if (!m_nodes[chosen].is_leaf) {
            index = chosen;
            continue;
        }
        if (node.child_count < MAX_CHILDREN) {
            Node& parent = m_nodes[index];
            std::uint8_t last = parent.child_count++;
            parent.children[last] = leaf;
            if (order <= parent.max_order)
                std::swap(parent.children[last], parent.children[last - 1]);
            if (!holds(parent.edges, m_nodes[leaf].edges))
                set_bounds(parent, cover(parent.bounds, bounds));
            parent.max_order = std::max(parent.max_order, order);
        } else {
            std::uint32_t pair = push_pair(chosen, leaf);
            Node& parent = m_nodes[index];
            parent.children[best] = pair;
            if (m_nodes[pair].max_order > parent.max_order)
                std::swap(parent.children[best], parent.children[MAX_CHILDREN - 1]);
        }
        break;
    }

    for (std::size_t depth = m_insert_path.size(); depth-- > 0;) {
        Node& node = m_nodes[m_insert_path[depth]];
        if (!holds(node.edges, m_nodes[leaf].edges))
            set_bounds(node, cover(node.bounds, bounds));
        if (node.max_order >= order)
            continue;
        node.max_order = order;
        if (depth + 1 == m_insert_path.size())
            continue;
        std::uint32_t through = m_insert_path[depth + 1];
        std::uint8_t last = node.child_count - 1;
        for (std::uint8_t i = 0; i < last; ++i)
            if (node.children[i] == through) {
                std::swap(node.children[i], node.children[last]);
                break;
            }
    }
}

std::uint32_t BoundsTree::insert(Bounds<float> bounds)
{
    std::uint32_t order = highest_overlapping_order(bounds) + 1;
    std::uint32_t leaf = push_leaf(bounds, order);
    attach(leaf, bounds, order);
    m_last_leaf = leaf;
    if (!m_max_leaf || order > m_nodes[*m_max_leaf].max_order)
        m_max_leaf = leaf;
    return order;
}

}
