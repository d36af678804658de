#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "framework/app/app.h"
#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "lok/sheet/axis.h"
#include "lok/view/lok_view.h"
#include "table/grid/lines.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The document area as a spreadsheet: the engine's tiles framed by the drawn row and column
// headers, and the pointer drags that start on them.
namespace ulvo_table::grid {

// The pointer drag the grid owns. A release in any state ends it.
struct FillPressed {
    bool operator==(FillPressed const&) const = default;
};
struct FillTo {
    std::uint32_t column { 0 };
    std::uint32_t row { 0 };
    bool operator==(FillTo const&) const = default;
};
struct Resize {
    std::uint32_t index { 0 };
    bool columns { false };
    bool operator==(Resize const&) const = default;
};
struct Idle {
    bool operator==(Idle const&) const = default;
};
using Drag = std::variant<FillPressed, FillTo, Resize, Idle>;

// Where a strip lays out its cells: the view's mapping, scroll, frozen split and size.
StripInput strip_input(ulvo_lok::view::LokView const& view, ulvo_lok::sheet::SheetAxis const& axis, bool columns);

// The shown tab's grid: the corner box, the column strip, the row strip and the document view.
ivra::ElementBox grid_element(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

// The selection's extent for the fill handle: the union of the selection's rectangles (a sheet's
// cell range), else the cell cursor; none without either.
std::optional<ulvo_lok::protocol::Rect> fill_extent(ulvo_lok::view::LokView const& view);

// A rectangle drawn from (x1, y1) to (x2, y2) with a 2 px border and no fill.
ivra::ElementBox outline_rect(ivra::Hsla colour, float x1, float y1, float x2, float y2);

// A pointer move over the grid during a fill drag (a window point): the cell under it is the
// drag's target.
void track_fill_drag(book::Book& book, ivra::Point<ivra::Pixels> at, ivra::Context<book::Book>& cx);

// A header click: "select.column" or "select.row" on the shown tab.
void select_line(book::Book& book, bool columns, std::uint32_t index, std::string modifier, ivra::App& app);
// A left release anywhere over the grid: the drag ends, and an edge drag sends its new size,
// taken from where the pointer came up (a window point).
void finish_drag(book::Book& book, ivra::Point<ivra::Pixels> at, ivra::Context<book::Book>& cx);

}
