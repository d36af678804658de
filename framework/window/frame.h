#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "framework/window/element_state.h"

namespace ivra {

using DispatchNodeId = std::size_t;

// The dispatch nodes the elements of a frame open: each node's parent, the path of open nodes and
// the node that listeners attach to. Only the shape that the element steps need.
class FrameDispatchNodes {
public:
    DispatchNodeId push_node();
    void pop_node();
    void switch_to_node(DispatchNodeId node);
    std::optional<DispatchNodeId> active_node() const;
    std::optional<DispatchNodeId> parent(DispatchNodeId node) const { return m_parents.at(node); }
    std::size_t size() const { return m_parents.size(); }
    void clear();

private:
    std::vector<std::optional<DispatchNodeId>> m_parents;
    std::vector<DispatchNodeId> m_stack;
};

// What one frame keeps for the element steps.
struct Frame {
    ElementStateMap element_states;
    std::vector<ElementStateKey> accessed_element_states;
    FrameDispatchNodes dispatch;

    void clear();
};

}
