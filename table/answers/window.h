#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "office/lib/query.h"
#include "table/answers/answers.h"
#include "table/book.h"
#include "table/slot/slot.h"

// The window's side of the answers: its state as the answers read it, the outcome carried out
// (a notice shown, a dialog put into the slot, a command queued behind the tab's input, a query
// started, a choice list or menu replaced), and the start of a question whose answer comes back
// that way.
namespace ulvo_table::answers {

WindowState window_state(book::Book const& book);

// A text input of the window for a dialog: with its first text, or masked and empty with a
// placeholder. None where no window can hold one.
using InputMaker = std::function<std::optional<ivra::Entity<slot::TextInput>>(std::string_view text, bool masked, std::string_view placeholder)>;

// The dialog as the slot's kind of it, its inputs made by `make`.
slot::TableDialog into_slot(dialogs::Dialog dialog, InputMaker const& make);

void apply(book::Book& book, Outcome outcome, ivra::Window& window, ivra::Context<book::Book>& cx);

// The window operations the answers hand over to, each putting its dialog into the slot.
void show_page_setup(book::Book& book, dialogs::PageSetup setup, ivra::Window& window, ivra::Context<book::Book>& cx);
void show_validation_dialog(book::Book& book, dialogs::Validation rule, ivra::Window& window, ivra::Context<book::Book>& cx);
// Any other dialog into the slot, its text inputs made in the window.
void show_dialog(book::Book& book, dialogs::Dialog dialog, ivra::Window& window, ivra::Context<book::Book>& cx);

// Asks the engine `call(engine, document)` for the tab once the input queued before it is served
// (or at once with `wait` false), then applies `decide(tab, outcome, window_state)`.
template<typename Call, typename Decide>
void ask(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx, Call call, Decide decide, bool wait = true)
{
    auto reply = [decide](book::Book& state, std::uint64_t asked, auto outcome, ivra::Window& window, ivra::Context<book::Book>& c) {
        apply(state, decide(asked, std::move(outcome), window_state(state)), window, c);
    };
    if (!wait) {
        ulvo_office::start_query(book, tab, cx, std::move(call), std::move(reply));
        return;
    }
    auto again = [tab, call, decide](book::Book& state, ivra::Window&, ivra::Context<book::Book>& c) { ask(state, tab, c, call, decide); };
    ulvo_office::run_tab_query(book, tab, cx, std::move(again), std::move(call), std::move(reply));
}

}
