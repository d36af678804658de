#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "components/menus/model.h"
#include "lok/menu/command_states.h"

namespace ivra {
class App;
}

// The spreadsheet window's own context menus, built from fixed lists of commands: which commands
// each menu shows, how the engine's command states enable them, and which states to ask for.
namespace ulvo_table::menu {

// The number is the command's value.
enum class MenuCommand : std::uint8_t {
    Cut,
    Copy,
    Paste,
    RowsAbove,
    RowsBelow,
    ColumnsBefore,
    ColumnsAfter,
    InsertDown,
    InsertRight,
    DeleteRows,
    DeleteColumns,
    DeleteUp,
    DeleteLeft,
    Clear,
    Merge,
    Split,
    Format,
    RowHeight,
    ColumnWidth,
    HideRows,
    ShowRows,
    HideColumns,
    ShowColumns,
    Front,
    Forward,
    Back,
    Backward,
};
inline constexpr std::size_t MENU_COMMAND_COUNT = 27;

struct CommandRow {
    // As the log names the command: "RowsAbove".
    std::string_view name;
    char const* label_key;
    // The engine command whose enabled state decides whether the entry can be picked.
    std::string_view state;
};
CommandRow const& command_row(MenuCommand command);

// A menu's entries after its clipboard row.
struct Submenu {
    char const* label_key;
    std::vector<MenuCommand> commands;
};
struct Separator { };
using Entry = std::variant<MenuCommand, Submenu, Separator>;

enum class MenuKind : std::uint8_t { Cells,
    Image,
    Text,
    Rows,
    Columns };
std::span<Entry const> menu_entries(MenuKind kind);

// The engine commands whose states the menu needs, its clipboard row's among them: sorted, each once.
std::vector<std::string> menu_commands(MenuKind kind);
// Those of the three menus a request of the engine opens (cells, image and text), sorted, each
// once: the states the worker reads with each such request.
std::vector<std::string> engine_menus_commands();

using PickFn = std::function<void(MenuCommand, ivra::Window&, ivra::App&)>;

// The menu as shown: the clipboard row of Cut, Copy and Paste, then the kind's entries. An entry
// is enabled when the engine says its state command can run, a submenu when one of its commands
// can; picking one hands its command to `pick`.
ulvo_ivra_component::menus::model::MenuModel menu_model(MenuKind kind, ulvo_lok::client::CommandStates const& states, PickFn pick, ivra::App& app);

}
