/*
 * Builds menu items and turns the app's menus into lists of them. A factory makes an item of one
 * kind, and chained setters fill in its row and pass the same item on. The conversion uses this
 * chain for each app entry, recursing into submenus and looking up shortcuts in the window. The
 * selection rules here decide which rows the menu's search can land on.
 */
#include "components/menus/model.h"

#include "framework/app/keystroke_text.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::menus::model {

MenuItem MenuItem::make_row(ivra::SharedString label)
{
    MenuItem item;
    item.row.label = std::move(label);
    return item;
}

MenuItem MenuItem::separator()
{
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

MenuItem MenuItem::heading(ivra::SharedString text)
{
    MenuItem item;
    item.kind = Kind::Heading;
    item.row.label = std::move(text);
    return item;
}

// The label, callback and disabled flag that count are those of the steps. A row without steps is
// never selectable.
MenuItem MenuItem::stepped(std::vector<MenuItem> steps)
{
    MenuItem item;
    item.kind = Kind::Stepped;
    item.steps = std::move(steps);
    return item;
}

// Like the other setters, this returns a reference to the item it was called on, not a new one.
// Store the end of a chain by value: a reference bound to a chain on a temporary dangles after the
// statement.
MenuItem&& MenuItem::shortcut(std::string text) &&
{
    row.shortcut = ivra::SharedString(std::move(text));
    return std::move(*this);
}

MenuItem&& MenuItem::action(ivra::Action const& action) &&
{
    // std::function needs a copyable callable, so the cloned action sits in a shared pointer. The
    // clone also frees the caller from keeping its action alive, and each activation dispatches a
    // fresh one.
    row.on_activate = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(
        [action = std::shared_ptr<ivra::Action const>(action.boxed_clone())](ivra::Window& window, ivra::App& app) {
            window.dispatch_action(action->boxed_clone(), app);
        });
    return std::move(*this);
}

MenuItem&& MenuItem::on_activate(ActivateFn callback) &&
{
    row.on_activate = std::move(callback);
    return std::move(*this);
}

MenuItem&& MenuItem::icon(std::uint16_t icon) &&
{
    row.icon = icon;
    return std::move(*this);
}

MenuItem&& MenuItem::disabled(bool disabled) &&
{
    row.disabled = disabled;
    return std::move(*this);
}

// Replaces the whole row kind, so check, radio and submenu exclude one another and the last one
// set wins.
MenuItem&& MenuItem::checked(bool checked) &&
{
    row.kind = RowKind { RowKindTag::Check, checked, nullptr };
    return std::move(*this);
}

MenuItem&& MenuItem::radio(bool selected) &&
{
    row.kind = RowKind { RowKindTag::Radio, selected, nullptr };
    return std::move(*this);
}

// The children become an immutable shared list, so copies of the item refer to the same one.
MenuItem&& MenuItem::submenu(Items children) &&
{
    row.kind = RowKind { RowKindTag::Submenu, false, std::make_shared<Items const>(std::move(children)) };
    return std::move(*this);
}

MenuItem&& MenuItem::highlights(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) &&
{
    row.highlights = std::move(ranges);
    return std::move(*this);
}

// Enabled submenu rows count as well. For a stepped row its own disabled flag is not consulted,
// only those of its steps.
bool MenuItem::selectable() const
{
    if (kind == Kind::Row)
        return !row.disabled;
    if (kind == Kind::Stepped)
        return first_enabled_step().has_value();
    return false;
}

std::optional<std::size_t> MenuItem::first_enabled_step() const
{
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (!steps[i].row.disabled)
            return i;
    return std::nullopt;
}

namespace {

// Gives one item for each entry of a handled kind, in order, with separators kept as items, so
// they take up row indexes too.
Items converted(std::vector<ivra::MenuItem> const& entries, ivra::Window const& window)
{
    Items out;
    out.reserve(entries.size());
    for (ivra::MenuItem const& entry : entries) {
        switch (entry.kind) {
        case ivra::MenuItem::Kind::Separator:
            out.push_back(MenuItem::separator());
            break;
        case ivra::MenuItem::Kind::Submenu:
            out.push_back(MenuItem::make_row(entry.submenu->name).submenu(converted(entry.submenu->items, window)));
            break;
        // Shown by name only, as a disabled row that cannot be highlighted by search or activated.
        case ivra::MenuItem::Kind::SystemMenu:
            out.push_back(MenuItem::make_row(entry.name).disabled(true));
            break;
        case ivra::MenuItem::Kind::Action: {
            auto row = MenuItem::make_row(entry.name).action(*entry.action);
            // The binding is read at conversion time, so a later change of key bindings shows only
            // after converting again.
            if (auto binding = window.binding_for_action(*entry.action)) {
                std::string text;
                for (ivra::Keystroke const& keystroke : binding->keystrokes()) {
                    // Separates the keystrokes of a sequence by one space, with none in front: two
                    // keystrokes give one space.
                    if (!text.empty())
                        text += ' ';
                    text += ivra::keystroke::unparse(keystroke);
                }
                row = std::move(row).shortcut(std::move(text));
            }
            out.push_back(std::move(row));
            break;
        }
        }
    }
    return out;
}

}

// Result i belongs to menus[i], and a menu without items still gets its empty model, so the
// indexes stay aligned.
std::vector<MenuModel> MenuModel::from_app_menus(std::vector<ivra::Menu> const& menus, ivra::Window const& window)
{
    std::vector<MenuModel> out;
    out.reserve(menus.size());
    for (ivra::Menu const& menu : menus)
        out.push_back(MenuModel { converted(menu.items, window) });
    return out;
}

}
