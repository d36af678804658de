#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::switch_ {

using ChangeFn = std::shared_ptr<std::function<void(bool, ivra::Window&, ivra::App&)> const>;

// The track's content box less the thumb: how far the thumb travels, in rems.
inline constexpr float THUMB_TRAVEL = 0.875f;

// The thumb's left margin in rems at linear progress `t` of a change to `on`.
float thumb_offset(bool on, float t);

// An on/off toggle: a pill with a round thumb and an optional label after it. The owner holds the
// value and changes it from the callback.
class Switch {
public:
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::switch";

    Switch(ivra::ElementId id, bool on)
        : m_id(std::move(id))
        , m_on(on)
    {
    }
    Switch&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    Switch&& accessible_label(ivra::SharedString text) &&
    {
        m_accessible_label = std::move(text);
        return std::move(*this);
    }
    Switch&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }
    Switch&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::SharedString> m_label;
    std::optional<ivra::SharedString> m_accessible_label;
    ChangeFn m_on_change;
    bool m_on;
    bool m_disabled = false;
};

}
