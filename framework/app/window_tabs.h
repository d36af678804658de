#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "framework/app/window_id.h"
#include "framework/platform/dispatcher.h"
#include "framework/value/shared_string.h"

namespace ivra {

class App;

// One top-level window as the platform lists it among its tabs.
struct SystemWindowTab {
    AnyWindowHandle handle;
    WindowId id;
    ivra_shared_string::SharedString title;
    platform::Instant last_active;

    bool operator==(SystemWindowTab const&) const = default;
};

// Mirrors how the platform groups windows into tabs of one frame. An App global; every operation
// reaches it through the App, which marks it changed.
class SystemWindowTabController {
public:
    static void init(App& app);
    static void init_tab_bar_visible(App& app, bool visible);
    static void set_tab_bar_visible(App& app, bool visible);
    // `tabs` is the platform's view of the group the new window joined, the new window included.
    static void add_window_tab(App& app, WindowId window, std::vector<SystemWindowTab> tabs);
    static std::optional<SystemWindowTab> remove_window_tab(App& app, WindowId window);
    static void move_tab_to_new_window(App& app, WindowId window);
    static void merge_all_windows(App& app, WindowId window);
    static void select_next_tab(App& app, WindowId window);
    static void select_previous_tab(App& app, WindowId window);
    static void touch_last_active(App& app, WindowId window);

    // Groups in key order.
    std::map<std::uint64_t, std::vector<SystemWindowTab>> const& groups() const { return m_groups; }
    std::optional<bool> tab_bar_visible() const { return m_tab_bar_visible; }

private:
    std::uint64_t next_key() const { return m_groups.empty() ? 0 : m_groups.rbegin()->first + 1; }
    // The window's group and its position there.
    std::optional<std::pair<std::uint64_t, std::size_t>> find(WindowId window) const;
    static void select_tab(App& app, WindowId window, bool next);

    std::map<std::uint64_t, std::vector<SystemWindowTab>> m_groups;
    std::optional<bool> m_tab_bar_visible;
};

}
