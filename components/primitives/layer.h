#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::primitives::layer {

// A raised element waiting in its layer: where it stood and in which order it paints.
struct RaisedEntry {
    std::vector<ivra::ElementId> id_path;
    ivra::ElementBox element;
    ivra::Point<ivra::Pixels> offset;
    std::uint64_t priority;
};

// Collects the raised elements inside it and draws them on top of its own content, each laid out
// on its own against the window: a popup inside a dialog stays above the dialog, within it.
class Layer {
public:
    explicit Layer(ivra::ElementBox child)
        : m_child(std::move(child))
    {
    }

    struct RequestLayoutState { };
    struct PrepaintState {
        std::vector<RaisedEntry> entries;
    };

    std::pair<ivra::LayoutId, RequestLayoutState> request_layout(ivra::GlobalElementId const* id, ivra::Window& window, ivra::App& app);
    PrepaintState prepaint(ivra::GlobalElementId const* id, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, ivra::Window& window, ivra::App& app);
    void paint(ivra::GlobalElementId const* id, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, PrepaintState& entries, ivra::Window& window,
        ivra::App& app);

private:
    ivra::ElementBox m_child;
};

// An element drawn after and above the ordinary content: by the nearest enclosing layer, where it
// takes no room, or else as one of the window's deferred draws.
class Raised {
public:
    Raised(ivra::ElementId id, ivra::ElementBox child, std::uint64_t priority = 0)
        : m_id(std::move(id))
        , m_child(std::move(child))
        , m_priority(priority)
    {
    }

    std::optional<ivra::ElementId> id() const { return m_id; }

    struct RequestLayoutState { };
    struct PrepaintState { };

    std::pair<ivra::LayoutId, RequestLayoutState> request_layout(ivra::GlobalElementId const* id, ivra::Window& window, ivra::App& app);
    PrepaintState prepaint(ivra::GlobalElementId const* id, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, ivra::Window& window, ivra::App& app);
    void paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels>, RequestLayoutState&, PrepaintState&, ivra::Window&, ivra::App&) { }

private:
    ivra::ElementId m_id;
    std::optional<ivra::ElementBox> m_child;
    std::uint64_t m_priority;
    bool m_in_layer = false;
};

namespace detail {
// Takes the innermost open layer's frame off the stack; only tests that break the pairing use it.
std::vector<RaisedEntry> pop_frame();
}

// A raised layer: content raised as a whole, collecting what is raised inside it.
Raised raised_layer(ivra::ElementId id, ivra::ElementBox content);

}
