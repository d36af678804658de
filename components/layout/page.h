#pragma once

#include <utility>

#include "framework/element/element.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::layout::page {

// The page layout of an application window: a bar on top, a side column beside the page, a bar at
// the bottom. The bars keep to the window's edges whatever the page's height.
class AppShell {
public:
    AppShell(ivra::ElementBox top, ivra::ElementBox side, ivra::ElementBox bottom)
        : m_top(std::move(top))
        , m_side(std::move(side))
        , m_bottom(std::move(bottom))
    {
    }
    AppShell&& child(ivra::ElementBox child) &&
    {
        m_main = decltype(m_main)(std::move(m_main).child(std::move(child)));
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementBox m_top;
    ivra::ElementBox m_side;
    ivra::ElementBox m_bottom;
    ivra::elements::div::Div m_main;
};

}
