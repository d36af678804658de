#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/value/geometry.h"

namespace ivra::window::a11y {

using NodeId = std::uint64_t;

// One node of a window's accessibility tree as a frame builds it.
struct Node {
    std::uint8_t role { 0 };
    // Left, top, right, bottom in device pixels.
    std::array<double, 4> bounds {};
    std::vector<NodeId> children;
};

// What a finished frame hands to the platform's accessibility adapter.
struct TreeUpdate {
    std::vector<std::pair<NodeId, Node>> nodes;
};

// The nodes of the frame being built: the open ones on a stack, the closed ones in order.
struct Builder {
    std::vector<std::pair<NodeId, Node>> stack;
    std::vector<std::pair<NodeId, Node>> finished;
    std::unordered_set<NodeId> seen;
};

// A window's accessibility state, kept across frames.
struct A11yState {
    Builder builder;
    // Element bounds of each node in logical pixels, for action requests that name a node.
    std::unordered_map<NodeId, Bounds<Pixels>> node_bounds;
};

void begin_frame(A11yState& state);
TreeUpdate finish_frame(A11yState& state);
// False when a node with this id was already pushed in this frame; the node is then dropped.
bool push_node(Builder& builder, NodeId id, Node node);
void pop_node(Builder& builder);
void record_bounds(A11yState& state, NodeId id, Bounds<Pixels> bounds);

}

namespace ivra {
namespace a11y = window::a11y;
}
