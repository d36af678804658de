#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"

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

// The size or merge dialog while the slot holds one.
std::optional<ivra::ElementBox> cells_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
