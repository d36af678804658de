#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "components/buttons/size.h"
#include "components/buttons/variant.h"
#include "components/overlays/dialog.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon_kind.h"
#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::overlays::popover {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::overlays::popover";

// The open state of one popover, kept per id while it is drawn.
struct Pop {
    ivra::Bounds<ivra::Pixels> trigger;
    std::optional<ivra::Entity<primitives::focus::Takeover>> takeover;
    float panel_height = 0;
    bool open = false;

    static void close(ivra::Entity<Pop> const& pop, ivra::Window& window, ivra::App& app);
};

// Given the close callback, builds the panel's content; called only while open.
using Content = std::function<ivra::ElementBox(dialog::Callback const& close, ivra::Window&, ivra::App&)>;
// Given the toggle callback, builds a trigger of the owner's own.
using Trigger = std::function<ivra::ElementBox(dialog::Callback const& toggle)>;

// A trigger and the floating panel it opens beside itself. The panel takes the keyboard while open
// and closes on Escape, on a press outside, when focus leaves it and on the trigger again.
class Popover {
public:
    Popover(ivra::ElementId id, Content content)
        : m_id(std::move(id))
        , m_content(std::move(content))
    {
    }
    Popover&& trigger_button(ivra::SharedString label, std::optional<primitives::icon::IconKind> icon, buttons::ControlSize size, buttons::ButtonVariant variant) &&
    {
        m_label = std::move(label);
        m_icon = icon;
        m_size = size;
        m_variant = variant;
        return std::move(*this);
    }
    Popover&& trigger(Trigger build) &&
    {
        m_trigger = std::move(build);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    Content m_content;
    std::optional<Trigger> m_trigger;
    ivra::SharedString m_label;
    std::optional<primitives::icon::IconKind> m_icon;
    buttons::ControlSize m_size = buttons::ControlSize::Medium;
    buttons::ButtonVariant m_variant = buttons::ButtonVariant::Secondary;
};

}
