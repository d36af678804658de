#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "components/forms/text/text_input.h"
#include "components/tables/builders.h"
#include "framework/app/entity.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/analysis.h"
#include "lok/sheet/data.h"
#include "lok/sheet/names.h"
#include "lok/sheet/page.h"
#include "office/chart/chart.h"
#include "office/lib/worker_calls.h"
#include "table/text/import.h"

// The window's one dialog slot: at most one dialog at a time, held by value in the window. Every
// dialog of the window is one kind of `TableDialog`; a kind's position in it is its number, which
// the render switches on, so kinds are only ever appended in their place, never reordered.
namespace ulvo_table::slot {

using TextInput = ulvo_ivra_component::forms::text::TextInput;
using ulvo_lok::client::LokDoc;
using ulvo_table::text::ImportEntry;

// 0
struct RenameSheet {
    std::optional<ivra::Entity<TextInput>> input {};
    std::uint64_t tab = 0;
    LokDoc doc {};
    // 0-based.
    std::size_t index = 0;
    std::vector<std::string> names {};
};

// 1
struct ShowSheet {
    // The hidden sheets, in sheet order.
    std::vector<std::string> hidden {};
    // The one to show; the first hidden one at first.
    std::string chosen {};
    std::uint64_t tab = 0;
};

// 2
struct DeleteSheet {
    std::uint64_t tab = 0;
    LokDoc doc {};
    // 0-based.
    std::size_t index = 0;
    std::string name {};
    // What refers to the sheet, as read before the dialog opened.
    std::size_t formulas_elsewhere = 0;
    std::string first_referring_sheet {};
    std::size_t named_ranges = 0;
    std::size_t indirect = 0;
};

// 3
struct RowColumnSize {
    enum class Axis : std::uint8_t { Row,
        Column };
    std::optional<ivra::Entity<TextInput>> input {};
    std::uint64_t tab = 0;
    Axis axis = Axis::Row;
};

// 4
struct MergeCells {
    std::uint64_t tab = 0;
};

// The kinds below carry the fields their controls change; each gets the rest of its state with
// the dialog that shows it.

// 5
struct DefineName {
    std::string scope {};
    std::uint64_t tab = 0;
    std::optional<ivra::Entity<TextInput>> name {};
    std::optional<ivra::Entity<TextInput>> refers_to {};
};

// 6
struct ManageNames {
    std::uint64_t tab = 0;
    std::vector<ulvo_lok::sheet::DefinedName> names {};
    std::size_t chosen = 0;
    std::optional<ivra::Entity<TextInput>> refers_to {};
};

// 7
struct Sort {
    // The first row of the data area holds headings.
    bool header = false;
    std::uint64_t tab = 0;
    ulvo_office::DataArea area {};
    // Three at most, each a sheet column in decimal.
    std::vector<ulvo_ivra_component::tables::builders::SortKey> keys {};
};

// 8
struct StandardFilter {
    std::uint64_t tab = 0;
    ulvo_office::DataArea area {};
    std::vector<ulvo_ivra_component::tables::builders::FilterRule> rules {};
    // Any rule holds a row; off, every rule must.
    bool match_any = false;
};

// 9
struct RemoveDuplicates {
    bool header = false;
    std::uint64_t tab = 0;
    ulvo_office::DataArea area {};
};

// 10
struct TextToColumns {
    std::uint64_t tab = 0;
    ulvo_office::DataArea area {};
    // Chosen separators by character code.
    std::vector<std::string> separators {};
    std::optional<ivra::Entity<TextInput>> other {};
};

// 11
struct ColumnFilter {
    std::uint64_t tab = 0;
    std::uint32_t column = 0;
    // The row of the column's header cell.
    std::uint32_t row = 0;
    std::vector<ulvo_lok::sheet::data::FilterValue> values {};
    std::vector<std::string> chosen {};
};

// 12
struct ValidationRule {
    std::string allow {};
    std::string operator_ {};
    std::string alert_style {};
    bool dropdown = true;
    bool allow_blank = true;
    bool show_help = false;
    bool show_alert = true;
    std::uint64_t tab = 0;
    // The rule as the engine read it: what the controls do not edit goes back as it came.
    ulvo_lok::sheet::data::ValidationRule read {};
    // Their texts are the rule's: the first value (or a rule's formula), the second, the list's
    // entries a line each, the input help's title and message, the error alert's title and
    // message. Each keeps its text while the type changes.
    std::array<std::optional<ivra::Entity<TextInput>>, 7> inputs {};
};

// 13
struct ConditionalRule {
    // Each one of its control's listed choices.
    std::string_view rule_kind {};
    std::string_view operator_ {};
    std::string_view style {};
    std::size_t preset = 0;
    std::uint64_t tab = 0;
    // A cell rule's first and second value; they keep their texts while the kind or condition
    // changes.
    std::optional<ivra::Entity<TextInput>> value1 {};
    std::optional<ivra::Entity<TextInput>> value2 {};
};

// 14
struct ConditionalList {
    std::size_t chosen = 0;
    std::uint64_t tab = 0;
    std::vector<ulvo_lok::sheet::data::ConditionalFormat> formats {};
    LokDoc stamp {};
};

// 15
struct PivotTable {
    // Rows, columns, filters and values, each in the order its fields were given their role; a
    // field in none is not used.
    ulvo_lok::sheet::analysis::PivotLayout layout {};
    std::uint64_t tab = 0;
    // The source's range and its columns' header texts, in column order.
    std::string source {};
    std::vector<std::string> fields {};
    // The table at the cursor is edited; else a new one is made over the source.
    bool editing = false;
};

// 16
struct Chart {
    ulvo_office::chart::ChartSettings settings {};
    std::uint64_t tab = 0;
    // The chart at the cursor, edited with its own header flags; none for a new chart.
    std::optional<ulvo_lok::sheet::analysis::ChartInfo> editing {};
    // Their texts are the dialog's values: the data range, and the title and the axis titles.
    std::optional<ivra::Entity<TextInput>> range {};
    std::optional<ulvo_office::chart::TextFields> titles {};
};

// 17
struct TextImport {
    // Behind a pointer: an import is the largest kind by far.
    std::shared_ptr<ImportEntry> entry;
};

// 18
struct Export {
    // 0 PDF, 1 CSV, 2 TSV.
    std::uint8_t format = 0;
    std::uint64_t tab = 0;
};

// 19
struct PageSetup {
    struct Percent {
        std::uint16_t percent = 100;
        bool operator==(Percent const&) const = default;
    };
    struct FitTo {
        std::uint16_t wide = 1;
        std::uint16_t tall = 1;
        bool operator==(FitTo const&) const = default;
    };
    struct Pages {
        std::uint16_t total = 1;
        bool operator==(Pages const&) const = default;
    };
    using Scale = std::variant<Percent, FitTo, Pages>;
    bool landscape = false;
    Scale scale = Percent {};
    std::uint64_t tab = 0;
    // As the engine read it when the dialog opened: Apply sends only what differs from it.
    ulvo_lok::sheet::PrintLayout layout {};
    // Their texts are the dialog's values: the print area, the rows and the columns to repeat.
    std::optional<ivra::Entity<TextInput>> area {};
    std::optional<ivra::Entity<TextInput>> rows {};
    std::optional<ivra::Entity<TextInput>> columns {};
};

// 20
struct ProtectSheet {
    // The protection options the protected sheet still allows, in the order they were allowed.
    std::vector<std::string> allowed {};
    std::uint64_t tab = 0;
    ulvo_lok::sheet::SheetProtection protection {};
    // Masked; wiped once the command that takes the password is queued.
    std::optional<ivra::Entity<TextInput>> password {};
    std::optional<ivra::Entity<TextInput>> confirm {};
};

using TableDialog = std::variant<RenameSheet, ShowSheet, DeleteSheet, RowColumnSize, MergeCells, DefineName, ManageNames, Sort, StandardFilter, RemoveDuplicates,
    TextToColumns, ColumnFilter, ValidationRule, ConditionalRule, ConditionalList, PivotTable, Chart, TextImport, Export, PageSetup, ProtectSheet>;

template<typename Kind, typename Variant, std::size_t N = 0>
consteval std::size_t index_in()
{
    static_assert(N < std::variant_size_v<Variant>, "not a kind of the slot");
    if constexpr (std::is_same_v<Kind, std::variant_alternative_t<N, Variant>>)
        return N;
    else
        return index_in<Kind, Variant, N + 1>();
}

// The kind's number: its place in the slot's kinds.
template<typename Kind>
inline constexpr std::size_t kind_number = index_in<Kind, TableDialog>();

// The slot and the imports that wait for it. An import is in exactly one place: the queue, the
// slot or a confirm under way.
struct DialogSlot {
    std::optional<TableDialog> dialog {};
    std::deque<ImportEntry> pending_imports {};

    bool empty() const { return !dialog; }
    // The shown import, if an import is shown.
    ImportEntry* import_entry();
    ImportEntry const* import_entry() const;
    // The dialog out of the slot, which is left empty.
    std::optional<TableDialog> take();

    // The dialog is shown from now on. A displaced import goes to the front of the queue, to come
    // back first; any other displaced dialog is dropped.
    void show_dialog(TableDialog shown);
    // Empties the slot.
    void close();
    // With the slot empty, the next waiting import into it; the entry shown when it needs its
    // preview started.
    ImportEntry* show_next_import();
    // A new preview of the shown import: the next generation, busy until its result comes. None
    // without an import shown.
    std::optional<text::PreviewRequest> begin_preview();
    // Stores a preview of the import still shown, only for its current generation and bytes.
    bool apply_preview(text::PreviewResult result);
    // The shown import taken out for its confirm, only when it is neither busy nor broken.
    std::optional<ImportEntry> take_confirmable_import();
};

}
