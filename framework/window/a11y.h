#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "framework/core/entity_id.h"
#include "framework/platform/accessibility.h"
#include "framework/value/geometry.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ivra::window::a11y {

using platform::accessibility::Action;
using platform::accessibility::ActionData;
using platform::accessibility::ActionRequest;
using platform::accessibility::Node;
using platform::accessibility::NodeId;
using platform::accessibility::Role;
using platform::accessibility::Toggled;
using platform::accessibility::TreeUpdate;
using FocusId = EntityId;
using ivra_shared_string::SharedString;

// Called again for every request of its action; it gets the request's data, if any.
using ActionHandler = std::function<void(std::optional<ActionData> const&, Window&, App&)>;

// Node ids are hashes already; spreading them once more is all a map needs.
struct NodeIdHash {
    std::size_t operator()(NodeId id) const noexcept { return std::size_t(id * 0x9e3779b97f4a7c15ull); }
};

template<typename V>
using NodeMap = std::unordered_map<NodeId, V, NodeIdHash>;

// The receiving ends of what the adapter's handlers send from its threads.
struct Channels;

// The root and a fresh update that holds only it: what the adapter starts from.
TreeUpdate root_only_update(std::optional<SharedString> const& title);

// A window's accessibility state. Rebuilt in every frame that builds a tree; what the last such
// frame recorded (focusable nodes, bounds, action handlers) serves requests until the next one.
// Every change a frame makes is also kept in order, so that a view the next frame draws from its
// cache gives the tree the same nodes by replaying its part of this frame's record.
class A11yState {
public:
    A11yState();
    void begin_frame(std::optional<SharedString> const& title);
    // How far this frame's record has grown: the ends of a view's part of it.
    std::size_t position() const { return m_record.size(); }
    // Applies the previous frame's changes in [start, end) to this frame, as if made again.
    void replay(std::size_t start, std::size_t end);
    // False when a node with this id was already pushed in this frame; the node is then dropped.
    bool push_node(NodeId id, Node node);
    void pop_node();
    void set_focusable(NodeId id, FocusId focus);
    void set_focus(NodeId id);
    void set_active_descendant(NodeId id);
    TreeUpdate finish_frame();

    // Writes the message about a focused element that made no node, once per focus id.
    void report_missing_node(FocusId focus, std::string_view reason);

    void record_bounds(NodeId id, Bounds<Pixels> bounds);
    void add_action_handler(NodeId id, Action action, ActionHandler handler);

    NodeMap<FocusId> const& focusable() const { return m_focusable; }
    NodeMap<Bounds<Pixels>> const& node_bounds() const { return m_node_bounds; }
    NodeMap<std::vector<std::pair<Action, ActionHandler>>>& action_handlers() { return m_action_handlers; }
    std::optional<NodeId> focus_claim() const { return m_focus_claim; }
    std::optional<NodeId> active_descendant_claim() const { return m_active_descendant; }

private:
    struct Pushed {
        NodeId id;
        Node node;
    };
    struct Popped {
    };
    struct Bounded {
        NodeId id;
        Bounds<Pixels> bounds;
    };
    struct Focusable {
        NodeId id;
        FocusId focus;
    };
    struct Focused {
        NodeId id;
    };
    struct ActiveDescendant {
        NodeId id;
    };
    struct Handled {
        NodeId id;
        Action action;
        ActionHandler handler;
    };
    using Change = std::variant<Pushed, Popped, Bounded, Focusable, Focused, ActiveDescendant, Handled>;

    std::vector<Change> m_record;
    std::vector<Change> m_previous_record;
    std::optional<NodeId> m_focus_claim;
    std::optional<NodeId> m_active_descendant;
    std::vector<std::pair<NodeId, Node>> m_finished;
    std::unordered_set<NodeId, NodeIdHash> m_pushed;
    std::vector<NodeId> m_id_stack;
    std::vector<Node> m_node_stack;
    NodeMap<FocusId> m_focusable;
    NodeMap<Bounds<Pixels>> m_node_bounds;
    NodeMap<std::vector<std::pair<Action, ActionHandler>>> m_action_handlers;
    std::optional<FocusId> m_last_reported_focus;
};

}

namespace ivra {
namespace a11y = window::a11y;
}
