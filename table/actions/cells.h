#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "table/slot/slot.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The row, column and cell structure commands: the Cells menu and the two dialogs that ask before
// a size is set or a merge hides values.
namespace ulvo_table::cells {

// A size in hundredths of a millimetre from the centimetres typed: a comma reads as the decimal
// point, white space at the ends is dropped, and the value rounds half away from zero. None
// outside 1 to 65535 and for anything that is not a finite number.
std::optional<std::uint16_t> parse_size(std::string_view text);

// The non-empty cells of copied cell text: lines at line feeds (a carriage return before one ends
// the line with it), cells at tabs.
std::size_t count_filled_cells(std::string_view text);

// Insert, delete, merge, size, visibility and freeze, each group apart.
ivra::Menu build_cells_menu(ivra::App& app);

// Merge Cells on the tab (the shown one; none without a document, which says so): merged at once
// when no value but the top-left one would be hidden, else after the merge question. A tab that
// is gone meanwhile merges nothing anywhere.
void merge_cells(book::Book& book, std::optional<std::uint64_t> tab, ivra::Context<book::Book>& cx);

// Row Height… or Column Width…: an empty size field for the shown tab.
void open_size_dialog(book::Book& book, slot::RowColumnSize::Axis axis, ivra::Window& window, ivra::Context<book::Book>& cx);

// The size dialog's confirm with the dialog it was opened as (the prompt empties the slot before
// it confirms): the size on that tab's selected rows or columns. A size outside 1 to 65535 is
// refused with "table.size.bad" and leaves the slot as it is.
void apply_size_dialog(book::Book& book, slot::RowColumnSize const& asked, std::int32_t size, ivra::Context<book::Book>& cx);

// Merge, Row Height… and Column Width… on the window's root; the cells group's plain commands
// are the window's command lane's.
void register_cells_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

// The size or merge dialog while the slot holds one.
std::optional<ivra::ElementBox> cells_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
