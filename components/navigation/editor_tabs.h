#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/element/element.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::navigation::editor_tabs {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::navigation::editor_tabs";

using TabFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;
using MoveFn = std::shared_ptr<std::function<void(std::size_t, std::size_t, ivra::Window&, ivra::App&)> const>;

// One document tab as its host describes it.
struct EditorTab {
    static constexpr std::uint16_t NO_ICON = 307;

    ivra::SharedString id;
    ivra::SharedString label;
    std::uint16_t icon = NO_ICON;
    bool modified = false;
    bool pinned = false;
    bool preview = false;
};

// What a dragged tab carries: which strip it came from and where it stood there.
struct TabDrag {
    std::uint64_t strip = 0;
    std::size_t index = 0;
};

// The strip of document tabs over a document area: select, close (button or middle click), unpin,
// keep a preview (double click), reorder by dragging onto another tab of the same strip, a strip
// that scrolls the active tab into view once per change, and a trailing list of every tab. The
// host owns the tabs and changes them when told.
class EditorTabs {
public:
    explicit EditorTabs(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    EditorTabs&& tabs(std::vector<EditorTab> tabs) &&
    {
        m_tabs = std::move(tabs);
        return std::move(*this);
    }
    EditorTabs&& active(std::optional<ivra::SharedString> id) &&
    {
        m_active = std::move(id);
        return std::move(*this);
    }
    EditorTabs&& on_select(TabFn callback) &&
    {
        m_on_select = std::move(callback);
        return std::move(*this);
    }
    EditorTabs&& on_close(TabFn callback) &&
    {
        m_on_close = std::move(callback);
        return std::move(*this);
    }
    EditorTabs&& on_unpin(TabFn callback) &&
    {
        m_on_unpin = std::move(callback);
        return std::move(*this);
    }
    EditorTabs&& on_keep(TabFn callback) &&
    {
        m_on_keep = std::move(callback);
        return std::move(*this);
    }
    EditorTabs&& on_move(MoveFn callback) &&
    {
        m_on_move = std::move(callback);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<EditorTab> m_tabs;
    std::optional<ivra::SharedString> m_active;
    TabFn m_on_select;
    TabFn m_on_close;
    TabFn m_on_unpin;
    TabFn m_on_keep;
    MoveFn m_on_move;
};

}
