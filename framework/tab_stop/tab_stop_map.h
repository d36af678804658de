#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/core/focus_handle.h"

namespace ivra {

struct TabOrderStep {
    struct OpenGroup {
        std::int64_t tab_index;
    };
    struct CloseGroup { };
    std::variant<FocusHandle, OpenGroup, CloseGroup> step;
};

struct TabOrderKey {
    // The tab indices of the groups open at insertion, outermost first, then the handle's own.
    std::vector<std::int64_t> path;
    std::size_t index { 0 };
    bool tab_stop { false };

    // By path (a prefix sorts first), then by insertion; the flag takes no part.
    bool operator<(TabOrderKey const& other) const;
};

// One frame's Tab order. Filled while the frame is painted, read after it is shown.
class TabStopMap {
public:
    void insert(FocusHandle const& handle);
    void open_group(std::int64_t tab_index);
    void close_group();
    // Steps recorded by a view whose paint is reused this frame.
    void reapply(std::span<TabOrderStep const> steps);
    // The tab stop after (before) the focused one, wrapping at the ends; with no focus in this map,
    // the first (last) stop.
    std::optional<FocusHandle> next(std::optional<FocusId> focused) const;
    std::optional<FocusHandle> prev(std::optional<FocusId> focused) const;
    void clear();

    std::vector<TabOrderStep> const& steps() const { return m_steps; }

private:
    std::optional<TabOrderKey> find_after(TabOrderKey const& key) const;
    std::optional<TabOrderKey> find_before(TabOrderKey const& key) const;
    FocusHandle handle_of(TabOrderKey const& key) const;

    std::vector<TabOrderStep> m_steps;
    std::unordered_map<FocusId, TabOrderKey> m_keys_by_focus_id;
    std::set<TabOrderKey> m_order;
    std::vector<std::int64_t> m_group_stack;
};

}
