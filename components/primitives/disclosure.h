/*
 * Collects the state, colour and size of a section's chevron through chained calls on a temporary,
 * which render then consumes.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "components/primitives/icon.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::primitives::disclosure {

// The chevron of a collapsible section: turned a quarter when open, turning when toggled.
class Disclosure {
public:
    Disclosure(ivra::ElementId id, bool open)
        : m_id(std::move(id))
        , m_open(open)
    {
    }
    Disclosure&& color(ivra::Hsla color) &&
    {
        m_color = color;
        return std::move(*this);
    }
    Disclosure&& size(std::uint8_t step) &&
    {
        m_size = step;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    // Keep it the same from frame to frame: the count of toggles is stored under it.
    ivra::ElementId m_id;
    bool m_open;
    // When empty, render takes the theme's fg_subtle.
    std::optional<ivra::Hsla> m_color;
    std::uint8_t m_size = 2;
};

}
