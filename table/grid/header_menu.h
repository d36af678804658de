#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/app/app.h"
#include "framework/element/element.h"
#include "lok/menu/command_states.h"
#include "lok/menu/engine_menu.h"
#include "lok/protocol/snapshot.h"
#include "lok/sheet/axis.h"
#include "table/grid/lines.h"
#include "table/menu/context_menu.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

namespace ulvo_lok::view {
class LokView;
}

// The window's own context menus over the grid: the cells, image or clipboard menu the engine asks
// for with a right click into the document, and the rows or columns menu of a header's right press,
// each enabled as the engine's command states say.
namespace ulvo_table::grid {

inline constexpr char const* MENU_TARGET = "ulvo_table::menu";

using ulvo_table::menu::MenuCommand;
using ulvo_table::menu::MenuKind;

// The engine command a pick runs; none for the clipboard's three, which the view runs, and for the
// entries that ask in a dialog or open the format panel.
std::optional<Command> engine_command(MenuCommand command);
// The window's menu for the kind of menu the engine asks for: none for a kind a spreadsheet never
// shows (a table, frame or slide menu).
std::optional<MenuKind> window_menu(ulvo_lok::client::MenuKind asked);

// Whether the row or column lies in a selection of whole lines: some selection rectangle spans
// the whole other axis and covers the line's own span.
bool in_whole_line_selection(std::span<ulvo_lok::protocol::Rect const> selection, ulvo_lok::sheet::SheetGeometry const& axes, bool columns, std::uint32_t index);

// An open menu: where (window pixels), for which tab and kind, with the engine's states; `stamp`
// grows with each menu opened, so that each opens once.
struct GridMenu {
    std::uint64_t tab { 0 };
    MenuKind kind { MenuKind::Cells };
    float x { 0 };
    float y { 0 };
    ulvo_lok::client::CommandStates states {};
    std::uint64_t stamp { 0 };
};
struct GridMenus {
    std::optional<GridMenu> open {};
    std::uint64_t opened { 0 };
};

// A right press on a header: the line is selected first unless a whole-line selection already
// holds it, then the menu asks the engine for its states once the view has sent the selection.
void open_header_menu(book::Book& book, bool columns, std::uint32_t index, float x, float y, ivra::Context<book::Book>& cx);
// Asks the engine for the states of the kind's entries on the tab's document, then opens the menu
// at (x, y) while the tab is still shown.
void open_context_menu(book::Book& book, std::uint64_t tab, MenuKind kind, float x, float y, ivra::Context<book::Book>& cx);
// The menu the engine asks for over the tab's document, taken from its view once: drawn from the
// states that came with it, or else once the engine has answered for them.
void act_on_context_menu(book::Book& book, std::uint64_t tab, ivra::Entity<ulvo_lok::view::LokView> const& view, ivra::Context<book::Book>& cx);
// Names to the worker the commands whose states come with each menu the engine asks for over the
// tab's document; once, as the tab opens.
void read_states_with_menus(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
// A picked entry, on the shown tab.
void run_menu_command(book::Book& book, MenuCommand command, ivra::Window& window, ivra::Context<book::Book>& cx);
// The open menu, while its tab is shown.
std::optional<ivra::ElementBox> grid_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
