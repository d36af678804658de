#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/app/app.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "lok/sheet/data.h"
#include "table/slot/slot.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// What the window does with the cells' rules: the cursor cell's validation rule read into its
// dialog and written back, or cleared; a sheet's conditional formats listed from the engine and the
// chosen one removed.
namespace ulvo_table::rules {

// Validation…, Clear Validation and the two conditional format commands on the window's root.
void register_rule_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

// Validation…: the cursor cell's rule, read once the input typed before is served, opens the
// dialog.
void open_validation(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);

// The dialog's state for a rule as the engine read it. A cell without a rule reads with no
// operator: the dialog then edits the default rule.
slot::ValidationRule validation_slot(std::uint64_t tab, ulvo_lok::sheet::data::ValidationRule read);
// The seven inputs' first texts, in their order: a list rule's entries a line each, or its range
// behind "=".
std::array<std::string, 7> validation_texts(ulvo_lok::sheet::data::ValidationRule const& rule);
// The dialog into the slot, its inputs made in the window.
void show_validation_dialog(book::Book& book, std::uint64_t tab, ulvo_lok::sheet::data::ValidationRule read, ivra::Window& window, ivra::Context<book::Book>& cx);
// Apply: the dialog's rule with its inputs' texts written to the cells of its tab. The dialog
// closes.
void apply_validation_dialog(book::Book& book, ivra::Context<book::Book>& cx);
// Clear Validation: the default rule written to the shown tab's selection.
void clear_validation(book::Book& book, ivra::Context<book::Book>& cx);
// The validation dialog while the slot holds it.
std::optional<ivra::ElementBox> validation_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

// Conditional Format…: a new cell rule ("greater", "Good") for the shown tab's selection, its two
// values empty.
void open_conditional_dialog(book::Book& book, std::uint64_t tab, ivra::Window& window, ivra::Context<book::Book>& cx);
// Add: the format of the dialog's kind added over the selection of its tab. The dialog closes.
void apply_conditional_dialog(book::Book& book, ivra::Context<book::Book>& cx);
// The new format's dialog while the slot holds it.
std::optional<ivra::ElementBox> conditional_format_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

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
