/*
 * Opens the grid's context menus, draws the open one and runs what is picked from it. A header
 * press and a request taken from the view come in by separate routes, but both end in show_menu,
 * which stores one GridMenu in the book for grid_menu to turn into an element. The engine's states
 * either come with the request or are queried, and a query answers later, so the steps between
 * carry the tab's id. A pick goes to run_menu_command, which tries the engine's commands first,
 * then the book's own actions, then the view's clipboard.
 */
#include "table/grid/header_menu.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "office/menu/context_menu.h"
#include "table/actions/cells.h"
#include "table/book.h"
#include "table/grid/aids.h"
#include "table/grid/grid.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::grid {

namespace {

using ivra_shared_string::SharedString;
using ulvo_lok::view::LokView;

MenuKind kind_of(bool columns) { return columns ? MenuKind::Columns : MenuKind::Rows; }

// The menu opens only on the tab it is for, while that tab is shown.
void show_menu(book::Book& book, std::uint64_t tab, MenuKind kind, float x, float y, ulvo_lok::client::CommandStates states, ivra::Context<book::Book>& cx)
{
    // The answer that leads here may come after the user has switched tabs, so the shown tab is
    // looked up now and compared by id. On a mismatch the states are dropped and book.grid_menu
    // stays as it was.
    auto const* shown = book.office.active_tab();
    if (!shown || shown->id != tab)
        return;
    // The counter is raised before it is read, so the first menu gets stamp 1, and a second menu
    // at the same place still differs from the one it replaces.
    book.grid_menu.open = GridMenu { tab, kind, x, y, std::move(states), ++book.grid_menu.opened };
    cx.notify();
}

}

// An empty result tells run_menu_command to handle the pick itself. A new entry needs a case here
// or there: with neither, a pick is logged and then does nothing.
std::optional<Command> engine_command(MenuCommand command)
{
    switch (command) {
    case MenuCommand::RowsAbove: return Command { "rows.insert_above", {} };
    case MenuCommand::RowsBelow: return Command { "rows.insert_below", {} };
    case MenuCommand::ColumnsBefore: return Command { "columns.insert_before", {} };
    case MenuCommand::ColumnsAfter: return Command { "columns.insert_after", {} };
    case MenuCommand::DeleteRows: return Command { "rows.delete", {} };
    case MenuCommand::DeleteColumns: return Command { "columns.delete", {} };
    case MenuCommand::InsertDown: return Command { "cells.insert", { "V" } };
    case MenuCommand::InsertRight: return Command { "cells.insert", { ">" } };
    case MenuCommand::DeleteUp: return Command { "cells.delete", { "U" } };
    case MenuCommand::DeleteLeft: return Command { "cells.delete", { "L" } };
    case MenuCommand::Clear: return Command { "cells.clear", {} };
    case MenuCommand::Split: return Command { "cells.split", {} };
    case MenuCommand::HideRows: return Command { "rows.hide", {} };
    case MenuCommand::ShowRows: return Command { "rows.show", {} };
    case MenuCommand::HideColumns: return Command { "columns.hide", {} };
    case MenuCommand::ShowColumns: return Command { "columns.show", {} };
    case MenuCommand::Front: return Command { "image.front", {} };
    case MenuCommand::Forward: return Command { "image.forward", {} };
    case MenuCommand::Back: return Command { "image.back", {} };
    case MenuCommand::Backward: return Command { "image.backward", {} };
    default: return std::nullopt;
    }
}

std::optional<MenuKind> window_menu(ulvo_lok::client::MenuKind asked)
{
    using Asked = ulvo_lok::client::MenuKind;
    switch (asked) {
    case Asked::Cell: return MenuKind::Cells;
    case Asked::Object:
    case Asked::Picture: return MenuKind::Image;
    case Asked::Text: return MenuKind::Text;
    case Asked::Table:
    case Asked::Frame:
    case Asked::Slide: return std::nullopt;
    }
    return std::nullopt;
}

// Each rectangle is tested alone, so a line covered only by two rectangles together does not
// count, and an empty selection gives false. Both far edges may fall one twip short. With columns
// 1280 twips wide, column 2 runs from 2560 to 3840: a rectangle at x 1280 with width 2559 covers
// it, since 1280 + 2559 + 1 reaches 3840, if it also spans the sheet's height from y 0.
bool in_whole_line_selection(std::span<ulvo_lok::protocol::Rect const> selection, ulvo_lok::sheet::SheetGeometry const& axes, bool columns, std::uint32_t index)
{
    auto const& own = columns ? axes.columns : axes.rows;
    auto const& other = columns ? axes.rows : axes.columns;
    std::int64_t start = own.offset(index);
    std::int64_t end = own.offset(index + 1);
    std::int64_t length = other.offset(other.len());
    return std::ranges::any_of(selection, [&](ulvo_lok::protocol::Rect const& rect) {
        std::int64_t across_start = columns ? rect.y : rect.x;
        std::int64_t across = columns ? rect.height : rect.width;
        std::int64_t along_start = columns ? rect.x : rect.y;
        std::int64_t along = columns ? rect.width : rect.height;
        return across_start == 0 && across + 1 >= length && along_start <= start && along_start + along + 1 >= end;
    });
}

void open_context_menu(book::Book& book, std::uint64_t tab, MenuKind kind, float x, float y, ivra::Context<book::Book>& cx)
{
    ulvo_office::start_query(
        book, tab, cx,
        [kind](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) { return ulvo_office::query_command_states(engine, doc, ulvo_table::menu::menu_commands(kind)); },
        [kind, x, y](book::Book& state, std::uint64_t id, base::Result<ulvo_lok::client::CommandStates> states, ivra::Window&, ivra::Context<book::Book>& c) {
            // Without states there is nothing to enable the entries by, so a failed query shows
            // its error and opens no menu.
            if (!states) {
                state.show_engine_error(states.error().text(), c.app());
                return;
            }
            show_menu(state, id, kind, x, y, std::move(*states), c);
        });
}

void open_header_menu(book::Book& book, bool columns, std::uint32_t index, float x, float y, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    if (!tab)
        return;
    auto id = tab->id;
    auto const& view = cx->read(tab->view);
    auto const* kept = book.facts_of(id);
    // The selection is kept only if it holds no graphic, the tab's axes are known and the line
    // lies in whole selected lines: with columns B to D selected, a press on C leaves all three
    // for the menu to act on. The "0" is what modifier_code gives with neither key held.
    if (view.graphic_selection || !kept || !kept->axes || !in_whole_line_selection(view.text_selection, *kept->axes, columns, index))
        select_line(book, columns, index, "0", cx.app());
    LOG_INFO(MENU_TARGET, "table: a header menu, column {}", columns);
    // An earlier menu goes away now, since the new one appears only once its states have arrived.
    book.grid_menu.open.reset();
    // One of two paths opens the menu: the parked call if park_behind_input takes it, otherwise
    // the direct call at once.
    auto kind = kind_of(columns);
    // The selection just sent goes first: the states are those of the line it selects.
    if (!ulvo_office::park_behind_input(book, id, cx, [id, kind, x, y](book::Book& state, ivra::Window&, ivra::Context<book::Book>& c) { open_context_menu(state, id, kind, x, y, c); }))
        open_context_menu(book, id, kind, x, y, cx);
    cx.notify();
}

void act_on_context_menu(book::Book& book, std::uint64_t tab, ivra::Entity<LokView> const& view, ivra::Context<book::Book>& cx)
{
    auto asked = ulvo_office::menu::handle_context_menu(view, cx.app());
    if (!asked) {
        book.show_engine_error(asked.error().text(), cx.app());
        return;
    }
    // With no request pending, an open menu is left as it is; it is closed further down, once the
    // request is known to have a menu here.
    if (!*asked)
        return;
    auto kind = window_menu((*asked)->menu.kind);
    if (!kind) {
        book.show_engine_error(fmt::format("a {} menu in a spreadsheet", (*asked)->menu.kind), cx.app());
        return;
    }
    book.grid_menu.open.reset();
    cx.notify();
    // The worker read the states with the request, after the engine handled the click: they are
    // those of the selection the menu is for, and the menu opens without another trip.
    if (auto const& came = (*asked)->states) {
        // The reply is read against the entries of this very kind. If that fails, control falls
        // through to a separate query, so the menu can still open, only later.
        auto states = ulvo_lok::client::parse_command_states(*came, ulvo_table::menu::menu_commands(*kind));
        if (states) {
            LOG_INFO(MENU_TARGET, "table: the menu opens with the states that came with it");
            show_menu(book, tab, *kind, (*asked)->x, (*asked)->y, std::move(*states), cx);
            return;
        }
        LOG_WARN(MENU_TARGET, "table: the states that came with the menu do not serve it: {}", states.error().text());
    }
    open_context_menu(book, tab, *kind, (*asked)->x, (*asked)->y, cx);
}

// A failure here is only logged, because act_on_context_menu queries the states itself when a
// request brings none it can use.
void read_states_with_menus(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    auto const* opened = book.office.find(tab);
    if (!opened)
        return;
    ulvo_lok::view::off::read(
        cx, book.office.engine, opened->doc,
        [](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& doc) { return doc.read_states_with_menus(client, ulvo_table::menu::engine_menus_commands()); },
        [tab](book::Book&, base::Result<void> named, ivra::Context<book::Book>&) {
            // Each menu then asks for its states itself.
            if (!named)
                LOG_WARN(MENU_TARGET, "table: the menus of tab {} ask for their states apart: {}", tab, named.error().text());
        });
}

void run_menu_command(book::Book& book, MenuCommand command, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto& app = cx.app();
    auto name = ulvo_table::menu::command_row(command).name;
    LOG_INFO(MENU_TARGET, "table: the menu picks {}", name);
    if (auto sent = engine_command(command)) {
        book.send_command(sent->id, std::move(sent->arguments), app);
        return;
    }
    using Axis = slot::RowColumnSize::Axis;
    switch (command) {
    case MenuCommand::Merge: {
        auto const* shown = book.office.active_tab();
        cells::merge_cells(book, shown ? std::optional(shown->id) : std::nullopt, cx);
        return;
    }
    case MenuCommand::RowHeight: cells::open_size_dialog(book, Axis::Row, window, cx); return;
    case MenuCommand::Format:
        book.panel_shown = true;
        cx.notify();
        return;
    case MenuCommand::ColumnWidth: cells::open_size_dialog(book, Axis::Column, window, cx); return;
    case MenuCommand::Cut:
    case MenuCommand::Copy:
    case MenuCommand::Paste: break;
    default: return;
    }
    auto const* tab = book.office.active_tab();
    if (!tab) {
        LOG_WARN(MENU_TARGET, "table: {} with no workbook", name);
        return;
    }
    // The inner cx is the view's own context and hides the book's, so notify here is for the view.
    // Cut is a copy with its flag set.
    app.update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& cx) {
        if (command == MenuCommand::Paste)
            view.paste();
        else
            view.copy(command == MenuCommand::Cut);
        cx.notify();
    });
}

std::optional<ivra::ElementBox> grid_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    auto const& open = book.grid_menu.open;
    // A menu of another tab is hidden, not closed: nothing is reset here, so it can show again
    // when its tab does.
    if (!open || !tab || open->tab != tab->id)
        return std::nullopt;
    auto& app = cx.app();
    auto states = open->states;
    // The pick handler holds the book weakly, so an open menu does not keep it alive, and a pick
    // after it is gone does nothing.
    auto model = ulvo_table::menu::menu_model(
        open->kind, states, [weak = cx.weak_entity()](MenuCommand command, ivra::Window& shown, ivra::App& events) {
            if (auto held = weak.upgrade())
                events.update_entity(*held, [&](book::Book& state, ivra::Context<book::Book>& c) { run_menu_command(state, command, shown, c); });
        },
        app);
    return menu_at(SharedString::from_static("table-menu"), std::move(model.items), open->stamp, open->x, open->y, window, app);
}

}
