#include "framework/window/frame.h"

#include <algorithm>

namespace ivra {

DispatchNodeId FrameDispatchNodes::push_node()
{
    DispatchNodeId id = m_parents.size();
    m_parents.push_back(m_stack.empty() ? std::nullopt : std::optional(m_stack.back()));
    m_stack.push_back(id);
    return id;
}

void FrameDispatchNodes::pop_node()
{
    if (!m_stack.empty())
        m_stack.pop_back();
}

void FrameDispatchNodes::switch_to_node(DispatchNodeId node)
{
    // The path from the root to the node becomes the open path again.
    m_stack.clear();
    for (std::optional<DispatchNodeId> at = node; at; at = m_parents.at(*at))
        m_stack.push_back(*at);
    std::reverse(m_stack.begin(), m_stack.end());
}

std::optional<DispatchNodeId> FrameDispatchNodes::active_node() const
{
    if (m_stack.empty())
        return std::nullopt;
    return m_stack.back();
}

void FrameDispatchNodes::clear()
{
    m_parents.clear();
    m_stack.clear();
}

void Frame::clear()
{
    element_states.clear();
    accessed_element_states.clear();
    dispatch.clear();
}

}
