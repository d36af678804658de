#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lok/worker/ffi.h"
#include "lok/worker/found_cells.h"

// Answers read from the document's model through the engine's UNO API, for the queries this
// engine lacks. The model is the component of the current view, so the caller makes the
// document's view current first; every call runs on the engine's thread inside the poll.
namespace ulvo_lok::worker::model {

using Parameters = std::map<std::string, std::string, std::less<>>;

// The JSON answer to `command` (".uno:DefinedNames" ...) with its parameters; none for a command
// the model cannot answer. A failure of the model comes back as an error of kind other.
std::optional<base::Result<std::string>> answer(ffi::Office& office, std::string_view command, Parameters const& parameters);

// The protection of `sheet` as a flat copy of the document states it: {"allow": [...],
// "password": bool, "protected": true}.
std::string protection_json(std::string_view flat, std::string_view sheet);

// Protects or unprotects the active sheet as the argument of "sheet.protect" says
// ({"protect": bool, "password": text}); a wrong password is refused. The argument and every copy
// made of the password here are wiped.
base::Result<void> protect_sheet(ffi::Office& office, std::string& argument);
// Locks or unlocks the selected cells, which a protection of their sheet then guards or leaves open.
base::Result<void> lock_cells(ffi::Office& office, bool locked);

// Filters the data area of the selection (the area around a single selected cell) by the
// window's rules, {"conditions": [{"field": sheet column, "op": "contains" | "equals" | "notequals"
// | "greater" | "less" | "empty", "value": text, "or": bool}]}, its first row a header; a value that
// reads as a number compares as one. A column popup's {"column": sheet column, "conditions":
// [{"op": "values", "values": [texts]}]} keeps the rows of the autofilter range at the cursor whose
// cell in that column shows one of the texts, and {"column": sheet column} drops that column's
// condition; the other columns' conditions stay, each change undone by the view's own steps. The
// engine's own command takes no such argument.
base::Result<void> apply_filter(ffi::Office& office, std::string_view query);

// Splits the cells of the selected column at the separators of the text-import options
// ("124,34,76,1": codes joined by "/", then the quote's code) into the columns to its right, one
// undo step of the view a cell: a piece that reads as a number becomes one, every other piece text.
// The engine's own command ignores the options.
base::Result<void> split_columns(ffi::Office& office, std::string_view options);

// Writes the active sheet's page style as the argument of "page.setup" says (its orientation, the
// paper turned to match, and one scale, the other two scales cleared), in one undo step. The
// engine's own command opens its dialog whatever it is given.
base::Result<void> set_page_style(ffi::Office& office, std::string_view argument);

// Merges the selection in one undo step, "Merge Cells". With `move` the shown texts of its filled
// cells, row by row and joined by spaces, go into the top-left cell and the others are emptied;
// without it the other values stay hidden in the merge. The engine's own command asks about the
// values in a dialog.
base::Result<void> merge_cells(ffi::Office& office, bool move);

// Puts the validation rule the window wrote (the ".uno:Validation" answer's members, with "list"
// holding written entries) on the selection, in one undo step. The engine's own command opens its
// dialog whatever it is given.
base::Result<void> set_validation(ffi::Office& office, std::string_view argument);

// Adds the conditional format the window wrote to the selection ({"kind": "cell" | "scale" |
// "databar", ...}) or removes the shown sheet's format whose ID the list gave ({"remove": ID}), in
// one undo step. The engine's own command does nothing with such an argument.
base::Result<void> change_conditional_formats(ffi::Office& office, std::string_view argument);

// Gives the selected cells the number format written as `code`, read in the language of the cursor
// cell's format (the check's), in one undo step. The engine's own command takes no code: given
// one, it sets another format or none.
base::Result<void> set_number_code(ffi::Office& office, std::string_view code);

// Adds a chart over the ranges (";" between them) with the header flags the data area suggests, its
// frame right of the area, and gives it the window's settings ({"type", "title", "legend",
// "xtitle", "ytitle"}), in one undo step. The engine's own command takes no settings.
base::Result<void> insert_chart(ffi::Office& office, std::string_view ranges, std::string_view settings);
// Gives the chart of that name on the shown sheet the ranges, header flags and settings, in one
// undo step.
base::Result<void> change_chart(ffi::Office& office, std::string_view name, std::string_view ranges, bool col_headers, bool row_headers,
    std::string_view settings);
// Lays out a pivot table as the window wrote it ({"source", "dest", "rows", "columns", "pages",
// "data": [{"field", "function"}]}), in one undo step: over "source", at the cell "dest" or on a new
// sheet before the source's when it is empty, which is then shown; with an empty "source" the
// table at the cursor takes the layout and is refreshed.
base::Result<void> make_pivot(ffi::Office& office, std::string_view layout);

// Defines `name` as `content` in `scope` (a sheet's name, or the empty text for the document's
// own names), or gives an existing one of that scope the new content.
base::Result<void> define_name(ffi::Office& office, std::string_view name, std::string_view content, std::string_view scope);
// Removes `name` from `scope`; a name that scope does not hold is not found.
base::Result<void> remove_name(ffi::Office& office, std::string_view name, std::string_view scope);

// The state the engine would report as AUTOMATIC_CALCULATION, "true" or "false", of the document
// at `url` (none when another one is current). The engine never reports it.
inline constexpr char const* AUTOMATIC_CALCULATION = ".uno:AutomaticCalculation";
base::Result<std::optional<std::string>> automatic_calculation(ffi::Office& office, std::string_view url);
// Turns the current document's automatic calculation on or off; turned on, the document is brought
// up to date. The state it then has.
base::Result<std::string> set_automatic_calculation(ffi::Office& office, bool on);

// The texts of the first two filled cells of a sheet's selection, tab-separated, the first field
// empty when the top-left cell is, for the question whether a merge would hide a value; none when
// the document is no spreadsheet.
std::optional<base::Result<std::string>> filled_cells_text(ffi::Office& office);

// The states of the alignment toggles that 25.2 reports only as empty texts, ".uno:AlignBlock",
// ".uno:AlignTop", ".uno:AlignVCenter" and ".uno:AlignBottom", each "true" or "false" as the cursor
// cell is justified; none when the document is no spreadsheet or no cell is selected.
base::Result<std::vector<std::pair<std::string, std::string>>> alignment_states(ffi::Office& office);

// The filled cells of the current view's selection (what a find-all leaves selected, a merged
// cell once by its top-left cell), as spans that never overlap; none when the document is no
// spreadsheet or no cells are selected.
std::optional<base::Result<std::vector<CellSpan>>> filled_selection(ffi::Office& office);

// How a store treats the document: a copy that leaves it where it is, its own file from now on, or a
// copy the program reads back at once (a recovery point), written as fast as the engine can.
enum class StoreKind { Copy,
    Own,
    ReadBack };

// Stores the current document at `url` with the encryption its password load left in its media
// descriptor; false when it was opened without one, for the kit's save. A format that cannot carry
// it, or the engine's refusal, fails with "the document's password protection cannot be kept;
// nothing was written".
base::Result<bool> store_encrypted(ffi::Office& office, std::string_view url, std::string_view format, StoreKind kind);
// Stores a copy of the current document to read back at once, without the thumbnail the engine
// otherwise draws of the first page on every .ods save (about 220 ms whatever the sheet's size) and
// without its sync to disk; false for a format that has no thumbnail, for the kit's save.
base::Result<bool> store_copy_to_read(ffi::Office& office, std::string_view url, std::string_view format);

// Whether a formula (in the API's grammar) refers to the sheet: "$Stock.A1", "Stock.A1" or
// "$'My sheet'.A1" outside its string literals.
bool refers_to_sheet(std::string_view formula, std::string_view sheet);
// Whether a formula calls INDIRECT, whose targets are known only when it is calculated.
bool uses_indirect(std::string_view formula);

// What the engine takes a file for before it loads it.
struct Detected {
    // "calc8", ..., or "generic_Text": any bytes the engine can read as text, its last resort.
    std::string type;
    std::string filter;
    // The kind of document it would become: "com.sun.star.sheet.SpreadsheetDocument", ...
    std::string service;
    // The filter asks for its options when it loads, in a dialog of the engine's own.
    bool asks_options { false };
};
inline constexpr std::string_view SPREADSHEET_SERVICE = "com.sun.star.sheet.SpreadsheetDocument";

// The engine's own type detection of the file at `url`, reading its content; none when the engine
// knows no type for it.
base::Result<std::optional<Detected>> detect_type(ffi::Office& office, std::string_view url);

// Ends every dialog the engine shows as cancelled, from the engine's loop inside the call that
// opened it, and gives their titles. Only a load may use it: nobody can answer a dialog that opens
// before the document's callback exists, and afterwards the document's own dialogs are watched.
base::Result<std::vector<std::string>> cancel_open_dialogs(ffi::Office& office);

// Whether each command can run now, as the current view's dispatcher says.
base::Result<std::map<std::string, bool, std::less<>>> command_enabled(ffi::Office& office, std::span<std::string const> commands);

// The text state the current view's dispatcher holds for `command` now ("Sum: 0" for
// ".uno:StateTableCell"), computed on the spot where the engine's own report of it waits for its
// status timer; none when the current view shows another document than the one at `url`, or the
// command has no dispatcher or no text state.
base::Result<std::optional<std::string>> command_text(ffi::Office& office, std::string_view url, std::string_view command);

}
