#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/shell/bars.h"
#include "framework/core/focus_handle.h"
#include "framework/element/any_view.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/shared_string.h"
#include "ui/settings/panels.h"

namespace ulvo_ui::shell {

// How wide each side panel is and which of them fit beside a page of at least 360 px.
struct PanelLayout {
    float left;
    float right;
    bool left_shows;
    bool right_shows;
};
inline constexpr float PAGE_MIN = 360;
inline constexpr float LEFT_DEFAULT = 220;
inline constexpr float RIGHT_DEFAULT = 320;
PanelLayout panel_layout(float viewport, settings::panels::Widths const& stored, bool has_left, bool has_right);

// The layout of an app window, built afresh every frame: the resize frame around the title bar,
// the update banner and menu bar, the tab strip, the side panels around the page, the status bar.
class Shell {
public:
    Shell(ivra::SharedString title, ivra::FocusHandle focus)
        : m_title(std::move(title))
        , m_focus(std::move(focus))
    {
    }
    Shell(Shell&&) noexcept = default;
    // `shell = std::move(shell).chrome()` moves a shell onto itself; member-wise moves would empty
    // its children.
    Shell& operator=(Shell&& other) noexcept
    {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    Shell&& child(ivra::ElementBox element) &&
    {
        m_children.push_back(std::move(element));
        return std::move(*this);
    }
    Shell&& child(std::optional<ivra::ElementBox> element) &&
    {
        if (element)
            m_children.push_back(std::move(*element));
        return std::move(*this);
    }
    Shell&& status_bar(ulvo_ivra_component::shell::bars::StatusBar bar) &&
    {
        m_status_bar = std::move(bar);
        return std::move(*this);
    }
    Shell&& tabs(ivra::ElementBox tabs) &&
    {
        m_tabs = std::move(tabs);
        return std::move(*this);
    }
    // A new key fades the page in.
    Shell&& page_key(ivra::ElementId key) &&
    {
        m_page_key = std::move(key);
        return std::move(*this);
    }
    Shell&& panels(std::optional<ivra::AnyView> left, std::optional<ivra::AnyView> right) &&
    {
        m_left = std::move(left);
        m_right = std::move(right);
        return std::move(*this);
    }
    // Under one key a side panel slides as its view comes and goes; under a new key it stands open
    // or closed at once, so a panel that comes with what the page shows (a document that opens) is
    // there with it.
    Shell&& panels_key(ivra::ElementId key) &&
    {
        m_panels_key = std::move(key);
        return std::move(*this);
    }
    // With chrome the update banner and the menu bar show.
    Shell&& chrome(bool chrome = true) &&
    {
        m_chrome = chrome;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_title;
    ivra::FocusHandle m_focus;
    std::vector<ivra::ElementBox> m_children;
    std::optional<ulvo_ivra_component::shell::bars::StatusBar> m_status_bar;
    std::optional<ivra::ElementBox> m_tabs;
    std::optional<ivra::ElementId> m_page_key;
    std::optional<ivra::ElementId> m_panels_key;
    std::optional<ivra::AnyView> m_left;
    std::optional<ivra::AnyView> m_right;
    bool m_chrome = false;
};

}
