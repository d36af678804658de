/*
 * Keeps the nodes that key and action dispatch walks through, in one vector where each node holds
 * its parent's index. While the tree is built, push_node and pop_node open and close nodes, the
 * recording methods write to the innermost open one, and the context and view stacks follow the
 * open path. Lookups go from a focus or view id to a node and then up the parent links. Matching
 * turns such a path into key contexts, asks the shared keymap, and decides whether keystrokes
 * wait, match or are replayed. Node ids are plain indices and lose their meaning at clear().
 */
#include "framework/key_dispatch/dispatch_tree.h"

#include <algorithm>

#include "base/fatal.h"

namespace ivra {

DispatchTree::DispatchTree(std::shared_ptr<KeymapCell> keymap)
    : m_keymap(std::move(keymap))
{
}

// The reference points into m_nodes, so the next push_node may leave it dangling. Having no open
// node is a fatal error and not an empty result.
DispatchNode& DispatchTree::active()
{
    if (m_node_stack.empty())
        base::fatal("the dispatch tree has an open node");
    return m_nodes[m_node_stack.back()];
}

std::optional<DispatchNodeId> DispatchTree::active_node() const
{
    if (m_node_stack.empty())
        return std::nullopt;
    return m_node_stack.back();
}

DispatchNodeId DispatchTree::push_node()
{
    auto id = m_nodes.size();
    DispatchNode node;
    // The parent must be read before the new id goes on the stack, or the node would become its
    // own parent. With nothing open the node is a root.
    node.parent = active_node();
    m_nodes.push_back(std::move(node));
    m_node_stack.push_back(id);
    return id;
}

// Takes off one context and one view, and only if this node recorded them. The stacks stay level
// as long as a node sets its context once.
void DispatchTree::pop_node()
{
    auto const& node = active();
    if (node.context && !m_context_stack.empty())
        m_context_stack.pop_back();
    if (node.view_id && !m_view_stack.empty())
        m_view_stack.pop_back();
    m_node_stack.pop_back();
}

void DispatchTree::set_context(KeyContext const& context)
{
    // Two clones: the one on the node serves later lookups by path, the one on the stack belongs
    // to the path open now.
    active().context = context.clone();
    m_context_stack.push_back(context.clone());
}

void DispatchTree::record_focus_id(FocusId id)
{
    active().focus_id = id;
    // active() above has already stopped on an empty stack, so back() is valid here. When two
    // nodes record the same focus id, the later one is found.
    m_nodes_by_focus_id.insert_or_assign(id, m_node_stack.back());
}

void DispatchTree::record_view_id(EntityId id)
{
    // A view already innermost is not recorded again. The map keeps pointing to its outer node,
    // and as this node gets no view id, pop_node won't take the outer node's entry off the stack.
    if (!m_view_stack.empty() && m_view_stack.back() == id)
        return;
    active().view_id = id;
    m_nodes_by_view_id.insert_or_assign(id, m_node_stack.back());
    m_view_stack.push_back(id);
}

// Makes target the innermost open node. With nodes 0, 1, 3 open and a target 4 whose parent is 1,
// node 3 is closed and 4 is opened. The target must be an existing index, as it isn't checked.
void DispatchTree::switch_to_node(DispatchNodeId target)
{
    auto const parent = m_nodes[target].parent;
    if (!m_node_stack.empty() && parent) {
        // Stops at the target's parent. If that parent isn't open, everything is closed and the
        // rebuild below takes over.
        while (!m_node_stack.empty() && m_node_stack.back() != *parent)
            pop_node();
    } else if (!m_node_stack.empty()) {
        while (!m_node_stack.empty())
            pop_node();
    }
    if (m_node_stack.empty() && parent) {
        // The target's ancestors are not open: rebuild the stacks from its root down.
        for (std::optional<DispatchNodeId> at = target; at; at = m_nodes[*at].parent) {
            auto const& node = m_nodes[*at];
            if (node.context)
                m_context_stack.push_back(node.context->clone());
            if (node.view_id)
                m_view_stack.push_back(*node.view_id);
            m_node_stack.push_back(*at);
        }
        // The walk went from the target up to the root, while the stacks hold the root first.
        // Reversing them whole is right because they were empty before the walk.
        std::reverse(m_context_stack.begin(), m_context_stack.end());
        std::reverse(m_view_stack.begin(), m_view_stack.end());
        std::reverse(m_node_stack.begin(), m_node_stack.end());
        return;
    }
    auto const& node = m_nodes[target];
    m_node_stack.push_back(target);
    if (node.view_id)
        m_view_stack.push_back(*node.view_id);
    if (node.context)
        m_context_stack.push_back(node.context->clone());
}

// Ids start again from 0 afterwards, so none from before may be kept. The keymap stays.
void DispatchTree::clear()
{
    m_node_stack.clear();
    m_context_stack.clear();
    m_view_stack.clear();
    m_nodes.clear();
    m_nodes_by_focus_id.clear();
    m_nodes_by_view_id.clear();
}

// Appends the nodes of a half-open range of source to this tree under the node open here, and
// takes their listeners along. It relies on parents having lower ids than their children, which
// push_node ensures.
CopiedNodeRange DispatchTree::copy_nodes_from(std::pair<DispatchNodeId, DispatchNodeId> old_range, DispatchTree& source, std::optional<FocusId> focused)
{
    CopiedNodeRange result { old_range, { m_nodes.size(), m_nodes.size() }, false };
    std::vector<DispatchNodeId> copied_ancestors;
    for (auto id = old_range.first; id < old_range.second; ++id) {
        auto& node = source.m_nodes[id];
        // Closes copies until the innermost is this node's parent. For old nodes 5, 6 and 7, where
        // 6 and 7 are children of 5, reaching 7 closes the copy of 6 and leaves that of 5 open. A
        // node whose parent lies outside the range closes them all.
        while (!copied_ancestors.empty() && (!node.parent || copied_ancestors.back() != *node.parent)) {
            copied_ancestors.pop_back();
            pop_node();
        }
        copied_ancestors.push_back(id);
        // Without the first test, a missing focused id would equal the missing id of any node that
        // can't be focused.
        if (focused && node.focus_id == focused)
            result.focus_found = true;
        push_node();
        // Goes through the recording methods so that this tree's maps and stacks get the new ids,
        // too.
        if (node.context)
            set_context(*node.context);
        if (node.focus_id)
            record_focus_id(*node.focus_id);
        if (node.view_id)
            record_view_id(*node.view_id);
        auto& copy = active();
        // The listeners are moved out and the source node is left with empty lists, so a range can
        // hand them over only once.
        copy.key_listeners = std::exchange(node.key_listeners, {});
        copy.action_listeners = std::exchange(node.action_listeners, {});
        copy.modifiers_changed_listeners = std::exchange(node.modifiers_changed_listeners, {});
    }
    for (std::size_t i = 0; i < copied_ancestors.size(); ++i)
        pop_node();
    // One node was pushed per old id, so the new range is as long as the old one, and an old id
    // maps to new_range.first plus its offset.
    result.new_range.second = m_nodes.size();
    return result;
}

void DispatchTree::on_key_event(KeyListener listener)
{
    active().key_listeners.push_back(std::move(listener));
}

void DispatchTree::on_modifiers_changed(ModifiersChangedListener listener)
{
    active().modifiers_changed_listeners.push_back(std::move(listener));
}

void DispatchTree::on_action(TypeId action_type, ActionListener listener)
{
    active().action_listeners.emplace_back(action_type, std::move(listener));
}

// Gives nothing for an id that hasn't been recorded since the last clear().
std::optional<DispatchNodeId> DispatchTree::focusable_node_id(FocusId id) const
{
    auto found = m_nodes_by_focus_id.find(id);
    return found == m_nodes_by_focus_id.end() ? std::nullopt : std::optional(found->second);
}

std::optional<DispatchNodeId> DispatchTree::view_node_id(EntityId id) const
{
    auto found = m_nodes_by_view_id.find(id);
    return found == m_nodes_by_view_id.end() ? std::nullopt : std::optional(found->second);
}

// Root first, target last. The target must be a valid index.
std::vector<DispatchNodeId> DispatchTree::dispatch_path(DispatchNodeId target) const
{
    std::vector<DispatchNodeId> path;
    for (std::optional<DispatchNodeId> at = target; at; at = m_nodes[*at].parent)
        path.push_back(*at);
    std::reverse(path.begin(), path.end());
    return path;
}

// Nodes without a context are skipped, so the stack can be shorter than the path and its positions
// don't line up with it.
std::vector<KeyContext> DispatchTree::context_stack_for_path(std::span<DispatchNodeId const> path) const
{
    std::vector<KeyContext> stack;
    for (auto id : path)
        if (m_nodes[id].context)
            stack.push_back(m_nodes[id].context->clone());
    return stack;
}

std::vector<FocusId> DispatchTree::focus_path(FocusId id) const
{
    std::vector<FocusId> path;
    auto node = focusable_node_id(id);
    for (std::optional<DispatchNodeId> at = node; at; at = m_nodes[*at].parent)
        if (m_nodes[*at].focus_id)
            path.push_back(*m_nodes[*at].focus_id);
    std::reverse(path.begin(), path.end());
    return path;
}

// An id counts as its own ancestor, even if it isn't in the tree. Otherwise both must be recorded.
bool DispatchTree::is_focus_ancestor(FocusId container, FocusId item) const
{
    if (container == item)
        return true;
    auto container_node = focusable_node_id(container);
    auto item_node = focusable_node_id(item);
    if (!container_node || !item_node)
        return false;
    for (std::optional<DispatchNodeId> at = item_node; at; at = m_nodes[*at].parent)
        if (*at == *container_node)
            return true;
    return false;
}

bool DispatchTree::handles_action(Action const& action, DispatchNodeId target) const
{
    auto type = action.type_id();
    for (auto id : dispatch_path(target))
        for (auto const& [listener_type, listener] : m_nodes[id].action_listeners)
            if (listener_type == type)
                return true;
    return false;
}

// The context stack is handed back with the match, so a caller needn't build it a second time.
DispatchTree::InputMatch DispatchTree::match_input(std::span<Keystroke const> input, std::span<DispatchNodeId const> path) const
{
    auto stack = context_stack_for_path(path);
    auto keymap = m_keymap->read();
    auto found = keymap->match_input(input, stack);
    return { std::move(found.bindings), found.pending, std::move(stack) };
}

std::optional<KeyBinding> DispatchTree::binding_for_action(Action const& action, std::span<KeyContext const> context_stack) const
{
    auto keymap = m_keymap->read();
    return keymap->binding_for_action(action, context_stack);
}

KeystrokeOutcome DispatchTree::match_keystroke(Keystroke keystroke, std::vector<Keystroke> pending, std::span<DispatchNodeId const> path) const
{
    pending.push_back(keystroke);
    auto found = match_input(pending, path);
    KeystrokeOutcome outcome;
    outcome.context_stack = std::move(found.context_stack);
    // Waiting wins over a binding that is already complete. The flag tells the caller that the
    // keystrokes so far would match by themselves.
    if (found.pending) {
        outcome.pending = std::move(pending);
        outcome.pending_completes_binding = !found.bindings.empty();
        return outcome;
    }
    if (!found.bindings.empty()) {
        outcome.bindings = std::move(found.bindings);
        return outcome;
    }
    // A single keystroke without a match has nothing before it to replay, so the outcome carries
    // only the context stack.
    if (pending.size() == 1)
        return outcome;
    // Earlier keystrokes now lead nowhere: deliver them again, then try this one alone.
    pending.pop_back();
    // With a and b pending, a bound alone and c typed, a is replayed with its binding and the next
    // try is b, c. Each flush removes at least one keystroke, so the recursion ends.
    auto [remaining, replays] = flush_pending(pending, path);
    auto rest = match_keystroke(std::move(keystroke), std::move(remaining), path);
    // The earlier replays go first, to keep the order of typing.
    replays.insert(replays.end(), std::make_move_iterator(rest.replays.begin()), std::make_move_iterator(rest.replays.end()));
    rest.replays = std::move(replays);
    return rest;
}

// Looks for the longest beginning of the input that has a binding and returns what follows it as
// still pending.
std::pair<std::vector<Keystroke>, std::vector<ReplayedKeystroke>> DispatchTree::flush_pending(std::span<Keystroke const> input, std::span<DispatchNodeId const> path) const
{
    if (input.empty())
        base::fatal("flushing needs a pending keystroke");
    for (auto length = input.size(); length >= 1; --length) {
        auto found = match_input(input.first(length), path);
        if (!found.bindings.empty()) {
            std::vector<ReplayedKeystroke> replays;
            // The replay names the last keystroke of the matched beginning and carries its
            // bindings. The ones before it are used up by the match and not replayed separately.
            replays.push_back({ input[length - 1], std::move(found.bindings) });
            return { std::vector<Keystroke>(input.begin() + static_cast<std::ptrdiff_t>(length), input.end()), std::move(replays) };
        }
    }
    std::vector<ReplayedKeystroke> replays;
    // No beginning matches, so the first keystroke alone is given up, without bindings, and the
    // rest gets another chance.
    replays.push_back({ input.front(), {} });
    return { std::vector<Keystroke>(input.begin() + 1, input.end()), std::move(replays) };
}

// Repeats the flush on what remains until nothing is left. An empty input gives an empty list and
// never reaches the fatal check in flush_pending.
std::vector<ReplayedKeystroke> DispatchTree::flush_all_pending(std::vector<Keystroke> input, std::span<DispatchNodeId const> path) const
{
    std::vector<ReplayedKeystroke> all;
    while (!input.empty()) {
        auto [remaining, replays] = flush_pending(input, path);
        all.insert(all.end(), std::make_move_iterator(replays.begin()), std::make_move_iterator(replays.end()));
        input = std::move(remaining);
    }
    return all;
}

}
