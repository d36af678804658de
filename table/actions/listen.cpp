#include "table/actions/listen.h"

#include "table/actions/actions.h"
#include "table/book.h"

namespace ulvo_table::actions {

void listen_on_window(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book)
{
    listen_for_commands(root, cells_engine_actions(), [book](std::string_view id, std::vector<std::string> arguments, ivra::Window&, ivra::App& app) {
        book::send_command(book, id, std::move(arguments), app);
    });
}

}
