#include "framework/window/a11y.h"

namespace ivra::window::a11y {

void begin_frame(A11yState& state)
{
    state.builder.stack.clear();
    state.builder.finished.clear();
    state.builder.seen.clear();
}

TreeUpdate finish_frame(A11yState& state)
{
    return TreeUpdate { std::exchange(state.builder.finished, {}) };
}

bool push_node(Builder& builder, NodeId id, Node node)
{
    if (!builder.seen.insert(id).second)
        return false;
    if (!builder.stack.empty())
        builder.stack.back().second.children.push_back(id);
    builder.stack.emplace_back(id, std::move(node));
    return true;
}

void pop_node(Builder& builder)
{
    if (builder.stack.empty())
        return;
    builder.finished.push_back(std::move(builder.stack.back()));
    builder.stack.pop_back();
}

void record_bounds(A11yState& state, NodeId id, Bounds<Pixels> bounds)
{
    state.node_bounds.insert_or_assign(id, bounds);
}

}
