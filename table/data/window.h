#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "table/answers/answers.h"
#include "table/data/arguments.h"
#include "table/slot/slot.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The window's data commands: sort, filters, duplicates, text to columns and the two paste forms,
// from the Data menu, the context menus, the palette and keys. Each dialog is filled from the
// engine's reading of the data area around the cursor and ends in one engine command.
namespace ulvo_table::data {

using answers::dialogs::DataKind;

// The data group's listeners on the window's root: Sort, Filter, Remove Duplicates, Text to
// Columns, AutoFilter, Clear Filter, Paste Values and Paste Formulas.
void register_data_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

ivra::Menu build_data_menu(ivra::App& app);

// The data area asked for once the input typed before is served; its reply opens the dialog of
// the kind, or says why not.
void data_command(book::Book& book, std::uint64_t tab, DataKind kind, ivra::Context<book::Book>& cx);
void open_data_dialog(book::Book& book, answers::dialogs::Data data, ivra::Context<book::Book>& cx);
// The dialog of the kind as the slot holds it: a sort with one ascending key on the area's first
// column, a filter without rules matching all, the header flags from the engine's guess.
slot::TableDialog data_slot(answers::dialogs::Data data);
// The confirm of the sort, filter and remove-duplicates dialogs: the dialog out of the slot, its
// one command sent to its tab.
void apply_data_dialog(book::Book& book, ivra::Context<book::Book>& cx);

// The column popup's buttons: 0 sort Z to A, 1 sort A to Z, 2 keep the chosen values.
enum class ColumnChoice : std::uint8_t { Descending = 0,
    Ascending = 1,
    Values = 2 };
void apply_column_filter(book::Book& book, ColumnChoice choice, ivra::Context<book::Book>& cx);

// Text to Columns: the selection read behind the typed input; one range in one column opens
// the dialog.
void open_text_to_columns(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
void apply_text_to_columns(book::Book& book, ivra::Context<book::Book>& cx);

// Paste Values ("paste.values") or Paste Formulas ("paste.formulas"): only cells this tab's view
// copied last, as its mark in the clipboard's HTML shows. The clipboard is read off the UI thread;
// the command then follows everything typed before it.
void paste_special(book::Book& book, std::uint64_t tab, std::string_view id, ivra::Context<book::Book>& cx);

// What the builders hand back, kept in the slot's dialog; more than three keys keep the first
// three and say so.
void apply_sort(book::Book& book, std::vector<SortKey> keys, ivra::Context<book::Book>& cx);
void apply_filter(book::Book& book, std::vector<FilterRule> rules, bool match_any, ivra::Context<book::Book>& cx);

// The data dialog the slot holds, drawn; none for another kind.
std::optional<ivra::ElementBox> data_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}
