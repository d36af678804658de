#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/app/app.h"
#include "framework/element/element.h"
#include "lok/menu/command_states.h"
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

// The menu a right press on a row or column header opens, of the commands for its lines: the
// window's rows or columns menu, enabled as the engine's command states say.
namespace ulvo_table::grid {

inline constexpr char const* MENU_TARGET = "ulvo_table::menu";

using ulvo_table::menu::MenuCommand;

// The engine command a pick of a line command runs; none for the clipboard's three, which the view
// runs, and for the size entries, which ask in a dialog.
std::optional<Command> engine_command(MenuCommand command);

// Whether the row or column lies in a selection of whole lines: some selection rectangle spans
// the whole other axis and covers the line's own span.
bool in_whole_line_selection(std::span<ulvo_lok::protocol::Rect const> selection, ulvo_lok::sheet::SheetGeometry const& axes, bool columns, std::uint32_t index);

// An open header menu: where, for which tab and line kind, with the engine's states; `stamp`
// grows with each menu opened, so that each opens once.
struct HeaderMenu {
    std::uint64_t tab { 0 };
    bool columns { false };
    float x { 0 };
    float y { 0 };
    ulvo_lok::client::CommandStates states {};
    std::uint64_t stamp { 0 };
};
struct HeaderMenus {
    std::optional<HeaderMenu> open {};
    std::uint64_t opened { 0 };
};

// A right press on a header: the line is selected first unless a whole-line selection already
// holds it, then the menu asks the engine for its states once the view has sent the selection.
void open_header_menu(book::Book& book, bool columns, std::uint32_t index, float x, float y, ivra::Context<book::Book>& cx);
// A picked entry, on the shown tab.
void run_menu_command(book::Book& book, MenuCommand command, ivra::App& app);
// The open header menu, while its tab is shown.
std::optional<ivra::ElementBox> header_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
