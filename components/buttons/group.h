#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "components/buttons/size.h"
#include "components/primitives/icon_kind.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/color.h"

namespace ulvo_ivra_component::buttons::group {

// What a toggle shows: a label, an icon or both. The key names it in logs and callbacks.
struct ToggleItem {
    ivra::SharedString key;
    std::optional<ivra::SharedString> label;
    std::optional<ivra::SharedString> tooltip;
    std::optional<primitives::icon::IconKind> icon;
};

using ToggleCallback = std::shared_ptr<std::function<void(bool, ivra::Window&, ivra::App&)> const>;

template<typename F>
ToggleCallback toggle_callback(F&& f)
{
    return std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}

// A button that is pressed or released. A click reports the other state and changes nothing: the
// owner keeps the state and builds the next frame's button from it. Without a callback it is shown
// unavailable.
class ToggleButton {
public:
    ToggleButton(ivra::ElementId id, ToggleItem item)
        : m_id(std::move(id))
        , m_item(std::move(item))
    {
    }
    ToggleButton&& size(ControlSize size) &&
    {
        m_size = size;
        return std::move(*this);
    }
    ToggleButton&& pressed(bool pressed) &&
    {
        m_pressed = pressed;
        return std::move(*this);
    }
    ToggleButton&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }
    ToggleButton&& on_click(ToggleCallback callback) &&
    {
        m_on_toggle = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ToggleItem m_item;
    ControlSize m_size = ControlSize::Medium;
    bool m_pressed = false;
    bool m_disabled = false;
    ToggleCallback m_on_toggle;
};

// The colour laid over the background as an opaque colour: each channel mixed by the colour's alpha.
ivra::Hsla flatten_over(ivra::Hsla color, ivra::Hsla background);

}
