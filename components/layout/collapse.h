#pragma once

#include <cstdint>
#include <utility>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ivra_component::layout::collapse {

// What a section remembers: when and how often it was toggled, and its content's last height.
struct Fold {
    ivra::platform::Instant changed_at;
    std::uint64_t count = 0;
    float height = 0;
    bool open = false;
};

// A section whose content folds open and shut; shut, the content is not rendered at all.
class Collapsible {
public:
    Collapsible(ivra::ElementId id, bool open)
        : m_id(std::move(id))
        , m_open(open)
    {
    }
    Collapsible&& child(ivra::ElementBox child) &&
    {
        m_content = decltype(m_content)(std::move(m_content).child(std::move(child)));
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    bool m_open;
    ivra::elements::div::Div m_content;
};

}
