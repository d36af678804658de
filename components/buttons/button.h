#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "components/buttons/size.h"
#include "components/buttons/variant.h"
#include "components/primitives/icon_kind.h"
#include "framework/core/focus_handle.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::buttons {

using ClickCallback = std::shared_ptr<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>;

template<typename F>
ClickCallback click_callback(F&& f)
{
    return std::make_shared<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}

// Where a button stands in a row of joined buttons: the row shows one border between neighbours and
// rounds only its outer corners.
enum class GroupPosition : std::uint8_t { First = 0,
    Middle = 1,
    Last = 2,
    Alone = 3 };

}

namespace ulvo_ivra_component::buttons::button {

// A labelled push button, built each frame. A busy one keeps its size and shows a spinner over its
// hidden content; a disabled one is dimmed and takes neither focus nor clicks.
class Button {
public:
    Button(ivra::ElementId id, ivra::SharedString label, ButtonVariant variant)
        : m_id(std::move(id))
        , m_label(std::move(label))
        , m_variant(variant)
    {
    }
    Button&& size(ControlSize size) &&
    {
        m_size = size;
        return std::move(*this);
    }
    Button&& icon(primitives::icon::IconKind icon) &&
    {
        m_icon = icon;
        return std::move(*this);
    }
    Button&& trailing_icon(primitives::icon::IconKind icon) &&
    {
        m_trailing_icon = icon;
        return std::move(*this);
    }
    Button&& group(GroupPosition position) &&
    {
        m_group = position;
        return std::move(*this);
    }
    Button&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }
    Button&& busy(bool busy) &&
    {
        m_busy = busy;
        return std::move(*this);
    }
    Button&& full_width(bool full) &&
    {
        m_full_width = full;
        return std::move(*this);
    }
    // A chord in the key maps' notation ("secondary-shift-s"), shown after the label.
    Button&& shortcut(std::string chord) &&
    {
        m_shortcut = std::move(chord);
        return std::move(*this);
    }
    Button&& focus_handle(ivra::FocusHandle handle) &&
    {
        m_focus = std::move(handle);
        return std::move(*this);
    }
    Button&& on_click(ClickCallback callback) &&
    {
        m_on_click = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_label;
    ButtonVariant m_variant;
    ControlSize m_size = ControlSize::Medium;
    std::optional<primitives::icon::IconKind> m_icon;
    std::optional<primitives::icon::IconKind> m_trailing_icon;
    GroupPosition m_group = GroupPosition::Alone;
    bool m_disabled = false;
    bool m_busy = false;
    bool m_full_width = false;
    std::optional<std::string> m_shortcut;
    std::optional<ivra::FocusHandle> m_focus;
    ClickCallback m_on_click;
};

}
