#include "table/answers/answers.h"

#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lok/sheet/names.h"
#include "table/answers/window.h"

namespace ulvo_table::answers {
namespace {

using ulvo_lok::sheet::AxisRun;
using ulvo_lok::sheet::DefinedName;
using ulvo_lok::sheet::NameCheck;
using ulvo_lok::sheet::Selection;
using ulvo_lok::sheet::SheetAxis;
using ulvo_lok::sheet::SheetGeometry;
using ulvo_office::ChartOrPivot;
using ulvo_office::DataArea;
using Kind = ChartOrPivot::Kind;

// The rows for a tab that was left use 4, 1 or no active tab at all, so this number must differ
// from those.
constexpr std::uint64_t TAB = 3;
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
WindowState const SHOWN { .active = TAB };

// Worker and document are fixed, so two stamps are equal exactly when their revisions are. A test
// can thus tell that an outcome carries the stamp from its reply and not another one.
LokDoc stamp_at(std::uint64_t revision)
{
    return LokDoc { .worker = 1, .document = 2, .revision = revision, .kind = ulvo_lok::client::DocumentKind::Spreadsheet };
}

// The range is what the user selected and data is the block found around it; the two may differ,
// as in A1:B2 inside A1:B3. The area holds that block counted from zero as first column, first
// row, last column, last row, so B2:B4 is 1, 1, 1, 3. It has no value when there is no data.
Selection reading(std::string range, std::string data, std::optional<std::array<std::uint32_t, 4>> area, std::uint32_t ranges = 1)
{
    return Selection { .range = std::move(range), .data = std::move(data), .top = {}, .area = area, .header = false, .ranges = ranges };
}

DataArea area_of(Selection selection)
{
    return DataArea { std::move(selection), stamp_at(9), 0 };
}

// One cell of data, a block of two columns, and a cell with nothing around it.
DataArea const ONE_COLUMN = area_of(reading("B2:B4", "B2:B4", std::array<std::uint32_t, 4> { 1, 1, 1, 3 }));
// The selection stops at row 2 while the block runs to row 3, so a test can tell whether a result
// was taken from the range or from the data.
DataArea const TWO_COLUMNS = area_of(reading("A1:B2", "A1:B3", std::array<std::uint32_t, 4> { 0, 0, 1, 2 }));
// One column selected inside a wider block.
DataArea const IN_A_BLOCK = area_of(reading("$Data.$A$1:$A$3", "A1:B3", std::array<std::uint32_t, 4> { 0, 0, 1, 2 }));
// No data is expressed by an empty block text together with an area without a value. The selected
// range is still given.
DataArea const NOTHING_THERE = area_of(reading("E10", "", std::nullopt));

base::Error engine_failed()
{
    return base::Error::other("the engine said no");
}

// The argument must be the same text as in engine_failed, since the notice shows the engine's
// words unchanged.
Notice const ENGINE_ERROR { Tone::Danger, "office.error.engine", "error", "the engine said no" };

std::string describe(Outcome const& outcome)
{
    // The lambda names its return type because std::visit needs one type from all alternatives,
    // and the last branch returns a character pointer where the others return a string. An
    // alternative without a branch of its own is printed as "nothing".
    return std::visit(
        [](auto const& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Notice>)
                return fmt::format("notice {} {} {}={}", static_cast<int>(value.tone), value.key, value.placeholder, value.argument);
            else if constexpr (std::is_same_v<T, Logged>)
                return fmt::format("log {}: {}", value.target, value.line);
            else if constexpr (std::is_same_v<T, Command>)
                return fmt::format("command {} on {} ({} arguments, closes {})", value.id, value.tab, value.arguments.size(), value.closes_dialog);
            else if constexpr (std::is_same_v<T, dialogs::Dialog>)
                return fmt::format("dialog {}", value.index());
            else if constexpr (std::is_same_v<T, ChoiceList>)
                return fmt::format("choices {} at {},{} serial {}", value.values.size(), value.x, value.y, value.serial);
            else if constexpr (std::is_same_v<T, Menu>)
                return fmt::format("menu serial {}", value.serial);
            else if constexpr (std::is_same_v<T, AreaQuery>)
                return fmt::format("area query kind {}", static_cast<int>(value.kind));
            else
                return "nothing";
        },
        outcome);
}

// The call is kept as a function and run inside check, so a row can be written as one line of
// label, call and expected Outcome. The lambdas capture the test's locals by reference, which is
// sound because check returns before those locals go.
struct Row {
    char const* what;
    std::function<Outcome()> answer;
    Outcome expected;
};

// EXPECT and not ASSERT, so one failing row does not hide the ones after it. The label is the only
// thing that identifies a row in the message and should stay distinct.
void check(std::vector<Row> const& rows)
{
    for (auto const& row : rows) {
        auto got = row.answer();
        EXPECT_TRUE(got == row.expected) << row.what << "\n  got:      " << describe(got) << "\n  expected: " << describe(row.expected);
    }
}

TEST(Answers, EachAnswerGivesItsOneOutcome)
{
    // The counts inside are, in order, formulas elsewhere, named ranges, the first place that
    // refers to the sheet, and indirect references. The last test in this file gives each number a
    // different value to show that they are not mixed up.
    ulvo_office::SheetReferences references { { 2, 1, "$Sum.$B$1", 0 }, stamp_at(41), "Stock", 1 };
    // One name is in the workbook's scope and one in the sheet Data. "straße" therefore collides
    // when typed for Data, since it upper-cases to "STRASSE", but is free for the workbook. The
    // scope itself is compared exactly: "data" is not "Data", so "Total" is accepted there.
    std::vector<DefinedName> names { { "Total", "", "$Data.$B$9", "$Data.$B$9", false }, { "STRASSE", "Data", "$Data.$A$1", "$Data.$A$1", false } };
    ulvo_lok::sheet::SheetProtection locked { true, true, { "selectLocked" } };
    // Only the row flag is set, so this one layout gives a command when asked about rows and the
    // "no break" notice when asked about columns.
    ulvo_lok::sheet::PrintLayout row_break;
    row_break.row_break = true;
    ulvo_lok::sheet::analysis::PivotInfo pivot;
    pivot.name = "DataPilot1";
    pivot.source = "$Data.$A$1:$B$3";
    ulvo_lok::sheet::analysis::ChartInfo chart;
    chart.name = "Object 1";
    ulvo_lok::sheet::data::ValidationRule rule;
    rule.type = "list";
    std::vector<ulvo_lok::sheet::data::ConditionalFormat> formats { { "cell", 1, "Data.B2:B6", "Good", "5" } };
    // The dialog starts with the values whose last flag is true: "3" and the empty value are
    // ticked, "5" is not. An empty cell is thus a value of its own in the list and must not be
    // dropped.
    ulvo_lok::sheet::data::FilterValues filter { { { "3", false, true }, { "5", true, false }, { "", false, true } }, true };
    MenuAsk opened { 2, { ivra::Pixels { 40 }, ivra::Pixels { 60 } }, { "B2" } };
    ulvo_lok::client::CommandStates states { { { ".uno:Copy", true }, { ".uno:Paste", false } } };
    auto typed = [](std::string name, std::string scope) { return NameTyped { std::move(name), "$Data.$A$1:$A$4", std::move(scope) }; };
    // The top row has a name for the first column and an empty one for the second, which a pivot
    // table refuses and a chart accepts. TWO_COLUMNS itself has an empty list of names and passes
    // for both, so it is an empty name that counts, not a missing list.
    auto second_unnamed = TWO_COLUMNS;
    second_unnamed.reading.top = { "Fruit", "" };
    // The names already defined travel with the engine's verdict because both are weighed. "TOTAL"
    // with the verdict Address is reported as taken, so the search for a taken name has to come
    // before the verdict.
    auto checked = [&](NameCheck verdict) { return ulvo_office::NameCheckReply { names, verdict }; };

    // An engine error is shown as a notice when the tab is active. An error beginning with
    // "stale:" becomes the "changed" notice for Delete Sheet alone; the same text from the names
    // query is shown as it stands, and so is a text with "stale" further in. In the menu rows the
    // new serial is the window's last one plus one: nothing open gives 1, 1 gives 2, 7 gives 8.
    check({
        // Every answer that would open something is dropped once its tab is no longer shown.
        { "names for a tab left", [&] { return defined_names(TAB, names, WindowState { .active = 4 }); },
            Logged { "ulvo_office", "ulvo-table: tab 3 left; its dialog is dropped" } },
        { "a menu with no tab shown", [&] { return menu_states(TAB, opened, states, WindowState {}); },
            Logged { "ulvo_office", "ulvo-table: tab 3 left; its dialog is dropped" } },
        { "an engine error", [&] { return defined_names(TAB, engine_failed(), SHOWN); }, ENGINE_ERROR },

        { "delete sheet", [&] { return sheet_references(TAB, references, SHOWN); },
            dialogs::Dialog { dialogs::DeleteSheet { TAB, "Stock", 1, references.references, stamp_at(41) } } },
        { "delete sheet, moved meanwhile", [&] { return sheet_references(TAB, base::Error::other("stale: sheet 1 moved"), SHOWN); },
            Notice { Tone::Warning, "office.error.changed" } },
        { "delete sheet, the document changed", [&] { return sheet_references(TAB, base::Error::other("stale: revision 4, now 5"), SHOWN); },
            Notice { Tone::Warning, "office.error.changed" } },
        // Only an error that begins so is stale; other answers show the engine's words.
        { "delete sheet, another error", [&] { return sheet_references(TAB, base::Error::other("no sheet 4 (stale: no)"), SHOWN); },
            Notice { Tone::Danger, "office.error.engine", "error", "no sheet 4 (stale: no)" } },
        { "names with another error", [&] { return defined_names(TAB, base::Error::other("stale: sheet 1 moved"), SHOWN); },
            Notice { Tone::Danger, "office.error.engine", "error", "stale: sheet 1 moved" } },

        { "define name over one range", [&] { return define_name_range(TAB, reading("A1:B3", "A1:B3", std::nullopt), SHOWN); },
            dialogs::Dialog { dialogs::DefineName { .tab = TAB, .reference = "A1:B3" } } },
        { "define name over two ranges", [&] { return define_name_range(TAB, reading("A1:A2", "A1:B3", std::nullopt, 2), SHOWN); },
            dialogs::Dialog { dialogs::DefineName { .tab = TAB, .reference = "", .unresolved = true } } },
        { "define name with nothing selected", [&] { return define_name_range(TAB, std::optional<Selection> {}, SHOWN); },
            dialogs::Dialog { dialogs::DefineName { .tab = TAB, .reference = "", .unresolved = true } } },

        // The name check has no shown-tab test: the dialog it answers belongs to its tab.
        { "a name taken in another letter case", [&] { return define_name_check(TAB, typed("total", ""), checked(NameCheck::Valid)); },
            Notice { Tone::Warning, "table.names.taken", "name", "total" } },
        { "a name taken by full upper-casing", [&] { return define_name_check(TAB, typed("straße", "Data"), checked(NameCheck::Valid)); },
            Notice { Tone::Warning, "table.names.taken", "name", "straße" } },
        { "the same name in another scope", [&] { return define_name_check(TAB, typed("straße", ""), checked(NameCheck::Valid)); },
            Command { TAB, "names.define", { "straße", "$Data.$A$1:$A$4", "" }, true } },
        { "scopes compare byte for byte", [&] { return define_name_check(TAB, typed("Total", "data"), checked(NameCheck::Valid)); },
            Command { TAB, "names.define", { "Total", "$Data.$A$1:$A$4", "data" }, true } },
        { "a name read as an address", [&] { return define_name_check(TAB, typed("A1", ""), checked(NameCheck::Address)); },
            Notice { Tone::Warning, "table.names.address", "name", "A1" } },
        { "a name with bad characters", [&] { return define_name_check(TAB, typed("1x", ""), checked(NameCheck::Characters)); },
            Notice { Tone::Warning, "table.names.characters", "name", "1x" } },
        { "a taken name wins over the verdict", [&] { return define_name_check(TAB, typed("TOTAL", ""), checked(NameCheck::Address)); },
            Notice { Tone::Warning, "table.names.taken", "name", "TOTAL" } },
        { "a failed name check", [&] { return define_name_check(TAB, typed("x", ""), engine_failed()); }, ENGINE_ERROR },

        { "names of a workbook without any", [&] { return defined_names(TAB, std::vector<DefinedName> {}, SHOWN); },
            Notice { Tone::Info, "table.names.none" } },
        { "names", [&] { return defined_names(TAB, names, SHOWN); }, dialogs::Dialog { dialogs::Names { TAB, names, 0, "$Data.$B$9" } } },

        { "protection", [&] { return sheet_protection(TAB, locked, SHOWN); },
            dialogs::Dialog { dialogs::Protect { TAB, locked, { "selectLocked" }, "table.protect.password", "table.protect.confirm" } } },
        { "a wrong password", [&] { return unprotect_result(TAB, false); }, Notice { Tone::Warning, "table.protect.wrong" } },
        { "unprotected", [&] { return unprotect_result(TAB, true); }, Nothing {} },
        { "an unprotect that failed", [&] { return unprotect_result(TAB, engine_failed()); }, ENGINE_ERROR },

        { "text to columns over several ranges", [&] { return text_to_columns_range(TAB, std::optional<DataArea> {}, SHOWN); },
            Notice { Tone::Warning, "table.data.one_range" } },
        { "text to columns on an empty cell", [&] { return text_to_columns_range(TAB, NOTHING_THERE, SHOWN); },
            Notice { Tone::Warning, "table.data.empty" } },
        { "text to columns over two columns", [&] { return text_to_columns_range(TAB, TWO_COLUMNS, SHOWN); },
            Notice { Tone::Warning, "table.columns.same" } },
        { "text to columns", [&] { return text_to_columns_range(TAB, ONE_COLUMN, SHOWN); },
            dialogs::Dialog { dialogs::TextToColumns { TAB, ONE_COLUMN, { "9" } } } },
        { "text to columns on one column of a wider block", [&] { return text_to_columns_range(TAB, IN_A_BLOCK, SHOWN); },
            dialogs::Dialog { dialogs::TextToColumns { TAB, IN_A_BLOCK, { "9" } } } },

        { "sort over several ranges", [&] { return data_area(TAB, dialogs::DataKind::Sort, std::optional<DataArea> {}, SHOWN); },
            Notice { Tone::Warning, "table.data.one_range" } },
        { "filter on an empty cell", [&] { return data_area(TAB, dialogs::DataKind::Filter, NOTHING_THERE, SHOWN); },
            Notice { Tone::Warning, "table.data.empty" } },
        { "remove duplicates", [&] { return data_area(TAB, dialogs::DataKind::RemoveDuplicates, TWO_COLUMNS, SHOWN); },
            dialogs::Dialog { dialogs::Data { TAB, dialogs::DataKind::RemoveDuplicates, TWO_COLUMNS } } },

        { "refresh inside a pivot table", [&] { return chart_or_pivot(TAB, Kind::RefreshPivot, ChartOrPivot { std::nullopt, pivot }, SHOWN); },
            Command { TAB, "pivot.refresh" } },
        { "refresh outside one", [&] { return chart_or_pivot(TAB, Kind::RefreshPivot, ChartOrPivot {}, SHOWN); },
            Notice { Tone::Warning, "table.pivot.none" } },
        { "make pivot inside one edits it", [&] { return chart_or_pivot(TAB, Kind::MakePivot, ChartOrPivot { std::nullopt, pivot }, SHOWN); },
            dialogs::Dialog { dialogs::Pivot { TAB, pivot } } },
        { "make chart on a chart edits it", [&] { return chart_or_pivot(TAB, Kind::MakeChart, ChartOrPivot { chart, std::nullopt }, SHOWN); },
            dialogs::Dialog { dialogs::Chart { TAB, chart } } },
        { "make chart elsewhere asks for the area", [&] { return chart_or_pivot(TAB, Kind::MakeChart, ChartOrPivot {}, SHOWN); },
            AreaQuery { TAB, Kind::MakeChart } },
        { "make pivot elsewhere asks for the area", [&] { return chart_or_pivot(TAB, Kind::MakePivot, ChartOrPivot {}, SHOWN); },
            AreaQuery { TAB, Kind::MakePivot } },
        { "a new chart over nothing", [&] { return analysis_range(TAB, Kind::MakeChart, NOTHING_THERE, SHOWN); },
            Notice { Tone::Warning, "table.data.empty" } },
        { "a new pivot table", [&] { return analysis_range(TAB, Kind::MakePivot, TWO_COLUMNS, SHOWN); },
            dialogs::Dialog { dialogs::Analysis { TAB, Kind::MakePivot, TWO_COLUMNS } } },
        // A field is named by its header: a pivot table needs one over every column, a chart none.
        { "a new pivot table over a column without a header", [&] { return analysis_range(TAB, Kind::MakePivot, second_unnamed, SHOWN); },
            Notice { Tone::Warning, "table.pivot.headers" } },
        { "a new chart over a column without a header", [&] { return analysis_range(TAB, Kind::MakeChart, second_unnamed, SHOWN); },
            dialogs::Dialog { dialogs::Analysis { TAB, Kind::MakeChart, second_unnamed } } },

        { "page setup", [&] { return page_layout(TAB, row_break, SHOWN); }, dialogs::Dialog { dialogs::PageSetup { TAB, row_break } } },
        { "remove a row break", [&] { return break_layout(TAB, Direction::Row, row_break, SHOWN); }, Command { TAB, "break.row_remove" } },
        { "remove a column break where a row break is", [&] { return break_layout(TAB, Direction::Column, row_break, SHOWN); },
            Notice { Tone::Warning, "table.page.no_break" } },
        { "remove a row break where none is", [&] { return break_layout(TAB, Direction::Row, ulvo_lok::sheet::PrintLayout {}, SHOWN); },
            Notice { Tone::Warning, "table.page.no_break" } },

        { "merge over one top-left value", [&] { return merge_contents(TAB, std::string("Name"), SHOWN); }, Command { TAB, "cells.merge", { "false" } } },
        { "merge over empty cells", [&] { return merge_contents(TAB, std::string(""), SHOWN); }, Command { TAB, "cells.merge", { "false" } } },
        { "merge over one value off the corner", [&] { return merge_contents(TAB, std::string("\tlate"), SHOWN); }, dialogs::Dialog { dialogs::Merge { TAB } } },
        { "merge over two values", [&] { return merge_contents(TAB, std::string("Name\tFigs"), SHOWN); }, dialogs::Dialog { dialogs::Merge { TAB } } },

        { "no conditional formats", [&] { return conditional_formats(TAB, ulvo_office::ConditionalFormats { {}, stamp_at(3) }, SHOWN); },
            Notice { Tone::Info, "table.rules.no_formats" } },
        { "conditional formats", [&] { return conditional_formats(TAB, ulvo_office::ConditionalFormats { formats, stamp_at(3) }, SHOWN); },
            dialogs::Dialog { dialogs::Conditionals { TAB, formats, stamp_at(3), 0 } } },
        { "validation", [&] { return validation_rule(TAB, rule, SHOWN); }, dialogs::Dialog { dialogs::Validation { TAB, rule } } },
        { "a filter list ticks what is shown", [&] { return filter_values(TAB, 1, 0, filter, SHOWN); },
            dialogs::Dialog { dialogs::ColumnFilter { TAB, 1, 0, filter.values, { "3", "" } } } },

        { "the first menu", [&] { return menu_states(TAB, opened, states, SHOWN); }, Menu { 1, opened, states.enabled } },
        { "a menu over an open one", [&] { return menu_states(TAB, opened, states, WindowState { .active = TAB, .menu_serial = 1 }); },
            Menu { 2, opened, states.enabled } },
        { "a menu after seven", [&] { return menu_states(TAB, opened, states, WindowState { .active = TAB, .menu_serial = 7 }); },
            Menu { 8, opened, states.enabled } },
    });
}

// The cell text has tabs between cells and line feeds between rows. The first cell is the one a
// merge keeps, so any other cell with text counts as hidden, and a count above zero means asking
// first.
TEST(Answers, AMergeAsksWheneverAValueOtherThanTheTopLeftOneWouldBeHidden)
{
    struct Case {
        char const* text;
        std::size_t hidden;
    };
    // In "a\tb\r\nc\td" the first cell is a, which leaves b, c and d, so 3. In "a\r\n\t\r\n" the
    // second row has two empty cells and adds nothing. In "a\t\r" no line feed follows the
    // carriage return, so it is the content of the second cell and counts as 1.
    Case const cases[] {
        { "", 0 },
        { "a", 0 },
        { "a\t\t", 0 },
        { "a\r\n\t\r\n", 0 },
        { "\tb", 1 },
        { "a\tb", 1 },
        { "a\r\nb", 1 },
        { "a\r\n\r\nb", 1 },
        { "a\tb\r\nc\td", 3 },
        // A carriage return belongs to the line end only before a line feed.
        { "a\t\r", 1 },
        { "a\n\tb\n", 1 },
        { "\t\t\r\n\t\tz", 1 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(hidden_values(c.text), c.hidden) << fmt::format("{:?}", c.text);
        auto merged = merge_contents(TAB, std::string(c.text), SHOWN);
        // Ties the two functions together: the merge runs at once exactly when the count is zero.
        // The {:?} format prints tabs and line ends escaped, so a failing case can be read.
        EXPECT_EQ(std::holds_alternative<Command>(merged), c.hidden == 0) << fmt::format("{:?}", c.text);
    }
}

// A name the comparison wrongly calls free would be sent on to be defined beside its twin, so
// letters whose upper case is longer or shared have to be covered too.
TEST(Answers, NamesCompareInEveryLetterCaseAndGoToTheEngineEscaped)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    };
    // Comparing letter by letter would not do. "straße" has six letters and upper-cases to the
    // seven of "STRASSE", while "strase" gives "STRASE", one S short. In the Greek pair both forms
    // of the small sigma, σ and ς, upper-case to the same Σ.
    Case const cases[] {
        { "straße", "STRASSE", true },
        { "Straße", "strasse", true },
        { "total", "Total", true },
        { "Ärger", "ÄRGER", true },
        { "Σίσυφος", "ΣΊΣΥΦΟΣ", true },
        { "Total", "Total2", false },
        { "strase", "STRASSE", false },
        { "", "", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The name is escaped byte by byte in UTF-8: the space becomes %20, the slash %2F, and ü,
    // which is two bytes, %C3%BC. Left as they are, such characters could be read as part of the
    // query and not of the name.
    EXPECT_EQ(ulvo_lok::sheet::name_check_query("a b/ü"), ".uno:DefinedNames?name=a%20b%2F%C3%BC");
    // Letters, digits and the four marks - . _ ~ stay as they are, so an ordinary name is readable
    // in the query.
    EXPECT_EQ(ulvo_lok::sheet::name_check_query("A-z.0_~"), ".uno:DefinedNames?name=A-z.0_~");
}

// The list is anchored at the left edge of its column and the bottom edge of its row. The columns
// before the cell are summed without the cell's own, the rows with it. Results are 32-bit, so a
// sum beyond that range stops at the largest value and does not wrap to a negative position.
TEST(Answers, AChoiceListHangsUnderItsCellAndItsSumsSaturate)
{
    // Columns of 1000 twips; rows 256 twips up to row 9, then 300.
    SheetGeometry sheets { SheetAxis({ { 9, 256 }, { 1048575, 300 } }), SheetAxis({ { 16383, 1000 } }) };
    // Every row as high as a row gets, over a sheet far taller than 32 bits of twips.
    SheetGeometry tall { SheetAxis({ { std::numeric_limits<std::uint32_t>::max(), 65535 } }), SheetAxis({ { 16383, 65535 } }) };
    struct Case {
        SheetGeometry const* sheets;
        std::uint32_t column;
        std::uint32_t row;
        std::pair<std::int32_t, std::int32_t> anchor;
    };
    // A run's first number is its last index, counted from zero, so the 256 run covers rows 0 to
    // 9: row 9 ends at 10 * 256 = 2560 and row 10 at 2860. In the tall sheet row 32767 ends at
    // 32768 * 65535 = 2147450880, which still fits; one more row passes 2147483647 and is held
    // there. The last case has the largest row number there is, where adding one in 32 bits would
    // give zero.
    Case const cases[] {
        { &sheets, 0, 0, { 0, 256 } },
        { &sheets, 1, 9, { 1000, 2560 } },
        { &sheets, 3, 10, { 3000, 2860 } },
        // Past the runs nothing more is counted.
        { &sheets, 20000, 2000000, { 16384000, 2560 + 1048566 * 300 } },
        { &tall, 16383, 32767, { 16383 * 65535, 32768 * 65535 } },
        { &tall, 0, 32768, { 0, I32_MAX } },
        { &tall, 0, std::numeric_limits<std::uint32_t>::max(), { 0, I32_MAX } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(choice_anchor(*c.sheets, c.column, c.row), c.anchor) << c.column << ", " << c.row;

    std::vector<std::string> values { "red", "green" };
    // With no earlier list the serial is 0, and after 4 it is 5. Menus differ: their first serial
    // is 1.
    EXPECT_EQ(cell_choices(TAB, 0, 0, values, SHOWN, &sheets), Outcome(ChoiceList { TAB, values, 0, 0, 256 }));
    EXPECT_EQ(cell_choices(TAB, 1, 9, values, WindowState { .active = TAB, .choice_serial = 4 }, &sheets), Outcome(ChoiceList { TAB, values, 5, 1000, 2560 }));
    // Without the sheet's geometry there is no place to hang the list, so nothing opens and no
    // error is shown. A failed reply and a tab that is not shown still give their own outcomes
    // when the geometry is there.
    EXPECT_EQ(cell_choices(TAB, 0, 0, values, SHOWN, nullptr), Outcome(Nothing {}));
    EXPECT_EQ(cell_choices(TAB, 0, 0, engine_failed(), SHOWN, &sheets), Outcome(ENGINE_ERROR));
    EXPECT_TRUE(std::holds_alternative<Logged>(cell_choices(TAB, 0, 0, values, WindowState { .active = 1 }, &sheets)));
}

// Each dialog must land in the right alternative of the slot, keep its tab, and ask for its text
// inputs in the right order, with the right text, masking and placeholder.
TEST(Answers, EachDialogGoesIntoItsOwnKindOfTheSlotWithItsInputs)
{
    // The defaulted comparison lets a whole list of recorded inputs be checked at once, so a
    // missing, extra or swapped input fails as well as a wrong text.
    struct Made {
        std::string text;
        bool masked;
        std::string placeholder;
        bool operator==(Made const&) const = default;
    };
    std::vector<Made> made;
    // Takes the place of the code that makes real inputs: it records the request and returns no
    // entity, so no window is needed. The views are copied into strings because the text behind
    // them may be gone once the call returns.
    InputMaker make = [&](std::string_view text, bool masked, std::string_view placeholder) -> std::optional<ivra::Entity<slot::TextInput>> {
        made.push_back({ std::string(text), masked, std::string(placeholder) });
        return std::nullopt;
    };
    // A copy of the two-column area, now with a header row and a name for each column. Sort has to
    // take over the header flag, and a new pivot table takes its fields from these names.
    auto header = TWO_COLUMNS;
    header.reading.header = true;
    header.reading.top = { "Fruit", "Count" };
    struct Case {
        char const* what;
        dialogs::Dialog dialog;
        std::size_t kind;
        std::vector<Made> inputs;
    };
    ulvo_lok::sheet::analysis::PivotInfo pivot;
    pivot.source = "$Data.$A$1:$B$3";
    pivot.fields = { "Fruit", "Count" };
    pivot.rows = { "Fruit" };
    pivot.data = { { "Count", "sum" } };
    // The chart has its flag between the heading and the axis titles, while ChartSettings has it
    // at the end. The flag is false and the x title empty so that a chart edited with default
    // settings, or with its titles shifted, would not match.
    ulvo_lok::sheet::analysis::ChartInfo chart { "Object 1", "$Data.$A$1:$B$3", false, true, { "donut", "Q1", false, "", "Price" } };
    // Landscape, two pages wide, printing A1:B2 of Sheet1 with rows 1 to 3 on every page.
    ulvo_lok::sheet::PrintLayout printing;
    // The input shows this area without its sheet, as $A$1:$B$2. The row span 1 to 3 is written as
    // $1:$3, and the columns, which are not set, give an empty input.
    printing.areas = { "$Sheet1.$A$1:$B$2" };
    printing.rows = ulvo_lok::sheet::Span { 1, 3 };
    printing.scale.kind = ulvo_lok::sheet::PageScale::Fit { 2, 0 };
    printing.landscape = true;
    ulvo_lok::sheet::data::ValidationRule listed;
    listed.type = "list";
    listed.operator_ = "between";
    // The engine's form has quoted entries with semicolons between them. The third input shows the
    // same list as "a\nb", one entry a line without quotes, while the first keeps the raw text.
    listed.value1 = "\"a\";\"b\"";
    listed.input_title = "Pick";
    // Later checks pick rows by position: 0, 5, 8, 9, 10, 11 and 13. A new row belongs at the end,
    // or those numbers must be moved along; std::get throws if a position then holds another kind.
    // Both inputs of the protection dialog are masked, and no other row has a masked one.
    std::vector<Case> cases {
        { "delete sheet", dialogs::DeleteSheet { TAB, "Stock", 1, { 2, 1, "$Sum.$B$1", 3 }, stamp_at(41) }, slot::kind_number<slot::DeleteSheet>, {} },
        { "define name", dialogs::DefineName { .tab = TAB, .reference = "A1:B3" }, slot::kind_number<slot::DefineName>, { { "", false, "" }, { "A1:B3", false, "" } } },
        { "names", dialogs::Names { TAB, {}, 0, "$Data.$B$9" }, slot::kind_number<slot::ManageNames>, { { "$Data.$B$9", false, "" } } },
        { "protection", dialogs::Protect { TAB, {}, {} }, slot::kind_number<slot::ProtectSheet>, { { "", true, "table.protect.password" }, { "", true, "table.protect.confirm" } } },
        { "text to columns", dialogs::TextToColumns { TAB, ONE_COLUMN }, slot::kind_number<slot::TextToColumns>, { { "", false, "" } } },
        { "sort", dialogs::Data { TAB, dialogs::DataKind::Sort, header }, slot::kind_number<slot::Sort>, {} },
        { "filter", dialogs::Data { TAB, dialogs::DataKind::Filter, header }, slot::kind_number<slot::StandardFilter>, {} },
        { "remove duplicates", dialogs::Data { TAB, dialogs::DataKind::RemoveDuplicates, header }, slot::kind_number<slot::RemoveDuplicates>, {} },
        { "new chart", dialogs::Analysis { TAB, Kind::MakeChart, header }, slot::kind_number<slot::Chart>,
            { { "A1:B3", false, "table.chart.range" }, { "", false, "office.chart.heading" }, { "", false, "office.chart.x" }, { "", false, "office.chart.y" } } },
        { "chart edited", dialogs::Chart { TAB, chart }, slot::kind_number<slot::Chart>,
            { { "$Data.$A$1:$B$3", false, "table.chart.range" }, { "Q1", false, "office.chart.heading" }, { "", false, "office.chart.x" }, { "Price", false, "office.chart.y" } } },
        { "new pivot table", dialogs::Analysis { TAB, Kind::MakePivot, header }, slot::kind_number<slot::PivotTable>, {} },
        { "pivot table edited", dialogs::Pivot { TAB, pivot }, slot::kind_number<slot::PivotTable>, {} },
        { "merge", dialogs::Merge { TAB }, slot::kind_number<slot::MergeCells>, {} },
        { "page setup", dialogs::PageSetup { TAB, printing }, slot::kind_number<slot::PageSetup>,
            { { "$A$1:$B$2", false, "table.page.area_hint" }, { "$1:$3", false, "table.page.rows_hint" }, { "", false, "table.page.columns_hint" } } },
        { "conditional formats", dialogs::Conditionals { TAB, {}, stamp_at(3) }, slot::kind_number<slot::ConditionalList>, {} },
        // Its seven inputs in their order, a list rule's entries a line each.
        { "validation", dialogs::Validation { TAB, listed }, slot::kind_number<slot::ValidationRule>,
            { { "\"a\";\"b\"", false, "" }, { "", false, "" }, { "a\nb", false, "" }, { "Pick", false, "" }, { "", false, "" }, { "", false, "" }, { "", false, "" } } },
        { "column filter", dialogs::ColumnFilter { TAB, 1, 0, {}, { "3" } }, slot::kind_number<slot::ColumnFilter>, {} },
    };
    for (auto& c : cases) {
        // The recorder is shared by all cases, so it is emptied before a dialog is turned into its
        // slot. Otherwise the inputs of the case before would be counted again.
        made.clear();
        auto shown = into_slot(c.dialog, make);
        EXPECT_EQ(shown.index(), c.kind) << c.what;
        EXPECT_EQ(made, c.inputs) << c.what;
        std::visit([&](auto const& kind) {
            // The visitor is compiled for all alternatives of the slot, so the test for a tab
            // member is made at compile time and an alternative without one is passed over.
            if constexpr (requires { kind.tab; }) {
                EXPECT_EQ(kind.tab, TAB) << c.what;
            }
        },
            shown);
    }
    auto deleted = std::get<slot::DeleteSheet>(into_slot(cases[0].dialog, make));
    // The four values from the references are 2, 1, "$Sum.$B$1" and 3. As the numbers all differ,
    // two counts exchanged on their way into the slot would show up here.
    EXPECT_EQ(std::tuple(deleted.index, deleted.name, deleted.formulas_elsewhere, deleted.first_referring_sheet, deleted.named_ranges, deleted.indirect),
        std::tuple(std::size_t { 1 }, std::string("Stock"), std::size_t { 2 }, std::string("$Sum.$B$1"), std::size_t { 1 }, std::size_t { 3 }));
    EXPECT_EQ(deleted.doc, stamp_at(41));
    EXPECT_TRUE(std::get<slot::Sort>(into_slot(cases[5].dialog, make)).header);
    EXPECT_EQ(std::get<slot::Sort>(into_slot(cases[5].dialog, make)).area, header);
    // A new pivot table lays out the area's columns by their headers, starting with none placed.
    auto fresh = std::get<slot::PivotTable>(into_slot(cases[10].dialog, make));
    // The source is the whole block A1:B3, not the selected A1:B2.
    EXPECT_EQ(fresh.source, "A1:B3");
    EXPECT_EQ(fresh.fields, header.reading.top);
    EXPECT_EQ(fresh.layout, ulvo_lok::sheet::analysis::PivotLayout {});
    EXPECT_FALSE(fresh.editing);
    auto edited = std::get<slot::PivotTable>(into_slot(cases[11].dialog, make));
    // The field lists not set in the pivot table stay empty, here the second and the third, while
    // "Fruit" stays among the rows and "Count" keeps its sum. An edited table must open with the
    // layout it has, or applying it would lose fields.
    EXPECT_EQ(edited.layout, (ulvo_lok::sheet::analysis::PivotLayout { { "Fruit" }, {}, {}, { { "Count", "sum" } } }));
    EXPECT_EQ(edited.fields, pivot.fields);
    EXPECT_EQ(edited.source, pivot.source);
    EXPECT_TRUE(edited.editing);
    // A new chart is a column chart with a legend; an edited one keeps its own settings and flags.
    auto new_chart = std::get<slot::Chart>(into_slot(cases[8].dialog, make));
    EXPECT_EQ(new_chart.settings, ulvo_office::chart::default_settings());
    EXPECT_FALSE(new_chart.editing);
    auto edited_chart = std::get<slot::Chart>(into_slot(cases[9].dialog, make));
    EXPECT_EQ(edited_chart.settings, (ulvo_office::chart::ChartSettings { "donut", "Q1", "", "Price", false }));
    // The slot keeps the whole chart it came from, flags included, beside the settings the user
    // can change. For a new chart this member is empty, which is how the two cases are told apart.
    EXPECT_EQ(edited_chart.editing, chart);
    auto page = std::get<slot::PageSetup>(into_slot(cases[13].dialog, make));
    EXPECT_TRUE(page.landscape);
    EXPECT_EQ(page.scale, slot::PageSetup::Scale(slot::PageSetup::FitTo { 2, 0 }));
    // The layout read from the sheet is kept whole next to the values taken out of it for the
    // controls, so the page setup can still be compared with what was there at the start.
    EXPECT_EQ(page.layout, printing);
}

}
}
