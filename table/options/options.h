#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/forms/options.h"
#include "lok/sheet/data.h"
#include "office/lib/worker_calls.h"

namespace ivra {
class App;
}

// What the spreadsheet dialogs' pickers list: each item's id, which the picker hands back, and its
// label. Index lists use the item's decimal position as id; the others a fixed word or the value.
namespace ulvo_table::options {

using Item = ulvo_ivra_component::forms::options::Choice;
using Items = std::vector<Item>;

// The text import's encodings, by index in the order of base::text::TextEncoding.
Items encoding_items();
// Comma, semicolon, tab, pipe and space, each the character itself as id.
Items separator_items(ivra::App& app);
// A separator's name; a character without a name of its own is called the space.
ivra::SharedString separator_label(char32_t separator, ivra::App& app);
// The double and the single quote, then no quote with the empty id.
Items quote_items(ivra::App& app);
// By index, the index being the kind's number the engine's text open takes.
Items column_kind_items(ivra::App& app);

// A column filter's values as the engine listed them, each its own id; the empty value named.
Items filter_value_items(ulvo_lok::sheet::data::FilterValues const& values, ivra::App& app);
// The values the engine shows now, in its order: the popup's first choice.
std::vector<std::string> shown_filter_values(ulvo_lok::sheet::data::FilterValues const& values);

// The `column`th column of the area (0 its first): its header text when asked for, the area has a
// header row and the text is not empty, else its letters.
std::string column_label(ulvo_office::DataArea const& area, std::uint32_t column, bool use_header);
// Every column of the area, first to last, its number in the area as id.
Items column_items(ulvo_office::DataArea const& area, bool use_header);

enum class RuleKind : std::uint8_t { Cell,
    Scale,
    Databar };
struct Preset {
    char const* key;
    std::vector<std::string_view> colours;
};
// The colour choices of a data bar or a colour scale rule, by index; a cell rule has none.
std::span<Preset const> presets(RuleKind kind);
Items preset_items(RuleKind kind, ivra::App& app);

// The list of the sheet's conditional formats, by index.
ivra::SharedString conditional_label(ulvo_lok::sheet::data::ConditionalFormat const& format, ivra::App& app);
Items conditional_items(std::span<ulvo_lok::sheet::data::ConditionalFormat const> formats, ivra::App& app);

// One choice of a listed-choice select: the word the dialog keeps and its label's key.
struct ListedChoice {
    std::string_view word;
    char const* key;
};
Items listed_items(std::span<ListedChoice const> choices, ivra::App& app);

// The validation dialog's types, comparisons and error alert styles, in the order their selects
// list them.
inline constexpr ListedChoice VALIDATION_TYPES[] {
    { "any", "table.rules.any" },
    { "whole", "table.rules.whole" },
    { "decimal", "table.rules.decimal" },
    { "date", "table.rules.date" },
    { "time", "table.rules.time" },
    { "textlength", "table.rules.textlength" },
    { "list", "table.rules.list" },
    { "custom", "table.rules.custom" },
};
inline constexpr ListedChoice VALIDATION_OPERATORS[] {
    { "between", "table.rules.between" },
    { "notbetween", "table.rules.notbetween" },
    { "equal", "table.rules.equal" },
    { "notequal", "table.rules.notequal" },
    { "greater", "table.rules.greater" },
    { "less", "table.rules.less" },
    { "greaterequal", "table.rules.greaterequal" },
    { "lessequal", "table.rules.lessequal" },
};
inline constexpr ListedChoice ERROR_STYLES[] {
    { "stop", "table.rules.stop" },
    { "warning", "table.rules.warning" },
    { "info", "table.rules.info" },
};

// The new conditional format's kinds, a cell rule's conditions and its cell styles (the engine's
// own style names), in the order their selects list them.
inline constexpr ListedChoice RULE_KINDS[] {
    { "cell", "table.rules.cell" },
    { "scale", "table.rules.scale" },
    { "databar", "table.rules.databar" },
};
inline constexpr ListedChoice CONDITIONS[] {
    { "greater", "table.rules.greater" },
    { "less", "table.rules.less" },
    { "between", "table.rules.between" },
    { "notbetween", "table.rules.notbetween" },
    { "equal", "table.rules.equal" },
    { "notequal", "table.rules.notequal" },
    { "greaterequal", "table.rules.greaterequal" },
    { "lessequal", "table.rules.lessequal" },
    { "duplicate", "table.rules.duplicate" },
    { "unique", "table.rules.unique" },
    { "contains", "table.rules.contains" },
    { "beginswith", "table.rules.beginswith" },
    { "endswith", "table.rules.endswith" },
    { "top10", "table.rules.top" },
    { "bottom10", "table.rules.bottom" },
    { "aboveaverage", "table.rules.above_average" },
    { "belowaverage", "table.rules.below_average" },
    { "error", "table.rules.error" },
};
// How many values a condition takes: between and not between two, the counts and comparisons one,
// duplicates, averages and errors none.
std::size_t condition_values(std::string_view condition);
inline constexpr ListedChoice CELL_STYLES[] {
    { "Good", "table.style.good" },
    { "Neutral", "table.style.neutral" },
    { "Bad", "table.style.bad" },
    { "Warning", "table.style.warning" },
    { "Error", "table.style.error" },
    { "Accent", "table.style.accent" },
    { "Accent 1", "table.style.accent1" },
    { "Accent 2", "table.style.accent2" },
    { "Accent 3", "table.style.accent3" },
    { "Note", "table.style.note" },
};

// The format panel's number format kinds.
inline constexpr ListedChoice NUMBER_FORMAT_KINDS[] {
    { "general", "table.format.general" },
    { "number", "table.format.decimal" },
    { "currency", "table.format.currency" },
    { "percent", "table.format.percent" },
    { "date", "table.format.date" },
};

// The chart dialog's kinds by word; a chart of a kind it does not offer also gets "other".
Items chart_kind_items(std::string_view current, ivra::App& app);

// The pivot dialog's roles ("" for a field not used) and summary functions.
inline constexpr ListedChoice PIVOT_ROLES[] {
    { "", "table.pivot.unused" },
    { "rows", "table.pivot.rows" },
    { "columns", "table.pivot.columns" },
    { "pages", "table.pivot.pages" },
    { "data", "table.pivot.data" },
};
inline constexpr ListedChoice PIVOT_FUNCTIONS[] {
    { "sum", "table.pivot.sum" },
    { "count", "table.pivot.count" },
    { "average", "table.pivot.average" },
    { "max", "table.pivot.max" },
    { "min", "table.pivot.min" },
};

// The names manager's entries by index, labelled as the names dialog shows them.
Items name_items(std::span<std::string const> labels);
// The scopes of a new name: the workbook ("") first, then each sheet by its name.
Items scope_items(std::span<std::string const> sheets, ivra::App& app);

}
