#pragma once

#include <cstdint>

#include <optional>

#include "framework/app/app.h"
#include "framework/element/element.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// What the window does with a sheet's conditional formats: their list read from the engine and
// the chosen one removed.
namespace ulvo_table::rules {

// Conditional Formats…: the active sheet's formats, read once the input typed before is served;
// the reply opens their list or says there are none.
void open_conditional_formats(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);

// The list's Delete: the chosen format removed by its key, at the document state the list was
// read in, so that a list gone stale removes nothing ("office.error.changed"). The dialog closes;
// a chosen position outside the list sends nothing.
void remove_conditional_format(book::Book& book, ivra::Context<book::Book>& cx);

// The list dialog while the slot holds it: the formats in the engine's order in a select, the
// chosen one removed by Delete.
std::optional<ivra::ElementBox> format_list_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
