/*
 * Keeps the focus handles of a frame in Tab order and answers which one follows or precedes
 * another. Painting logs each handle and group boundary in m_steps, and each handle also gets a
 * key made of the open groups' indices and its own. The sorted set of keys gives the order, and a
 * key's index leads back to the handle in the log. That link holds as long as steps are only
 * appended, or cleared together with the keys.
 */
#include "framework/tab_stop/tab_stop_map.h"

#include <algorithm>

namespace ivra {

bool TabOrderKey::operator<(TabOrderKey const& other) const
{
    // The equality test comes first because a false result from the comparison could mean either
    // equal or greater.
    if (path != other.path)
        return std::lexicographical_compare(path.begin(), path.end(), other.path.begin(), other.path.end());
    return index < other.index;
}

void TabStopMap::insert(FocusHandle const& handle)
{
    m_steps.push_back({ handle });
    // The index is the place of the step just pushed. It is unique, so handles with equal paths
    // all stay in the set.
    TabOrderKey key { m_group_stack, m_steps.size() - 1, handle.is_tab_stop() };
    key.path.push_back(handle.tab_index());
    // An id inserted twice keeps both places in the order, and lookups start from the later one.
    m_keys_by_focus_id.insert_or_assign(handle.id(), key);
    m_order.insert(std::move(key));
}

void TabStopMap::open_group(std::int64_t tab_index)
{
    m_steps.push_back({ TabOrderStep::OpenGroup { tab_index } });
    // Sibling groups with the same index share a path prefix, so their members sort together.
    m_group_stack.push_back(tab_index);
}

void TabStopMap::close_group()
{
    m_steps.push_back({ TabOrderStep::CloseGroup {} });
    if (!m_group_stack.empty())
        m_group_stack.pop_back();
}

// Goes through the recording methods, so the steps are logged here too and get keys under the
// groups open now. The span must not point into this map's own m_steps, which grows during the
// loop.
void TabStopMap::reapply(std::span<TabOrderStep const> steps)
{
    for (auto const& step : steps) {
        if (auto const* handle = std::get_if<FocusHandle>(&step.step))
            insert(*handle);
        else if (auto const* group = std::get_if<TabOrderStep::OpenGroup>(&step.step))
            open_group(group->tab_index);
        else
            close_group();
    }
}

std::optional<TabOrderKey> TabStopMap::find_after(TabOrderKey const& key) const
{
    for (auto it = m_order.upper_bound(key); it != m_order.end(); ++it)
        if (it->tab_stop)
            return *it;
    return std::nullopt;
}

std::optional<TabOrderKey> TabStopMap::find_before(TabOrderKey const& key) const
{
    // Finds the key itself or the first one after it, so stepping back before each test leaves the
    // key out.
    auto it = m_order.lower_bound(key);
    while (it != m_order.begin()) {
        --it;
        if (it->tab_stop)
            return *it;
    }
    return std::nullopt;
}

FocusHandle TabStopMap::handle_of(TabOrderKey const& key) const
{
    // Keys are made only in insert, so the step at their index holds a handle.
    return std::get<FocusHandle>(m_steps[key.index].step);
}

std::optional<FocusHandle> TabStopMap::next(std::optional<FocusId> focused) const
{
    // An unknown id, or one with no stop after it, falls through to the first stop. That is how
    // the walk wraps, and why a lone stop follows itself.
    if (focused) {
        if (auto found = m_keys_by_focus_id.find(*focused); found != m_keys_by_focus_id.end())
            if (auto after = find_after(found->second))
                return handle_of(*after);
    }
    if (m_order.empty())
        return std::nullopt;
    auto const& first = *m_order.begin();
    if (first.tab_stop)
        return handle_of(first);
    auto after = find_after(first);
    return after ? std::optional(handle_of(*after)) : std::nullopt;
}

std::optional<FocusHandle> TabStopMap::prev(std::optional<FocusId> focused) const
{
    if (focused) {
        if (auto found = m_keys_by_focus_id.find(*focused); found != m_keys_by_focus_id.end())
            if (auto before = find_before(found->second))
                return handle_of(*before);
    }
    if (m_order.empty())
        return std::nullopt;
    auto const& last = *m_order.rbegin();
    if (last.tab_stop)
        return handle_of(last);
    auto before = find_before(last);
    return before ? std::optional(handle_of(*before)) : std::nullopt;
}

void TabStopMap::clear()
{
    m_steps.clear();
    m_keys_by_focus_id.clear();
    // A group left open would otherwise prefix the paths of the next frame.
    m_group_stack.clear();
    m_order.clear();
}

}
