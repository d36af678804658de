#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/action.h"
#include "framework/value/shared_string.h"

namespace ivra {

using ivra_shared_string::SharedString;

struct MenuItem;

// One application menu as plain data: its title and entries in display order. The application
// builds them and hands them on; a menu bar shows them.
struct Menu {
    SharedString name;
    std::vector<MenuItem> items;
    bool disabled = false;
};

// One entry of an application menu: a rule, a nested menu, a place a platform fills with its own
// menu (a name only), or a command that dispatches its action.
struct MenuItem {
    enum class Kind : std::uint8_t { Separator,
        Submenu,
        SystemMenu,
        Action };

    Kind kind = Kind::Separator;
    // The label of an action entry or the name of a system-menu place.
    SharedString name;
    std::shared_ptr<Menu const> submenu;
    std::shared_ptr<Action const> action;
    // Which platform editing command an action entry stands for; none for the program's own.
    std::optional<std::uint8_t> system_role;
    bool checked = false;
    bool disabled = false;

    static MenuItem separator() { return {}; }
    static MenuItem nested(Menu menu)
    {
        MenuItem item;
        item.kind = Kind::Submenu;
        item.submenu = std::make_shared<Menu const>(std::move(menu));
        return item;
    }
    static MenuItem system_menu(SharedString name)
    {
        MenuItem item;
        item.kind = Kind::SystemMenu;
        item.name = std::move(name);
        return item;
    }
    template<typename A>
    static MenuItem command(SharedString name, A action)
    {
        MenuItem item;
        item.kind = Kind::Action;
        item.name = std::move(name);
        item.action = std::make_shared<A const>(std::move(action));
        return item;
    }
};

}
