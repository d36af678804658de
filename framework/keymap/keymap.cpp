/*
 * Decides which key bindings apply to typed keystrokes in a context stack. Bindings live in one
 * list, and everything else refers to them by index, so a higher index means a later definition.
 * Adding a batch sorts indices into disabling bindings and bindings by action type. Matching
 * filters the list, ranks the hits by depth and index, then walks them from strongest to weakest
 * so that disabling entries act on what ranks below them. The lookup for menus goes from an action
 * back to keystrokes and confirms its answer through the same matching. The cell at the end guards
 * the shared keymap with a reader count and a writer flag.
 */
#include "framework/keymap/keymap.h"

#include <algorithm>

namespace ivra {

namespace {

// A binding without a tag counts as tag 0, the lowest value. A no-action without a tag therefore
// switches off everything ranked below it, whatever its tag.
std::uint32_t tag_of(KeyBinding const& binding)
{
    return binding.source_tag().value_or(0);
}

// The cast is unchecked, so callers must pass a binding whose action is an unbind. Both callers
// make sure of that first.
bool names_action(KeyBinding const& unbind, Action const& action)
{
    return static_cast<nulo::Unbind const&>(unbind.action()).action_name() == action.name();
}

}

void Keymap::add_bindings(std::vector<KeyBinding> batch)
{
    for (auto& binding : batch) {
        // The index is taken before the push, so it is the slot the binding is about to fill.
        auto index = m_bindings.size();
        // This refers into the batch element, so it may only be used before the move below.
        auto const& action = binding.action();
        if (keymap::is_no_action(action) || keymap::is_unbind(action))
            m_disabling.push_back(index);
        else
            m_by_action[action.type_id()].push_back(index);
        m_bindings.push_back(std::move(binding));
    }
    ++m_version;
}

// Disabling bindings are not filed by type, so asking for their types gives null, as does a type
// nobody has bound.
std::vector<std::size_t> const* Keymap::binding_indices_for(TypeId type) const
{
    auto found = m_by_action.find(type);
    return found == m_by_action.end() ? nullptr : &found->second;
}

std::optional<std::size_t> Keymap::depth_of(KeyBinding const& binding, std::span<KeyContext const> stack)
{
    auto const* predicate = binding.predicate();
    // On an empty stack this gives depth 0, which still counts as a match. A binding with a
    // predicate gets no depth there, because the loop below does not run.
    if (!predicate)
        return stack.size();
    // The whole stack goes along with each prefix, so a negation also sees contexts deeper than
    // the prefix being tried.
    for (std::size_t depth = stack.size(); depth >= 1; --depth)
        if (predicate->evaluate(stack.first(depth), stack))
            return depth;
    return std::nullopt;
}

Keymap::Match Keymap::match_input(std::span<Keystroke const> input, std::span<KeyContext const> stack) const
{
    struct Found {
        std::size_t depth;
        std::size_t index;
    };
    std::vector<Found> matches;
    std::vector<std::size_t> pending_candidates;
    // Counts down with an unsigned index: the test happens before the decrement, so i runs from
    // size - 1 to 0 without wrapping.
    for (std::size_t i = m_bindings.size(); i-- > 0;) {
        auto const& binding = m_bindings[i];
        // Keystrokes first: they rule out nearly every binding, and cost far less than a predicate.
        auto const& keys = binding.keystrokes();
        // Besides skipping bindings that are too short, this keeps keys[k] in range in the loop
        // below.
        if (keys.size() < input.size())
            continue;
        bool all = true;
        for (std::size_t k = 0; k < input.size() && all; ++k)
            all = Keystroke::matches_binding(input[k], keys[k]);
        if (!all)
            continue;
        auto depth = depth_of(binding, stack);
        if (!depth)
            continue;
        if (keys.size() == input.size())
            matches.push_back({ *depth, i });
        else
            pending_candidates.push_back(i);
    }
    // Deeper matches come first, and at equal depth the later definition does. Indices are unique,
    // so no two entries tie.
    std::stable_sort(matches.begin(), matches.end(), [](Found const& a, Found const& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
    });

    Match result;
    bool saw_no_action = false;
    std::uint32_t smallest_tag = 0;
    std::vector<KeyBinding const*> unbinds;
    std::optional<std::size_t> first_taken;
    for (auto const& found : matches) {
        auto const& binding = m_bindings[found.index];
        auto const& action = binding.action();
        if (keymap::is_no_action(action)) {
            // Only the lowest tag among the no-actions met so far matters, since a binding is
            // dropped when its tag is equal or higher. With no-actions of tags 3 and 1, a weaker
            // binding of tag 2 is dropped and one of tag 0 stays.
            smallest_tag = saw_no_action ? std::min(smallest_tag, tag_of(binding)) : tag_of(binding);
            saw_no_action = true;
            continue;
        }
        // This stands before the unbind check, so a no-action can switch off a weaker unbind as
        // well.
        if (saw_no_action && smallest_tag <= tag_of(binding))
            continue;
        if (keymap::is_unbind(action)) {
            unbinds.push_back(&binding);
            continue;
        }
        // Unbinds collected so far all rank above this binding, so one that ranks lower has no
        // effect on it. Both sides matched the same input, yet their stored keystrokes must be
        // equal too.
        bool unbound = std::any_of(unbinds.begin(), unbinds.end(), [&](KeyBinding const* unbind) {
            return unbind->keystrokes() == binding.keystrokes() && names_action(*unbind, action);
        });
        if (unbound)
            continue;
        result.bindings.push_back(binding);
        // Keeps the index of the strongest surviving binding, which need not be the highest index,
        // because depth ranks first.
        if (!first_taken)
            first_taken = found.index;
    }

    // Candidates in definition order; a disabling one takes back what an earlier one offered.
    std::vector<std::vector<Keystroke> const*> waiting;
    for (auto it = pending_candidates.rbegin(); it != pending_candidates.rend(); ++it) {
        // A longer binding is worth waiting for only if it was defined after the binding that
        // would fire now.
        if (first_taken && *it < *first_taken)
            continue;
        auto const& binding = m_bindings[*it];
        auto const& keys = binding.keystrokes();
        auto same = [&](std::vector<Keystroke> const* other) { return *other == keys; };
        // Going in definition order lets a binding defined after the disabling one offer the same
        // keystrokes again.
        if (keymap::is_no_action(binding.action()) || keymap::is_unbind(binding.action()))
            std::erase_if(waiting, same);
        else if (std::none_of(waiting.begin(), waiting.end(), same))
            waiting.push_back(&keys);
    }
    result.pending = !waiting.empty();
    return result;
}

// Compares actions, not binding identity: the strongest match must carry an equal action. The
// binding passed in need not belong to the keymap.
bool Keymap::is_binding_active(KeyBinding const& binding, std::span<KeyContext const> stack) const
{
    auto found = match_input(binding.keystrokes(), stack);
    return !found.bindings.empty() && found.bindings.front().action().equals(binding.action());
}

// Looks only at definitions and needs no context stack. A disabling binding with a predicate does
// not disable an unconditional one, which also applies where that predicate fails.
bool Keymap::disabled_by_later(std::size_t index) const
{
    auto const& binding = m_bindings[index];
    for (auto later : m_disabling) {
        if (later <= index)
            continue;
        auto const& disabling = m_bindings[later];
        if (disabling.keystrokes() != binding.keystrokes())
            continue;
        auto const* theirs = disabling.predicate();
        auto const* ours = binding.predicate();
        if (keymap::is_no_action(disabling.action())) {
            if (!theirs || (ours && theirs->covers(*ours)))
                return true;
        } else if ((!theirs || (ours && theirs->covers(*ours))) && names_action(disabling, binding.action())) {
            return true;
        }
    }
    return false;
}

std::optional<KeyBinding> Keymap::binding_for_action(Action const& action, std::span<KeyContext const> stack) const
{
    auto const* indices = binding_indices_for(action.type_id());
    if (!indices)
        return std::nullopt;
    // Indices ascend within a type, so going backwards tries the latest definition first.
    for (auto it = indices->rbegin(); it != indices->rend(); ++it) {
        auto const& binding = m_bindings[*it];
        if (!binding.action().equals(action) || disabled_by_later(*it))
            continue;
        // A stronger binding on the same keystrokes can still win in this stack, so the candidate
        // must come out first in a real match.
        if (is_binding_active(binding, stack))
            return binding;
    }
    return std::nullopt;
}

}

namespace ivra {

KeymapCell::Read::Read(KeymapCell const& cell)
    : m_cell(cell)
{
    // The check comes before the count goes up. Several readers may overlap, but none may start
    // while a writer is alive.
    if (m_cell.m_writing)
        base::fatal("the keymap is read while it changes");
    ++m_cell.m_readers;
}

KeymapCell::Read::~Read()
{
    --m_cell.m_readers;
}

KeymapCell::Write::Write(KeymapCell& cell)
    : m_cell(cell)
{
    // A second writer is refused just like a writer among readers, so a plain flag is enough to
    // record the one that exists.
    if (m_cell.m_writing || m_cell.m_readers > 0)
        base::fatal("the keymap changes while it is read");
    m_cell.m_writing = true;
}

KeymapCell::Write::~Write()
{
    m_cell.m_writing = false;
}

}
