/*
 * Turns fixed lists of commands into menu models and into the lists of engine states those models
 * need. Both paths read the same entry lists and the same command table, so a command added to a
 * list is shown and has its state asked for without further code. A caller asks for the states
 * first, then passes the reply to menu_model, which disables what the engine refuses. Picking a
 * row does not run anything here: it hands the command to the caller's function.
 */
#include "table/menu/context_menu.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "components/primitives/icon_kind.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::menu {

namespace {

using ulvo_ivra_component::menus::model::MenuItem;
using ulvo_ivra_component::menus::model::MenuModel;
using C = MenuCommand;

// Sorting must come first, because unique drops equal neighbours only. The repeats are real:
// InsertDown and InsertRight both name .uno:InsertCell, and the two cell deletions share
// .uno:DeleteCell.
std::vector<std::string> sorted_once(std::vector<std::string> commands)
{
    std::ranges::sort(commands);
    auto repeats = std::ranges::unique(commands);
    commands.erase(repeats.begin(), repeats.end());
    return commands;
}

// Indexed by the number of the MenuCommand, so the rows must keep the enum's order. A missing row
// would still compile and leave an empty last row with a null label key; one too many does not
// compile.
constexpr std::array<CommandRow, MENU_COMMAND_COUNT> ROWS { {
    { "Cut", "office.menu.cut", ".uno:Cut" },
    { "Copy", "office.menu.copy", ".uno:Copy" },
    { "Paste", "office.menu.paste", ".uno:Paste" },
    { "RowsAbove", "table.cells.rows_above", ".uno:InsertRowsBefore" },
    { "RowsBelow", "table.cells.rows_below", ".uno:InsertRowsAfter" },
    { "ColumnsBefore", "table.cells.columns_before", ".uno:InsertColumnsBefore" },
    { "ColumnsAfter", "table.cells.columns_after", ".uno:InsertColumnsAfter" },
    { "InsertDown", "table.cells.insert_down", ".uno:InsertCell" },
    { "InsertRight", "table.cells.insert_right", ".uno:InsertCell" },
    { "DeleteRows", "table.cells.delete_rows", ".uno:DeleteRows" },
    { "DeleteColumns", "table.cells.delete_columns", ".uno:DeleteColumns" },
    { "DeleteUp", "table.cells.delete_up", ".uno:DeleteCell" },
    { "DeleteLeft", "table.cells.delete_left", ".uno:DeleteCell" },
    { "Clear", "table.menu.clear", ".uno:ClearContents" },
    { "Merge", "table.cells.merge", ".uno:MergeCells" },
    { "Split", "table.cells.split", ".uno:SplitCell" },
    { "Format", "table.menu.format", ".uno:FormatCellDialog" },
    { "RowHeight", "table.cells.row_height", ".uno:RowHeight" },
    { "ColumnWidth", "table.cells.column_width", ".uno:ColumnWidth" },
    { "HideRows", "table.cells.hide_rows", ".uno:HideRow" },
    { "ShowRows", "table.cells.show_rows", ".uno:ShowRow" },
    { "HideColumns", "table.cells.hide_columns", ".uno:HideColumn" },
    { "ShowColumns", "table.cells.show_columns", ".uno:ShowColumn" },
    { "Front", "office.menu.front", ".uno:BringToFront" },
    { "Forward", "office.menu.forward", ".uno:ObjectForwardOne" },
    { "Back", "office.menu.back", ".uno:SendToBack" },
    { "Backward", "office.menu.backward", ".uno:ObjectBackOne" },
} };

// Each list opens with a separator because menu_model puts none between the clipboard row and the
// entries. The positions here are the positions in the finished menu, shifted by one for the
// clipboard row: Merge is entry 5 here and item 6 there.
std::vector<Entry> const CELLS {
    Separator {},
    Submenu { "table.menu.insert", { C::RowsAbove, C::RowsBelow, C::ColumnsBefore, C::ColumnsAfter, C::InsertDown, C::InsertRight } },
    Submenu { "table.menu.delete", { C::DeleteRows, C::DeleteColumns, C::DeleteUp, C::DeleteLeft } },
    C::Clear,
    Separator {},
    C::Merge,
    C::Split,
    Separator {},
    C::Format,
};
std::vector<Entry> const IMAGE {
    Separator {},
    Submenu { "office.menu.front", { C::Front, C::Forward } },
    Submenu { "office.menu.back", { C::Back, C::Backward } },
};
// These two menus ask for states outside engine_menus_commands, such as .uno:RowHeight and
// .uno:ColumnWidth, so their states come from menu_commands for the kind.
std::vector<Entry> const ROWS_MENU { Separator {}, C::RowsAbove, C::DeleteRows, C::Clear, Separator {}, C::RowHeight, C::HideRows, C::ShowRows };
std::vector<Entry> const COLUMNS_MENU { Separator {}, C::ColumnsBefore, C::DeleteColumns, C::Clear, Separator {}, C::ColumnWidth, C::HideColumns, C::ShowColumns };

// The order is also that of the icons in menu_model.
constexpr MenuCommand CLIPBOARD[] { C::Cut, C::Copy, C::Paste };

// Commands that share a state name are enabled or disabled together, as InsertDown and InsertRight
// are.
bool enabled(MenuCommand command, ulvo_lok::client::CommandStates const& states) { return states.is_enabled(command_row(command).state); }

MenuItem command_item(MenuCommand command, ulvo_lok::client::CommandStates const& states, PickFn const& pick, ivra::App& app)
{
    // The handler owns copies of `pick` and `command`, so it stays valid after menu_model has
    // returned. What `pick` itself captured by reference must still outlive the menu.
    auto activate = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(
        [pick, command](ivra::Window& window, ivra::App& in) { pick(command, window, in); });
    return MenuItem::make_row(ulvo_ui::i18n::t(app, command_row(command).label_key)).on_activate(std::move(activate)).disabled(!enabled(command, states));
}

}

// The bounds check of at() throws for a number past the table instead of reading beyond it.
CommandRow const& command_row(MenuCommand command) { return ROWS.at(std::size_t(command)); }

// The span points into lists that live as long as the program, so callers may keep it. They are
// filled at start-up, so no other file's static initialiser should call this.
std::span<Entry const> menu_entries(MenuKind kind)
{
    switch (kind) {
    case MenuKind::Cells: return CELLS;
    case MenuKind::Image: return IMAGE;
    // A text menu is the clipboard row alone.
    case MenuKind::Text: return {};
    case MenuKind::Rows: return ROWS_MENU;
    case MenuKind::Columns: return COLUMNS_MENU;
    }
    return {};
}

std::vector<std::string> menu_commands(MenuKind kind)
{
    std::vector<std::string> commands;
    auto add = [&](MenuCommand command) { commands.emplace_back(command_row(command).state); };
    for (auto command : CLIPBOARD)
        add(command);
    for (auto const& entry : menu_entries(kind)) {
        // Separators match neither branch and add nothing. For the cells menu this gathers 3
        // clipboard commands, 10 from the submenus and 4 single ones, 17 in all, which sorted_once
        // brings down to 15.
        if (auto const* command = std::get_if<MenuCommand>(&entry))
            add(*command);
        else if (auto const* submenu = std::get_if<Submenu>(&entry))
            std::ranges::for_each(submenu->commands, add);
    }
    return sorted_once(std::move(commands));
}

std::vector<std::string> engine_menus_commands()
{
    std::vector<std::string> commands;
    for (auto kind : { MenuKind::Cells, MenuKind::Image, MenuKind::Text })
        std::ranges::move(menu_commands(kind), std::back_inserter(commands));
    // Each list is already free of repeats, but all three hold the clipboard commands: 15 + 7 + 3
    // = 25 names become 19.
    return sorted_once(std::move(commands));
}

MenuModel menu_model(MenuKind kind, ulvo_lok::client::CommandStates const& states, PickFn pick, ivra::App& app)
{
    using ulvo_ivra_component::primitives::icon::IconKind;
    // Matched to CLIPBOARD by position, and the loop below runs to the length of CLIPBOARD: a
    // command added there needs an icon here.
    constexpr IconKind ICONS[] { IconKind::Scissors, IconKind::Copy, IconKind::Clipboard };
    std::vector<MenuItem> steps;
    for (std::size_t i = 0; i < std::size(CLIPBOARD); ++i)
        steps.push_back(command_item(CLIPBOARD[i], states, pick, app).icon(std::uint16_t(ICONS[i])));
    MenuModel model;
    model.items.push_back(MenuItem::stepped(std::move(steps)));
    for (auto const& entry : menu_entries(kind)) {
        if (auto const* command = std::get_if<MenuCommand>(&entry)) {
            model.items.push_back(command_item(*command, states, pick, app));
        } else if (auto const* submenu = std::get_if<Submenu>(&entry)) {
            ulvo_ivra_component::menus::model::Items children;
            for (auto command : submenu->commands)
                children.push_back(command_item(command, states, pick, app));
            // One permitted command keeps the submenu open to the user, with the refused ones
            // disabled inside it. A submenu without commands would be disabled.
            bool any = std::ranges::any_of(submenu->commands, [&](MenuCommand command) { return enabled(command, states); });
            model.items.push_back(MenuItem::make_row(ulvo_ui::i18n::t(app, submenu->label_key)).submenu(std::move(children)).disabled(!any));
        } else {
            model.items.push_back(MenuItem::separator());
        }
    }
    return model;
}

}
