#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "components/forms/options.h"
#include "framework/element/element.h"

namespace ulvo_ivra_component::navigation::tabs {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::navigation::tabs";

using ChangeFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;
using ContextFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Point<ivra::Pixels>, ivra::Window&, ivra::App&)> const>;

// Where the strip sits against its panel.
enum class Placement : std::uint8_t { Top = 0,
    Left = 1,
    Bottom = 2 };

// The width the strip had in the last frame; 0 until measured.
struct StripWidth {
    float pixels = 0;
};

// The tab a strip's key moves to: `handled` when the key is one of the strip's, `to` the enabled tab
// it lands on (none when no tab is enabled).
struct KeyStep {
    bool handled = false;
    std::optional<std::size_t> to;
};
KeyStep key_step(std::string_view key, std::vector<bool> const& enabled, std::optional<std::size_t> selected, bool vertical);

// A strip of labelled tabs with one selected, an accent bar that glides to it, arrow keys while the
// strip has focus and, when set, the selected tab's panel that fades in on each change. Tabs that
// all have icons drop their labels into tooltips once the strip is too narrow for them.
class Tabs {
public:
    explicit Tabs(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Tabs&& tabs(std::vector<forms::options::Choice> tabs) &&
    {
        m_tabs = std::make_shared<std::vector<forms::options::Choice> const>(std::move(tabs));
        return std::move(*this);
    }
    // A list the caller keeps from frame to frame, drawn without a copy.
    Tabs&& tabs(std::shared_ptr<std::vector<forms::options::Choice> const> tabs) &&
    {
        m_tabs = std::move(tabs);
        return std::move(*this);
    }
    Tabs&& selected(std::optional<ivra::SharedString> key) &&
    {
        m_selected = std::move(key);
        return std::move(*this);
    }
    Tabs&& panel(ivra::ElementBox panel) &&
    {
        m_panel = std::move(panel);
        return std::move(*this);
    }
    Tabs&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }
    Tabs&& on_context(ContextFn callback) &&
    {
        m_on_context = std::move(callback);
        return std::move(*this);
    }
    Tabs&& placement(Placement placement) &&
    {
        m_placement = placement;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

    // The width all tabs take with their labels.
    static float natural_width(std::vector<forms::options::Choice> const& tabs, ivra::Window& window, ivra::App& app);

private:
    ivra::ElementId m_id;
    std::shared_ptr<std::vector<forms::options::Choice> const> m_tabs;
    std::optional<ivra::SharedString> m_selected;
    std::optional<ivra::ElementBox> m_panel;
    ChangeFn m_on_change;
    ContextFn m_on_context;
    Placement m_placement = Placement::Top;
};

}
