#include "table/grid/header_menu.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "table/book.h"
#include "table/grid/aids.h"
#include "table/grid/grid.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::grid {

namespace {

using ivra_shared_string::SharedString;
using ulvo_lok::view::LokView;

using MenuKind = ulvo_table::menu::MenuKind;

MenuKind kind_of(bool columns) { return columns ? MenuKind::Columns : MenuKind::Rows; }

// The menu's states for the shown tab's selection, asked once the view has sent what came before.
void ask_states(book::Book& book, std::uint64_t tab, bool columns, float x, float y, ivra::Context<book::Book>& cx)
{
    ulvo_office::start_query(
        book, tab, cx,
        [columns](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) { return ulvo_office::query_command_states(engine, doc, ulvo_table::menu::menu_commands(kind_of(columns))); },
        [columns, x, y](book::Book& state, std::uint64_t id, base::Result<ulvo_lok::client::CommandStates> states, ivra::Window&, ivra::Context<book::Book>& c) {
            if (!states) {
                state.show_engine_error(states.error().text(), c.app());
                return;
            }
            auto const* shown = state.office.active_tab();
            if (!shown || shown->id != id)
                return;
            state.header_menu.open = HeaderMenu { id, columns, x, y, std::move(*states), ++state.header_menu.opened };
            c.notify();
        });
}

}

std::optional<Command> engine_command(MenuCommand command)
{
    switch (command) {
    case MenuCommand::RowsAbove: return Command { "rows.insert_above", {} };
    case MenuCommand::RowsBelow: return Command { "rows.insert_below", {} };
    case MenuCommand::ColumnsBefore: return Command { "columns.insert_before", {} };
    case MenuCommand::ColumnsAfter: return Command { "columns.insert_after", {} };
    case MenuCommand::DeleteRows: return Command { "rows.delete", {} };
    case MenuCommand::DeleteColumns: return Command { "columns.delete", {} };
    case MenuCommand::Clear: return Command { "cells.clear", {} };
    case MenuCommand::HideRows: return Command { "rows.hide", {} };
    case MenuCommand::ShowRows: return Command { "rows.show", {} };
    case MenuCommand::HideColumns: return Command { "columns.hide", {} };
    case MenuCommand::ShowColumns: return Command { "columns.show", {} };
    default: return std::nullopt;
    }
}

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

void open_header_menu(book::Book& book, bool columns, std::uint32_t index, float x, float y, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    if (!tab)
        return;
    auto id = tab->id;
    auto const& view = cx->read(tab->view);
    auto const* kept = book.facts_of(id);
    if (view.graphic_selection || !kept || !kept->axes || !in_whole_line_selection(view.text_selection, *kept->axes, columns, index))
        select_line(book, columns, index, "0", cx.app());
    LOG_INFO(MENU_TARGET, "table: a header menu, column {}", columns);
    book.header_menu.open.reset();
    // The selection just sent goes first: the states are those of the line it selects.
    if (!ulvo_office::park_behind_input(book, id, cx, [id, columns, x, y](book::Book& state, ivra::Window&, ivra::Context<book::Book>& c) { ask_states(state, id, columns, x, y, c); }))
        ask_states(book, id, columns, x, y, cx);
    cx.notify();
}

void run_menu_command(book::Book& book, MenuCommand command, ivra::App& app)
{
    auto name = ulvo_table::menu::command_row(command).name;
    LOG_INFO(MENU_TARGET, "table: the menu picks {}", name);
    if (auto sent = engine_command(command)) {
        book.send_command(sent->id, std::move(sent->arguments), app);
        return;
    }
    if (command != MenuCommand::Cut && command != MenuCommand::Copy && command != MenuCommand::Paste) {
        // The size entries ask for the size in the window's size dialog, which is not built yet.
        LOG_WARN(MENU_TARGET, "table: {} has no dialog to ask in", name);
        return;
    }
    auto const* tab = book.office.active_tab();
    if (!tab) {
        LOG_WARN(MENU_TARGET, "table: {} with no workbook", name);
        return;
    }
    app.update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& cx) {
        if (command == MenuCommand::Paste)
            view.paste();
        else
            view.copy(command == MenuCommand::Cut);
        cx.notify();
    });
}

std::optional<ivra::ElementBox> header_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    auto const& open = book.header_menu.open;
    if (!open || !tab || open->tab != tab->id)
        return std::nullopt;
    auto& app = cx.app();
    // The size entries ask in a dialog the window does not have yet: shown, not offered.
    auto states = open->states;
    for (auto command : { MenuCommand::RowHeight, MenuCommand::ColumnWidth })
        states.enabled[std::string(ulvo_table::menu::command_row(command).state)] = false;
    auto model = ulvo_table::menu::menu_model(
        kind_of(open->columns), states, [weak = cx.weak_entity()](MenuCommand command, ivra::Window&, ivra::App& events) {
            if (auto held = weak.upgrade())
                events.update_entity(*held, [&](book::Book& state, ivra::Context<book::Book>& c) { run_menu_command(state, command, c.app()); });
        },
        app);
    return menu_at(SharedString::from_static("table-menu"), std::move(model.items), open->stamp, open->x, open->y, window, app);
}

}
