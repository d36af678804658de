#pragma once

#include <cstdint>
#include <optional>

#include "components/menus/menu.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::menus::hosts {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::menus::hosts";

// A request from code to open the menu at `at`; a new stamp asks again.
struct ContextRequest {
    std::uint64_t stamp = 0;
    ivra::Point<ivra::Pixels> at {};
};

// An area of the window with a menu that opens at a right click in it, or where code asks.
class ContextMenu {
public:
    ContextMenu(ivra::ElementId id, ivra::elements::div::Div area, menu::Model model)
        : m_id(std::move(id))
        , m_area(std::move(area))
        , m_model(std::move(model))
    {
    }
    // Opens at a right click in the area.
    ContextMenu&& on_pointer() &&
    {
        m_pointer = true;
        return std::move(*this);
    }
    ContextMenu&& asked(ContextRequest request) &&
    {
        m_request = request;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::elements::div::Div m_area;
    menu::Model m_model;
    bool m_pointer = false;
    std::optional<ContextRequest> m_request;
};

}
