#pragma once

#include "framework/app/entity.h"
#include "framework/elements/div.h"

namespace ulvo_table::book {
struct Book;
}

namespace ulvo_table::actions {

// The spreadsheet actions the window answers today, on its root: the cells group's commands, each
// run on the shown document through the window's command path.
void listen_on_window(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

}
