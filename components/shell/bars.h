#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/primitives/icon_kind.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::shell::bars {

using ItemClick = std::shared_ptr<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>;

// The thin bar at the bottom of a window: a leading and a trailing group of small items, each
// clipped to its own side. The caller may style the bar's container; the bar's own settings go on
// top of it.
class StatusBar {
public:
    StatusBar() = default;
    explicit StatusBar(ivra::elements::div::Div base)
        : m_base(std::move(base))
    {
    }
    StatusBar&& start(ivra::ElementBox element) &&
    {
        m_start.push_back(std::move(element));
        return std::move(*this);
    }
    StatusBar&& end(ivra::ElementBox element) &&
    {
        m_end.push_back(std::move(element));
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::elements::div::Div m_base;
    std::vector<ivra::ElementBox> m_start;
    std::vector<ivra::ElementBox> m_end;
};

// One item of a status bar: leading content, an icon and a label, an optional tooltip; a button
// when it has a click handler.
class StatusBarItem {
public:
    explicit StatusBarItem(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    StatusBarItem&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    StatusBarItem&& tooltip(ivra::SharedString text) &&
    {
        m_tooltip = std::move(text);
        return std::move(*this);
    }
    StatusBarItem&& content(ivra::ElementBox element) &&
    {
        m_content = std::move(element);
        return std::move(*this);
    }
    StatusBarItem&& icon(primitives::icon::IconKind kind) &&
    {
        m_icon = kind;
        return std::move(*this);
    }
    StatusBarItem&& on_click(ItemClick handler) &&
    {
        m_on_click = std::move(handler);
        return std::move(*this);
    }

    // What assistive technologies call the item: its label, else its tooltip, else its icon's name.
    std::optional<ivra::SharedString> accessible_name() const;

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::SharedString> m_label;
    std::optional<ivra::SharedString> m_tooltip;
    std::optional<ivra::ElementBox> m_content;
    std::optional<primitives::icon::IconKind> m_icon;
    ItemClick m_on_click;
};

}
