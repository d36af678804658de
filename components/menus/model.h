#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/app/menu.h"
#include "framework/core/action.h"
#include "framework/element/element_id.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::menus::model {

using ActivateFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

struct MenuItem;
using Items = std::vector<MenuItem>;

enum class RowKindTag : std::uint8_t { Plain,
    Check,
    Radio,
    Submenu };

// What a row is besides its label: a check or radio row with its mark, or the door to a nested menu.
struct RowKind {
    RowKindTag tag = RowKindTag::Plain;
    bool marked = false;
    std::shared_ptr<Items const> children;
};

struct Row {
    ivra::SharedString label;
    RowKind kind;
    std::optional<ivra::SharedString> shortcut;
    ActivateFn on_activate;
    std::uint16_t icon = 307;
    bool disabled = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> highlights;
};

// One entry of a menu: a row, a row of small icon buttons (the steps, each a row), a rule or a heading.
struct MenuItem {
    static constexpr std::uint16_t NO_ICON = 307;
    enum class Kind : std::uint8_t { Row,
        Stepped,
        Separator,
        Heading };

    Kind kind = Kind::Row;
    Row row;
    // The steps of a stepped row; every one is of kind Row.
    std::vector<MenuItem> steps;

    static MenuItem make_row(ivra::SharedString label);
    static MenuItem separator();
    static MenuItem heading(ivra::SharedString text);
    static MenuItem stepped(std::vector<MenuItem> steps);

    MenuItem&& shortcut(std::string text) &&;
    // Runs `action` on the window's focused element, after the event that activated the row.
    MenuItem&& action(ivra::Action const& action) &&;
    MenuItem&& on_activate(ActivateFn callback) &&;
    MenuItem&& icon(std::uint16_t icon) &&;
    MenuItem&& disabled(bool disabled) &&;
    MenuItem&& checked(bool checked) &&;
    MenuItem&& radio(bool selected) &&;
    MenuItem&& submenu(Items children) &&;
    MenuItem&& highlights(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) &&;

    bool is_submenu() const { return kind == Kind::Row && row.kind.tag == RowKindTag::Submenu; }
    // A row that can be highlighted: an enabled row, or a stepped row with an enabled step.
    bool selectable() const;
    // The first enabled step of a stepped row.
    std::optional<std::size_t> first_enabled_step() const;
};

// The rows of one menu, submenus nested inside their rows.
struct MenuModel {
    Items items;

    MenuModel&& item(MenuItem item) &&
    {
        items.push_back(std::move(item));
        return std::move(*this);
    }
    MenuModel&& separator() &&
    {
        items.push_back(MenuItem::separator());
        return std::move(*this);
    }

    // One model per application menu, in order: nested menus become submenu rows, system-menu places
    // disabled rows, and commands rows that dispatch their action and show the key binding the
    // window would use for it.
    static std::vector<MenuModel> from_app_menus(std::vector<ivra::Menu> const& menus, ivra::Window const& window);
};

}
