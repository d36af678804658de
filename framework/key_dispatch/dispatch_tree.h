/*
 * Routes keyboard input through a tree of nodes kept in one flat vector, whose indexes serve as
 * node ids. While building, push_node opens a child of the active node, the setters and on_ calls
 * describe it, and pop_node closes it. Afterwards a node id is turned into a path, and
 * match_keystroke runs the keymap over the contexts on that path. Its outcome carries the pending
 * keystrokes that the caller passes back with the next keystroke.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/arena/recycling_hash.h"
#include "framework/core/action.h"
#include "framework/core/dispatch_phase.h"
#include "framework/core/entity_id.h"
#include "framework/core/focus_handle.h"
#include "framework/keymap/keymap.h"
#include "framework/platform/input.h"

namespace ivra {

class App;
class Window;

using DispatchNodeId = std::size_t;
// A key event travels type-erased with its type identity; listeners pick the kinds they handle.
using KeyListener = std::shared_ptr<std::function<void(void const* event, TypeId event_type, DispatchPhase, Window&, App&)> const>;
using ModifiersChangedListener = std::shared_ptr<std::function<void(ModifiersChangedEvent const&, Window&, App&)> const>;
using ActionListener = std::shared_ptr<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>;

struct DispatchNode {
    // An index into the same tree, so copying a node to another tree has to rewrite it.
    std::optional<DispatchNodeId> parent;
    std::vector<KeyListener> key_listeners;
    std::vector<std::pair<TypeId, ActionListener>> action_listeners;
    std::vector<ModifiersChangedListener> modifiers_changed_listeners;
    std::optional<KeyContext> context;
    std::optional<FocusId> focus_id;
    // Stays empty on a nested node that records the view of an enclosing one; the view keeps
    // mapping to the outer node.
    std::optional<EntityId> view_id;
};

// A keystroke that sat in the pending input and is delivered again, with what its prefix bound.
struct ReplayedKeystroke {
    Keystroke keystroke;
    std::vector<KeyBinding> bindings;
};

struct KeystrokeOutcome {
    std::vector<Keystroke> pending;
    // True when the pending keystrokes are a full binding that a longer one extends. With ctrl-k
    // and ctrl-k ctrl-s both bound, typing ctrl-k sets this and leaves `bindings` empty.
    bool pending_completes_binding { false };
    std::vector<KeyBinding> bindings;
    std::vector<ReplayedKeystroke> replays;
    std::vector<KeyContext> context_stack;
};

struct CopiedNodeRange {
    // Both ranges are half-open: { 1, 4 } stands for nodes 1, 2 and 3.
    std::pair<DispatchNodeId, DispatchNodeId> old_range;
    std::pair<DispatchNodeId, DispatchNodeId> new_range;
    bool focus_found { false };
};

// One frame's mirror of the element tree for keyboard input: built while the frame is prepainted
// and painted, then asked, once the frame is shown, which contexts, bindings and listeners lie on
// the path to the focused element. Storage is kept across frames and only emptied.
class DispatchTree {
public:
    struct InputMatch {
        std::vector<KeyBinding> bindings;
        bool pending { false };
        std::vector<KeyContext> context_stack;
    };

    explicit DispatchTree(std::shared_ptr<KeymapCell> keymap);

    DispatchNodeId push_node();
    void pop_node();
    void set_context(KeyContext const& context);
    void record_focus_id(FocusId id);
    void record_view_id(EntityId id);
    void switch_to_node(DispatchNodeId target);
    void clear();
    // `source` is mutable because listeners are moved out of its nodes. A copied node whose parent
    // lies outside the range goes under the node open here.
    CopiedNodeRange copy_nodes_from(std::pair<DispatchNodeId, DispatchNodeId> old_range, DispatchTree& source, std::optional<FocusId> focused);

    void on_key_event(KeyListener listener);
    void on_modifiers_changed(ModifiersChangedListener listener);
    void on_action(TypeId action_type, ActionListener listener);

    std::optional<DispatchNodeId> active_node() const;
    // There is no bounds check, so `id` must be below node_count(). The reference can dangle once
    // a push makes the vector grow.
    DispatchNode const& node(DispatchNodeId id) const { return m_nodes[id]; }
    std::size_t node_count() const { return m_nodes.size(); }
    std::optional<DispatchNodeId> focusable_node_id(FocusId id) const;
    std::optional<DispatchNodeId> view_node_id(EntityId id) const;

    std::vector<DispatchNodeId> dispatch_path(DispatchNodeId target) const;
    std::vector<KeyContext> context_stack_for_path(std::span<DispatchNodeId const> path) const;
    std::vector<FocusId> focus_path(FocusId id) const;
    bool is_focus_ancestor(FocusId container, FocusId item) const;
    bool handles_action(Action const& action, DispatchNodeId target) const;

    InputMatch match_input(std::span<Keystroke const> input, std::span<DispatchNodeId const> path) const;
    // Gives nothing for a binding that loses its keystrokes to another one in these contexts.
    std::optional<KeyBinding> binding_for_action(Action const& action, std::span<KeyContext const> context_stack) const;
    KeystrokeOutcome match_keystroke(Keystroke keystroke, std::vector<Keystroke> pending, std::span<DispatchNodeId const> path) const;
    // `input` must hold at least one keystroke; an empty one stops the program.
    std::pair<std::vector<Keystroke>, std::vector<ReplayedKeystroke>> flush_pending(std::span<Keystroke const> input, std::span<DispatchNodeId const> path) const;
    std::vector<ReplayedKeystroke> flush_all_pending(std::vector<Keystroke> input, std::span<DispatchNodeId const> path) const;

    std::span<KeyContext const> context_stack() const { return m_context_stack; }

private:
    DispatchNode& active();

    std::vector<DispatchNodeId> m_node_stack;
    // Has entries only for open nodes with a context, so it can be shorter than the node stack.
    std::vector<KeyContext> m_context_stack;
    std::vector<EntityId> m_view_stack;
    std::vector<DispatchNode> m_nodes;
    RecyclingMap<FocusId, DispatchNodeId> m_nodes_by_focus_id;
    RecyclingMap<EntityId, DispatchNodeId> m_nodes_by_view_id;
    std::shared_ptr<KeymapCell> m_keymap;
};

}
