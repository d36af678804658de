#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "components/primitives/icon_kind.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::feedback::states {

// What a view shows where its content is missing: a round icon badge, a title, and optionally a
// description, a monospace hint and actions, fading in when first drawn.
class EmptyState {
public:
    EmptyState(ivra::ElementId id, primitives::icon::IconKind icon, ivra::SharedString title)
        : m_id(std::move(id))
        , m_icon(icon)
        , m_title(std::move(title))
    {
    }
    EmptyState&& description(ivra::SharedString text) &&
    {
        m_description = std::move(text);
        return std::move(*this);
    }
    EmptyState&& hint(ivra::SharedString text) &&
    {
        m_hint = std::move(text);
        return std::move(*this);
    }
    EmptyState&& action(ivra::ElementBox element) &&
    {
        m_actions.push_back(std::move(element));
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;
    static ivra::ElementBox render_badge(primitives::icon::IconKind icon, ivra::Window& window, ivra::App& app);

private:
    ivra::ElementId m_id;
    primitives::icon::IconKind m_icon;
    ivra::SharedString m_title;
    std::optional<ivra::SharedString> m_description;
    std::optional<ivra::SharedString> m_hint;
    std::vector<ivra::ElementBox> m_actions;
};

}
