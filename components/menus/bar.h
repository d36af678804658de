#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/menus/menu.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"

namespace ulvo_ivra_component::menus::bar {

// Where the bar's titles were laid out in the last frame, and the title the keyboard is on.
struct Titles {
    std::vector<ivra::Bounds<ivra::Pixels>> bounds;
    std::size_t current = 0;
};

// The bar's height in rems at the theme's density: a parent may lay the bar out before it is drawn.
inline float bar_height(std::uint8_t density)
{
    return 1.25f + 0.25f * float(density);
}

// The row of menu titles at the top of a window: a click opens a title's menu under it, pointing at
// another title while one is open switches at once, and the keyboard walks the titles with Left and
// Right and opens one with Enter, Space or Down. A bar without menus draws empty and takes no keys.
class MenuBar {
public:
    MenuBar(ivra::ElementId id, std::vector<ivra::Menu> menus)
        : m_id(std::move(id))
        , m_menus(std::make_shared<std::vector<ivra::Menu> const>(std::move(menus)))
    {
    }
    // The menus as the app keeps them, shared rather than copied at every frame.
    MenuBar(ivra::ElementId id, std::shared_ptr<std::vector<ivra::Menu> const> menus)
        : m_id(std::move(id))
        , m_menus(std::move(menus))
    {
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

    // Makes title `index` current and opens its menu at the title, highlighting its first row when asked.
    static void open_title(ivra::Entity<Titles> const& titles, ivra::Entity<menu::Open> const& open, std::vector<menu::Model> const& models, std::size_t index,
        bool highlight_first, ivra::App& app);

private:
    ivra::ElementId m_id;
    std::shared_ptr<std::vector<ivra::Menu> const> m_menus;
};

}
