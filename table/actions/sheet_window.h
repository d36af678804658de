#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/parts.h"
#include "office/lib/office.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

namespace ulvo_table::slot {
struct DeleteSheet;
}

// The window's side of the sheets: the sheet tabs under the grid with their menu, the Sheet menu,
// the eight sheet commands and their three dialogs. Every command that names a sheet by its place
// runs at the stamp its sheet list was read at, so a list that changed meanwhile refuses it instead
// of acting on whichever sheet now stands there.
namespace ulvo_table::sheets {

using Book = book::Book;

// The shown sheet of a tab, with the list it was read from and that list's stamp.
struct ActiveSheet {
    std::string name;
    // 0-based, hidden sheets counted.
    std::size_t index;
    std::vector<ulvo_lok::sheet::PartInfo> sheets;
    ulvo_lok::client::LokDoc stamp;
};
// None while the tab's sheets were never read or its current sheet is not among them.
std::optional<ActiveSheet> active_sheet(ulvo_office::Tab const& tab);

// Where the sheet tab menu opens: a new generation asks the menu to open again.
struct MenuAnchor {
    std::uint64_t generation = 0;
    float x = 0;
    float y = 0;
};

// Shows the sheet at `index` in the shown tab.
void select_sheet(Book& book, std::size_t index, ivra::Context<Book>& cx);

// The commands. Each needs a shown tab and its active sheet, else it says "No open document".
// Insert, Rename, Duplicate, Move and Hide act on the sheet list as the engine holds it once the
// input before them (edits, a sheet switch) was served; a sheet moved meanwhile refuses them.
void insert_sheet(Book& book, ivra::Context<Book>& cx);
void ask_rename_sheet(Book& book, ivra::Context<Book>& cx);
void duplicate_sheet(Book& book, ivra::Context<Book>& cx);
void move_sheet(Book& book, bool right, ivra::Context<Book>& cx);
void hide_sheet(Book& book, ivra::Context<Book>& cx);
void ask_show_sheet(Book& book, ivra::Context<Book>& cx);
// Asks the engine what refers to the sheet first; the confirmation tells it.
void ask_delete_sheet(Book& book, ivra::Context<Book>& cx);

// The name of the sheet a reference such as "$Sheet2.B4" or "$'Q1 ''24'.A1" lies on.
std::string sheet_of(std::string_view reference);
// The delete confirmation's text: what refers to the sheet, and that INDIRECT may too.
std::string delete_text(slot::DeleteSheet const& asked, ivra::App& app);

// The Sheet menu of the menu bar, and the rows of the menu on a sheet tab.
ivra::Menu build_sheet_menu(ivra::App& app);
std::vector<ivra::MenuItem> sheet_tab_items(ivra::App& app);

// One listener per sheet command on the window's root.
void register_sheet_actions(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& weak);

// The row under the grid: the visible sheets' tabs, the add button and the tab menu.
ivra::ElementBox sheet_row(Book& book, ivra::Window& window, ivra::Context<Book>& cx);
// The rename, show or delete dialog while the slot holds one.
std::optional<ivra::ElementBox> sheet_dialog(Book& book, ivra::Window& window, ivra::Context<Book>& cx);

}
