#pragma once

#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/layout/anchored.h"

namespace ivra {

// The positioned overlay: its children leave the normal flow and are placed against an anchor
// point, flipped to the other side when that fits and kept inside the window's viewport.
class Anchored {
public:
    struct RequestLayoutState {
        std::vector<LayoutId> children;
    };
    struct PrepaintState { };

    Anchored&& anchor(OverlayAnchor anchor) &&
    {
        m_placement.anchor = anchor;
        return std::move(*this);
    }
    Anchored&& position(Point<Pixels> position) &&
    {
        m_placement.anchor_position = position;
        return std::move(*this);
    }
    Anchored&& offset(Point<Pixels> offset) &&
    {
        m_placement.offset = offset;
        return std::move(*this);
    }
    Anchored&& position_mode(OverlayPositionMode mode) &&
    {
        m_placement.position_mode = mode;
        return std::move(*this);
    }
    Anchored&& fit(OverlayFit fit) &&
    {
        m_placement.fit = fit;
        return std::move(*this);
    }
    Anchored&& child(ElementBox child) &&
    {
        m_children.push_back(std::move(child));
        return std::move(*this);
    }

    AnchoredPlacement const& placement() const { return m_placement; }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app);
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app);
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app);

private:
    std::vector<ElementBox> m_children;
    AnchoredPlacement m_placement;
};

// An overlay with the defaults: flipped to fit, its top-left corner on the element's own origin.
inline Anchored anchored() { return {}; }

}
