#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/primitives/layer.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::primitives::backdrop {

enum class Placement : std::uint8_t { Centre,
    Left,
    Right,
    Top,
    Bottom };

using Dismiss = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

// A window-sized scrim with content placed on it, raised above everything as a layer. A press on
// the scrim dismisses when a dismiss callback is set.
class Backdrop {
public:
    explicit Backdrop(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Backdrop&& dismiss(Dismiss callback) &&
    {
        m_dismiss = std::move(callback);
        return std::move(*this);
    }
    Backdrop&& child(ivra::ElementBox child) &&
    {
        m_children.push_back(std::move(child));
        return std::move(*this);
    }
    Backdrop&& placement(Placement placement) &&
    {
        m_placement = placement;
        return std::move(*this);
    }

    layer::Raised render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    Dismiss m_dismiss;
    std::vector<ivra::ElementBox> m_children;
    Placement m_placement = Placement::Centre;
};

}
