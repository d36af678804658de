/*
 * Lays out the children under one node, then moves them to their overlay position in prepaint and
 * paints them in order. The child layout ids travel from the layout step to prepaint, which needs
 * them to measure the content.
 */
#include "framework/element/anchored_element.h"

namespace ivra {

std::pair<LayoutId, Anchored::RequestLayoutState> Anchored::request_layout(GlobalElementId const*, Window& window, App& app)
{
    RequestLayoutState state;
    state.children.reserve(m_children.size());
    for (auto& child : m_children)
        state.children.push_back(child.request_layout(window, app));
    LayoutId id = window.request_layout(anchored_style(), std::span<LayoutId const>(state.children));
    return { id, std::move(state) };
}

Anchored::PrepaintState Anchored::prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app)
{
    if (state.children.empty())
        return {};
    // Starting from the first child's box keeps the union to the area the children really cover.
    // The early return above guarantees that there is a first child.
    Bounds<Pixels> first = window.layout_bounds(state.children.front());
    Bounds<Pixels> content = window.layout_bounds_union(std::span<LayoutId const>(state.children).subspan(1), first);
    // The window keeps no client inset of its own yet, so none narrows the viewport here.
    Point<Pixels> offset = anchored_offset(m_placement, bounds, content.size, window.viewport_size(), std::nullopt);
    // The offset holds only inside the callback, so the children have to be prepainted there.
    window.with_element_offset(offset, [&] {
        for (auto& child : m_children)
            child.prepaint(window, app);
    });
    return {};
}

void Anchored::paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app)
{
    for (auto& child : m_children)
        child.paint(window, app);
}

}
