#pragma once

#include <optional>
#include <utility>

#include "components/buttons/button.h"

namespace ulvo_ivra_component::buttons::icon_button {

// A square push button that shows one icon, named by its tooltip or else by the icon.
class IconButton {
public:
    IconButton(ivra::ElementId id, primitives::icon::IconKind icon, ControlSize size, ButtonVariant variant)
        : m_id(std::move(id))
        , m_icon(icon)
        , m_size(size)
        , m_variant(variant)
    {
    }
    IconButton&& tooltip(ivra::SharedString text) &&
    {
        m_tooltip = std::move(text);
        return std::move(*this);
    }
    IconButton&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }
    // Makes the button a tab stop that Enter and Space click.
    IconButton&& focus_handle(ivra::FocusHandle handle) &&
    {
        m_focus = std::move(handle);
        return std::move(*this);
    }
    IconButton&& on_click(ClickCallback callback) &&
    {
        m_on_click = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    primitives::icon::IconKind m_icon;
    ControlSize m_size;
    ButtonVariant m_variant;
    std::optional<ivra::SharedString> m_tooltip;
    bool m_disabled = false;
    std::optional<ivra::FocusHandle> m_focus;
    ClickCallback m_on_click;
};

}
