/*
 * Hooks the window's commands to its root: the plain engine commands share one lane into
 * `book::send_command`, while page setup and the two page break removals call the page code on the
 * live book.
 */
#include "table/actions/listen.h"

#include "table/actions/actions.h"
#include "table/book.h"
#include "table/page/window.h"

namespace ulvo_table::actions {

void listen_on_window(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book)
{
    // The weak handle is captured by value, because the listeners run long after the `book`
    // reference has ended.
    auto lane = [book](std::string_view id, std::vector<std::string> arguments, ivra::Window&, ivra::App& app) { book::send_command(book, id, std::move(arguments), app); };
    listen_for_commands(root, window_engine_actions(), lane);
    // Its dialog is drawn with the page settings' own controls; until then no menu offers it.
    listen<table::PageSetup>(root, book, [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& cx) { page::page_setup(state, cx); });
    listen<table::RemoveRowBreak>(root, book, [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& cx) { page::remove_page_break(state, answers::Direction::Row, cx); });
    listen<table::RemoveColumnBreak>(root, book, [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& cx) { page::remove_page_break(state, answers::Direction::Column, cx); });
}

}
