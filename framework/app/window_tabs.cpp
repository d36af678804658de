/*
 * Keeps the App's record of which windows share a tabbed frame, as lists of tabs under numeric
 * keys in one global. The operations fetch that global and find a window by scanning the groups;
 * selecting a tab goes on to activate the real window. init has to run first, because fetching a
 * global that was never stored stops the program. A group left empty by a removal is erased.
 */
#include "framework/app/window_tabs.h"

#include <algorithm>

#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

void SystemWindowTabController::init(App& app)
{
    app.set_global(SystemWindowTabController {});
}

// Records a starting value once. The test is whether the optional is filled, not what it holds, so
// a stored false also blocks a later true.
void SystemWindowTabController::init_tab_bar_visible(App& app, bool visible)
{
    auto& controller = app.global_mut<SystemWindowTabController>();
    if (!controller.m_tab_bar_visible)
        controller.m_tab_bar_visible = visible;
}

void SystemWindowTabController::set_tab_bar_visible(App& app, bool visible)
{
    app.global_mut<SystemWindowTabController>().m_tab_bar_visible = visible;
}

std::optional<std::pair<std::uint64_t, std::size_t>> SystemWindowTabController::find(WindowId window) const
{
    for (auto const& [key, tabs] : m_groups) {
        auto found = std::find_if(tabs.begin(), tabs.end(), [&](auto const& tab) { return tab.id == window; });
        if (found != tabs.end())
            return std::pair { key, std::size_t(found - tabs.begin()) };
    }
    return std::nullopt;
}

namespace {

// Sorting makes two lists comparable whatever order their tabs stand in. Without an `except`, no
// id equals the empty optional and all are kept.
std::vector<WindowId> sorted_ids(std::vector<SystemWindowTab> const& tabs, std::optional<WindowId> except = std::nullopt)
{
    std::vector<WindowId> ids;
    for (auto const& tab : tabs) {
        if (tab.id != except)
            ids.push_back(tab.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}

void SystemWindowTabController::add_window_tab(App& app, WindowId window, std::vector<SystemWindowTab> tabs)
{
    auto& controller = app.global_mut<SystemWindowTabController>();
    auto own = std::find_if(tabs.begin(), tabs.end(), [&](auto const& tab) { return tab.id == window; });
    if (own == tabs.end())
        return;
    // The group to join holds exactly the other windows: for window 3 among tabs 1, 2 and 3, that
    // is 1 and 2 in either order. A window alone in `tabs` matches none, as no group is empty, and
    // starts its own.
    auto expected = sorted_ids(tabs, window);
    for (auto& [key, group] : controller.m_groups) {
        if (sorted_ids(group) == expected) {
            group.push_back(*own);
            return;
        }
    }
    controller.m_groups.emplace(controller.next_key(), std::move(tabs));
}

std::optional<SystemWindowTab> SystemWindowTabController::remove_window_tab(App& app, WindowId window)
{
    auto& controller = app.global_mut<SystemWindowTabController>();
    std::optional<SystemWindowTab> removed;
    for (auto it = controller.m_groups.begin(); it != controller.m_groups.end();) {
        auto& group = it->second;
        auto found = std::find_if(group.begin(), group.end(), [&](auto const& tab) { return tab.id == window; });
        if (found != group.end()) {
            removed = std::move(*found);
            group.erase(found);
        }
        it = group.empty() ? controller.m_groups.erase(it) : std::next(it);
    }
    return removed;
}

void SystemWindowTabController::move_tab_to_new_window(App& app, WindowId window)
{
    auto tab = remove_window_tab(app, window);
    if (!tab)
        return;
    // The key is taken after the removal: with groups 0 and 1, a tab that was alone in 1 gets key
    // 1 again.
    auto& controller = app.global_mut<SystemWindowTabController>();
    controller.m_groups.emplace(controller.next_key(), std::vector { std::move(*tab) });
}

void SystemWindowTabController::merge_all_windows(App& app, WindowId window)
{
    auto& controller = app.global_mut<SystemWindowTabController>();
    auto position = controller.find(window);
    if (!position)
        return;
    // The window's own group leads and the rest follow in key order: with A in 0, B and C in 1 and
    // D in 2, merging at B gives B, C, A, D under key 0.
    auto merged = controller.m_groups.at(position->first);
    auto first_count = merged.size();
    auto taken = std::exchange(controller.m_groups, {});
    for (auto& [key, group] : taken) {
        // Drops what the leading group already holds. Only its `first_count` tabs are compared,
        // and the iterators are taken afresh because `merged` grows between groups.
        std::erase_if(group, [&](auto const& tab) { return std::find(merged.begin(), merged.begin() + first_count, tab) != merged.begin() + first_count; });
        merged.insert(merged.end(), group.begin(), group.end());
    }
    controller.m_groups.emplace(0, std::move(merged));
}

void SystemWindowTabController::select_tab(App& app, WindowId window, bool next)
{
    auto& controller = app.global_mut<SystemWindowTabController>();
    auto position = controller.find(window);
    if (!position)
        return;
    auto const& group = controller.m_groups.at(position->first);
    auto index = position->second;
    // Wraps at both ends: among three tabs, next from index 2 is 0 and previous from 0 is 2. A
    // lone tab selects itself.
    auto selected = next ? (index + 1 == group.size() ? 0 : index + 1) : (index == 0 ? group.size() - 1 : index - 1);
    // A selected window that is gone is simply not activated.
    app.update_window(group[selected].id, [](Window& window, App&) { window.activate_window(); });
}

void SystemWindowTabController::select_next_tab(App& app, WindowId window)
{
    select_tab(app, window, true);
}

void SystemWindowTabController::select_previous_tab(App& app, WindowId window)
{
    select_tab(app, window, false);
}

void SystemWindowTabController::touch_last_active(App& app, WindowId window)
{
    auto now = app.dispatcher().now();
    for (auto& [key, group] : app.global_mut<SystemWindowTabController>().m_groups) {
        for (auto& tab : group) {
            if (tab.id == window)
                tab.last_active = now;
        }
    }
}

}
