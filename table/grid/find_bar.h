#pragma once

#include <cstdint>
#include <optional>

#include "components/forms/text/text_input.h"
#include "framework/app/app.h"
#include "framework/app/subscription.h"
#include "framework/element/element.h"
#include "table/grid/find.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The find and replace bar of the spreadsheet window, over the grid of the tab it was opened for:
// its fields, and the engine's search that its bookkeeping (`find.h`) drives.
namespace ulvo_table::grid::find {

using ulvo_ivra_component::forms::text::TextInput;

struct Bar {
    State state;
    ivra::Entity<TextInput> query;
    // Shown only once the bar is unfolded.
    std::optional<ivra::Entity<TextInput>> replacement {};
    ivra::Subscription subscription {};
};

// Ctrl+F: the bar for the shown tab, or the keyboard back into its query when it is open there.
void open_find_bar(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);
// The bar goes; the shown tab's grid takes the keyboard.
void close_find_bar(book::Book& book, ivra::Context<book::Book>& cx);
// The bar's own requests, each on the shown tab only while the bar is its: a fresh full search,
// new options and a fresh search with them, a step, a replace of the current match or all of them,
// the replace row shown (a new empty field) or hidden (its text gone).
void search_again(book::Book& book, ivra::Context<book::Book>& cx);
void set_options(book::Book& book, Options options, ivra::Context<book::Book>& cx);
void step(book::Book& book, bool forward, ivra::Context<book::Book>& cx);
void replace_matches(book::Book& book, bool all, ivra::Context<book::Book>& cx);
void show_replace(book::Book& book, bool shown, ivra::Window& window, ivra::Context<book::Book>& cx);
// After a snapshot of a tab's view: the bar of that tab takes the view's search outcomes.
void follow_view(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
// The bar over the shown tab's grid, while it is open for that tab.
std::optional<ivra::ElementBox> find_layer(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
