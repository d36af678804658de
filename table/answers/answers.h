#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "components/feedback/toast.h"
#include "framework/value/geometry.h"
#include "lok/sheet/analysis.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/data.h"
#include "lok/sheet/names.h"
#include "lok/sheet/page.h"
#include "lok/sheet/selection.h"
#include "office/lib/worker_calls.h"

// What the window does with the engine's answer to a command that asked first: each answer and
// the window's state give exactly one outcome (a notice, a dialog for the slot, a follow-up
// command or query, a new choice list or menu, or nothing), and only `Book` acts on it. Nothing
// here talks to the engine or touches the window, so the decisions are checked without either.
namespace ulvo_table::answers {

using ulvo_ivra_component::feedback::Tone;
using ulvo_lok::client::LokDoc;

inline constexpr char const* TARGET = "ulvo_table::answers";

// What the answers read of the window at the moment the answer comes.
struct WindowState {
    std::optional<std::uint64_t> active {};
    // The serial of the choice list shown last; none before the first.
    std::optional<std::uint64_t> choice_serial {};
    // The serial of the open menu; none while no menu is open.
    std::optional<std::uint64_t> menu_serial {};
};

// A notice of its kind; `argument` fills the key's one placeholder ({error} or {name}).
struct Notice {
    Tone tone;
    std::string key;
    std::string placeholder {};
    std::string argument {};
    bool operator==(Notice const&) const = default;
};

// Only a log line: the answer came for a tab that is no longer shown, or a failure the user need
// not hear of.
struct Logged {
    std::string target;
    std::string line;
    bool operator==(Logged const&) const = default;
};

// An engine command queued on the tab's view behind the user's input; `closes_dialog` empties the
// slot first.
struct Command {
    std::uint64_t tab;
    std::string id;
    std::vector<std::string> arguments {};
    bool closes_dialog { false };
    bool operator==(Command const&) const = default;
};

// The widening data-area query of a new chart or pivot table, started without waiting for input.
struct AreaQuery {
    std::uint64_t tab;
    ulvo_office::ChartOrPivot::Kind kind;
    bool operator==(AreaQuery const&) const = default;
};

// The dialog values the answers put into the window's slot.
namespace dialogs {

struct DeleteSheet {
    std::uint64_t tab;
    std::string name;
    std::uint64_t index;
    ulvo_lok::sheet::SheetReferences references;
    // The deletion runs at this stamp, so a document changed since is refused.
    LokDoc stamp;
    bool operator==(DeleteSheet const&) const = default;
};

// The name input starts empty, the reference input with `reference`; the empty scope is the
// workbook's.
struct DefineName {
    std::uint64_t tab;
    std::string reference;
    std::string scope {};
    // Several ranges were selected: "table.names.unresolved" shows as the dialog opens.
    bool unresolved { false };
    bool operator==(DefineName const&) const = default;
};

struct Names {
    std::uint64_t tab;
    std::vector<ulvo_lok::sheet::DefinedName> names;
    std::size_t chosen { 0 };
    // The "refers to" input's first text: the chosen entry's formula.
    std::string formula;
    bool operator==(Names const&) const = default;
};

// Both password inputs are masked and start empty, with these placeholders.
struct Protect {
    std::uint64_t tab;
    ulvo_lok::sheet::SheetProtection protection;
    std::vector<std::string> allow;
    std::string password_placeholder { "table.protect.password" };
    std::string confirm_placeholder { "table.protect.confirm" };
    bool operator==(Protect const&) const = default;
};

struct TextToColumns {
    std::uint64_t tab;
    ulvo_office::DataArea area;
    // Separators by character code; the Other input starts empty.
    std::vector<std::string> separators { "9" };
    bool operator==(TextToColumns const&) const = default;
};

enum class DataKind : std::uint8_t { Sort = 0,
    Filter = 1,
    RemoveDuplicates = 2 };

// Sort, Filter or Remove Duplicates over the area.
struct Data {
    std::uint64_t tab;
    DataKind kind;
    ulvo_office::DataArea area;
    bool operator==(Data const&) const = default;
};

// A new chart (kind MakeChart) or pivot table over the area.
struct Analysis {
    std::uint64_t tab;
    ulvo_office::ChartOrPivot::Kind kind;
    ulvo_office::DataArea area;
    bool operator==(Analysis const&) const = default;
};

// The pivot table at the cursor, edited.
struct Pivot {
    std::uint64_t tab;
    ulvo_lok::sheet::analysis::PivotInfo pivot;
    bool operator==(Pivot const&) const = default;
};

// The chart at the cursor, edited.
struct Chart {
    std::uint64_t tab;
    ulvo_lok::sheet::analysis::ChartInfo chart;
    bool operator==(Chart const&) const = default;
};

struct PageSetup {
    std::uint64_t tab;
    ulvo_lok::sheet::PrintLayout layout;
    bool operator==(PageSetup const&) const = default;
};

// Move every value into the first cell, or keep the others hidden in the merge.
struct Merge {
    std::uint64_t tab;
    bool operator==(Merge const&) const = default;
};

struct Conditionals {
    std::uint64_t tab;
    std::vector<ulvo_lok::sheet::data::ConditionalFormat> formats;
    LokDoc stamp;
    std::size_t chosen { 0 };
    bool operator==(Conditionals const&) const = default;
};

struct Validation {
    std::uint64_t tab;
    ulvo_lok::sheet::data::ValidationRule rule;
    bool operator==(Validation const&) const = default;
};

// The filter popup of one column.
struct ColumnFilter {
    std::uint64_t tab;
    std::uint32_t column;
    std::uint32_t row;
    std::vector<ulvo_lok::sheet::data::FilterValue> values;
    // The texts of the values shown now: ticked.
    std::vector<std::string> ticked;
    bool operator==(ColumnFilter const&) const = default;
};

using Dialog = std::variant<DeleteSheet, DefineName, Names, Protect, TextToColumns, Data, Analysis, Pivot, Chart, PageSetup, Merge,
    Conditionals, Validation, ColumnFilter>;

}

// The allowed values of one cell, anchored under it at a point of the sheet in twips.
struct ChoiceList {
    std::uint64_t tab;
    std::vector<std::string> values;
    std::uint64_t serial;
    std::int32_t x;
    std::int32_t y;
    bool operator==(ChoiceList const&) const = default;
};

// What a context menu was opened with, kept until its states come.
struct MenuAsk {
    std::uint8_t kind;
    ivra::Point<ivra::Pixels> anchor;
    std::vector<std::string> captured {};
    bool operator==(MenuAsk const&) const = default;
};

// The open menu with its entries' states; nothing is highlighted yet.
struct Menu {
    std::uint64_t serial;
    MenuAsk opened;
    std::map<std::string, bool, std::less<>> states;
    bool operator==(Menu const&) const = default;
};

struct Nothing {
    bool operator==(Nothing const&) const = default;
};

// What the window keeps of the answers between them: the menu shown last (the choice list is
// the grid's).
struct Shown {
    std::optional<Menu> menu {};
    std::optional<std::string> highlighted {};
};

using Outcome = std::variant<Nothing, Logged, Notice, dialogs::Dialog, Command, AreaQuery, ChoiceList, Menu>;

// Delete Sheet: the confirmation with what refers to the sheet; a sheet that moved meanwhile
// is "office.error.changed".
Outcome sheet_references(std::uint64_t tab, base::Result<ulvo_office::SheetReferences> answer, WindowState const& window);
// Define Name: the dialog with the selected range as its reference, empty over several ranges.
Outcome define_name_range(std::uint64_t tab, base::Result<std::optional<ulvo_lok::sheet::Selection>> answer, WindowState const& window);
// A typed name checked: refused while the scope has it in any letter case, or the engine calls
// it an address or bad characters; else defined. The dialog stays open on a refusal.
struct NameTyped {
    std::string name;
    std::string reference;
    std::string scope;
};
Outcome define_name_check(std::uint64_t tab, NameTyped const& typed, base::Result<ulvo_office::NameCheckReply> answer);
Outcome defined_names(std::uint64_t tab, base::Result<std::vector<ulvo_lok::sheet::DefinedName>> answer, WindowState const& window);
Outcome sheet_protection(std::uint64_t tab, base::Result<ulvo_lok::sheet::SheetProtection> answer, WindowState const& window);
// True: unprotected now (the engine's events update the window); false: the password was wrong.
Outcome unprotect_result(std::uint64_t tab, base::Result<bool> answer);
Outcome text_to_columns_range(std::uint64_t tab, base::Result<std::optional<ulvo_office::DataArea>> answer, WindowState const& window);
Outcome data_area(std::uint64_t tab, dialogs::DataKind kind, base::Result<std::optional<ulvo_office::DataArea>> answer, WindowState const& window);
Outcome chart_or_pivot(std::uint64_t tab, ulvo_office::ChartOrPivot::Kind kind, base::Result<ulvo_office::ChartOrPivot> answer, WindowState const& window);
Outcome analysis_range(std::uint64_t tab, ulvo_office::ChartOrPivot::Kind kind, base::Result<std::optional<ulvo_office::DataArea>> answer, WindowState const& window);
Outcome page_layout(std::uint64_t tab, base::Result<ulvo_lok::sheet::PrintLayout> answer, WindowState const& window);
enum class Direction : std::uint8_t { Row,
    Column };
Outcome break_layout(std::uint64_t tab, Direction direction, base::Result<ulvo_lok::sheet::PrintLayout> answer, WindowState const& window);
Outcome merge_contents(std::uint64_t tab, base::Result<std::string> answer, WindowState const& window);
Outcome conditional_formats(std::uint64_t tab, base::Result<ulvo_office::ConditionalFormats> answer, WindowState const& window);
Outcome validation_rule(std::uint64_t tab, base::Result<ulvo_lok::sheet::data::ValidationRule> answer, WindowState const& window);
// `sheets` is the tab's sheet sizes, none when the tab is gone.
Outcome cell_choices(std::uint64_t tab, std::uint32_t column, std::uint32_t row, base::Result<std::vector<std::string>> answer,
    WindowState const& window, ulvo_lok::sheet::SheetGeometry const* sheets);
Outcome filter_values(std::uint64_t tab, std::uint32_t column, std::uint32_t row, base::Result<ulvo_lok::sheet::data::FilterValues> answer,
    WindowState const& window);
Outcome menu_states(std::uint64_t tab, MenuAsk opened, base::Result<ulvo_lok::client::CommandStates> answer, WindowState const& window);

// The filled cells of a selection's text that a merge would hide: every field but the first line's
// first (the top-left cell). Fields split at Tab, lines at a line feed (a carriage return before it
// belongs to the line end, a last line without one counts).
std::size_t hidden_values(std::string_view text);
// Whether two names are one in any letter case, by full Unicode upper-casing ("straße" is
// "STRASSE").
bool same_name(std::string_view a, std::string_view b);
// Where a cell's choice list hangs: its left edge and its bottom edge, in twips, each sum in
// 64 bits and 2147483647 when it does not fit 32.
std::pair<std::int32_t, std::int32_t> choice_anchor(ulvo_lok::sheet::SheetGeometry const& sheets, std::uint32_t column, std::uint32_t row);

}
