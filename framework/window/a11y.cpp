/*
 * Builds a window's accessibility tree once per frame. begin_frame opens the root under id 0,
 * pushes and pops nest the nodes below it, and finish_frame closes what is open, settles the focus
 * and returns an update whose child references all resolve. Two stacks, one of ids and one of
 * nodes, hold the open path and move in step. Each change is also appended to a record; replay
 * reads the previous frame's record and sends its changes through the same methods, so they enter
 * the current record too and can be replayed again a frame later.
 */
#include "framework/window/a11y.h"

#include <algorithm>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"

namespace ivra::window::a11y {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window::a11y";
// The usual nesting fits without growing the stacks in a steady frame.
constexpr std::size_t STACK_ROOM = 16;

// Without a title the label stays as the node's default.
Node root_node(std::optional<SharedString> const& title)
{
    Node root;
    root.role = Role::Window;
    if (title)
        root.label = title->to_string();
    return root;
}

}

TreeUpdate root_only_update(std::optional<SharedString> const& title)
{
    TreeUpdate update;
    update.nodes.emplace_back(0, root_node(title));
    update.tree = platform::accessibility::TreeDescription {};
    update.focus = 0;
    return update;
}

A11yState::A11yState()
{
    m_id_stack.reserve(STACK_ROOM);
    m_node_stack.reserve(STACK_ROOM);
}

void A11yState::begin_frame(std::optional<SharedString> const& title)
{
    // The swap must come before the clear: it keeps the finished frame's record for replay and
    // reuses the older one's storage for this frame.
    std::swap(m_record, m_previous_record);
    m_record.clear();
    m_focusable.clear();
    m_node_bounds.clear();
    m_action_handlers.clear();
    m_finished.clear();
    m_id_stack.clear();
    m_node_stack.clear();
    m_pushed.clear();
    // The root is neither recorded nor added to the pushed ids, which is why the checks on pushed
    // ids treat 0 separately. The last reported focus is not cleared here, or its message would
    // repeat in every frame.
    m_id_stack.push_back(0);
    m_node_stack.push_back(root_node(title));
    m_focus_claim.reset();
    m_active_descendant.reset();
}

bool A11yState::push_node(NodeId id, Node node)
{
    // A refused node leaves the stacks and the record untouched, so the caller must not pop for
    // it: that pop would close the parent instead.
    if (!m_pushed.insert(id).second)
        return false;
    // The record takes its copy before any child is attached. On replay the children's own pushes
    // attach them again; a copy taken at the pop would list them twice.
    m_record.emplace_back(Pushed { id, node });
    if (!m_node_stack.empty())
        m_node_stack.back().children.push_back(id);
    m_id_stack.push_back(id);
    m_node_stack.push_back(std::move(node));
    return true;
}

void A11yState::pop_node()
{
    m_record.emplace_back(Popped {});
    std::optional<NodeId> id;
    std::optional<Node> node;
    if (!m_id_stack.empty()) {
        id = m_id_stack.back();
        m_id_stack.pop_back();
    }
    if (!m_node_stack.empty()) {
        node = std::move(m_node_stack.back());
        m_node_stack.pop_back();
    }
    // A node is finished only after its children, so the list runs from the leaves up and the root
    // comes last.
    if (id && node)
        m_finished.emplace_back(*id, std::move(*node));
}

void A11yState::record_bounds(NodeId id, Bounds<Pixels> bounds)
{
    m_record.emplace_back(Bounded { id, bounds });
    // A second call for the same node replaces its bounds.
    m_node_bounds.insert_or_assign(id, bounds);
}

void A11yState::set_focusable(NodeId id, FocusId focus)
{
    m_record.emplace_back(Focusable { id, focus });
    m_focusable.insert_or_assign(id, focus);
}

void A11yState::report_missing_node(FocusId focus, std::string_view reason)
{
    // Only the latest id is remembered: focus going 5, 5, 8, 5 writes three messages.
    if (m_last_reported_focus == focus)
        return;
    m_last_reported_focus = focus;
    LOG_INFO(LOG_TARGET,
        "a11y: focused element (FocusId({})) has no accessibility node ({}); assistive technology will announce the whole window instead. "
        "Give it both an `.id(...)` and a `.role(...)` to expose it.",
        focus, reason);
}

void A11yState::set_focus(NodeId id)
{
    // Recorded before the checks, so a call that has no effect now is judged afresh when it is
    // replayed.
    m_record.emplace_back(Focused { id });
    auto focusable = m_focusable.find(id);
    if (focusable == m_focusable.end())
        LOG_WARN(LOG_TARGET, "a11y: set_focus called for a node that was not registered with set_focusable (#{})", id);
    // A node that was not pushed makes no claim, and the focus then stays with an earlier claim or
    // falls to the root.
    if (id != 0 && !m_pushed.contains(id)) {
        if (focusable != m_focusable.end())
            report_missing_node(focusable->second, "it has an id but no role");
        return;
    }
    // The focus has a node again; should it lose it later, that is reported anew.
    m_last_reported_focus.reset();
    if (m_focus_claim)
        LOG_WARN(LOG_TARGET, "a11y: set_focus called more than once in a single frame; using last-wins (#{})", id);
    m_focus_claim = id;
}

void A11yState::set_active_descendant(NodeId id)
{
    m_record.emplace_back(ActiveDescendant { id });
    if (m_focus_claim == id) {
        LOG_WARN(LOG_TARGET, "a11y: set_active_descendant called on the focused node (#{})", id);
        return;
    }
    if (id != 0 && !m_pushed.contains(id))
        return;
    if (!m_focus_claim)
        return;
    // Guards the subtraction below, which would wrap around on an empty stack.
    if (m_id_stack.empty())
        return;
    // The innermost open node is left out, so the focused node must lie strictly above it. With 0,
    // 5, 9 open, a focus claim on 5 lets the call through, but one on 9 does not.
    auto ancestors = std::span(m_id_stack).first(m_id_stack.size() - 1);
    if (std::find(ancestors.begin(), ancestors.end(), *m_focus_claim) == ancestors.end())
        return;
    if (m_active_descendant && *m_active_descendant != id)
        LOG_WARN(LOG_TARGET, "a11y: multiple nodes claimed the active descendant this frame; using last-wins (#{})", id);
    m_active_descendant = id;
}

TreeUpdate A11yState::finish_frame()
{
    if (m_id_stack.size() != 1)
        LOG_ERROR(LOG_TARGET, "a11y: Stack imbalance at end of frame: expected 1 (root), got {}. Some elements may have pushed without popping.",
            m_id_stack.size());
    // Closes the root and whatever was left open, so an imbalance still gives a complete tree.
    while (!m_id_stack.empty() || !m_node_stack.empty())
        pop_node();

    // An active descendant goes before the focus claim, and the root stands in when there is
    // neither.
    NodeId focus = m_focus_claim.value_or(0);
    if (m_active_descendant) {
        NodeId claimed = *m_active_descendant;
        if (claimed == 0 || m_pushed.contains(claimed)) {
            focus = claimed;
        } else {
            LOG_WARN(LOG_TARGET, "active_descendant set to #{}, which is not in the tree", claimed);
        }
    }

    TreeUpdate update;
    // Must follow the pops above, which add the last nodes. The list is left empty with room for
    // as many nodes in the next frame.
    update.nodes = std::exchange(m_finished, {});
    m_finished.reserve(update.nodes.size());
    std::unordered_set<NodeId, NodeIdHash> present;
    present.reserve(update.nodes.size());
    for (auto const& [id, node] : update.nodes)
        present.insert(id);

    // The focus in the update must name one of its nodes, so an id that is not among them is
    // replaced by the root, which is finished last.
    if (!present.contains(focus)) {
        LOG_ERROR(LOG_TARGET, "a11y: Focused node #{} is not in the tree ({} nodes). Falling back to root. This is a bug in the a11y tree builder.", focus,
            update.nodes.size());
        focus = 0;
    }
    for (auto& [id, node] : update.nodes) {
        auto missing = std::count_if(node.children.begin(), node.children.end(), [&](NodeId child) { return !present.contains(child); });
        if (missing == 0)
            continue;
        LOG_ERROR(LOG_TARGET, "a11y: Node #{} references {} children not present in the tree. Stripping invalid child references.", id, missing);
        // Only the dangling references go; the node and its other children stay.
        std::erase_if(node.children, [&](NodeId child) { return !present.contains(child); });
    }
    update.tree = platform::accessibility::TreeDescription {};
    update.focus = focus;
    return update;
}

void A11yState::add_action_handler(NodeId id, Action action, ActionHandler handler)
{
    // The record gets a copy first, because the next line moves the handler away.
    m_record.emplace_back(Handled { id, action, handler });
    m_action_handlers[id].emplace_back(action, std::move(handler));
}

void A11yState::replay(std::size_t start, std::size_t end)
{
    // The order of the two bounds is tested too, since the length computed from them below is
    // unsigned.
    if (start > end || end > m_previous_record.size())
        base::fatal(fmt::format("the replayed changes {}..{} lie within the previous frame's {}", start, end, m_previous_record.size()));
    // A node pushed outside the view first this time takes the id: as when the view renders, its
    // subtree then joins the nearest pushed ancestor, and its pop and bounds go with it.
    std::vector<bool> accepted;
    // Each change is replayed at most once: a view's part of the record is reused by one view.
    for (auto& change : std::span(m_previous_record).subspan(start, end - start)) {
        std::visit(
            [&]<typename C>(C& recorded) {
                if constexpr (std::is_same_v<C, Pushed>) {
                    // Remembers for each open replayed push whether it was taken. If 7 is refused
                    // and its child 8 accepted, the list reads false, true: the first pop closes
                    // 8, the second is skipped.
                    accepted.push_back(push_node(recorded.id, std::move(recorded.node)));
                } else if constexpr (std::is_same_v<C, Popped>) {
                    // An empty list means the matching push lies before the replayed range, so the
                    // pop goes through.
                    bool pushed = accepted.empty() || accepted.back();
                    if (!accepted.empty())
                        accepted.pop_back();
                    if (pushed)
                        pop_node();
                } else if constexpr (std::is_same_v<C, Bounded>) {
                    // Bounds follow the innermost replayed push, so a refused node does not
                    // overwrite the bounds of the one that holds its id.
                    if (accepted.empty() || accepted.back())
                        record_bounds(recorded.id, recorded.bounds);
                } else if constexpr (std::is_same_v<C, Focusable>) {
                    set_focusable(recorded.id, recorded.focus);
                } else if constexpr (std::is_same_v<C, Focused>) {
                    set_focus(recorded.id);
                } else if constexpr (std::is_same_v<C, ActiveDescendant>) {
                    set_active_descendant(recorded.id);
                } else {
                    add_action_handler(recorded.id, recorded.action, std::move(recorded.handler));
                }
            },
            change);
    }
}

}
