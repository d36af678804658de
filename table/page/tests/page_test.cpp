/*
 * Pins down how typed print areas, repeated lines, orientation and scale become engine commands,
 * with tables of inputs and expected results. The `PrintAreas` tests check the parsing pieces on
 * their own: area lists, line spans, row numbers, cell references and column names. The
 * `PageSetupApply` tests then cover both ends of the dialog: `page_fields` turns a layout into
 * field texts, and `apply_page_fields` turns edited texts back into a command list or a `Refusal`.
 * Both of those build on the layout from `opened`, so a change there shifts their expected
 * strings.
 */
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/naming.h"
#include "table/page/references.h"
#include "table/page/setup.h"

namespace ulvo_table::page {

// Googletest finds this by argument-dependent lookup when it prints commands of a failed
// assertion, so it stays outside the unnamed namespace, where that lookup would not see it. The
// quotes make empty arguments visible: `print.area 'C3' '$1:$2' ''`.
void PrintTo(PageCommand const& command, std::ostream* out)
{
    *out << command.id;
    for (auto const& argument : command.arguments)
        *out << " '" << argument << "'";
}

namespace {

using ulvo_lok::sheet::PageScale;
using ulvo_lok::sheet::PrintLayout;
using ulvo_lok::sheet::Span;

// One bad piece refuses the whole text, as "A1:B2, Sheet1" shows. Accepted pieces keep their
// letter case, dollar signs and leading zeros.
TEST(PrintAreas, KeepTheRangesAsWrittenJoinedByCommasAndRefuseWhatIsNoRange)
{
    // An empty `areas` string is a valid result meaning no print area; `nullopt` means refused.
    struct Case {
        std::string_view text;
        std::optional<std::string> areas;
    };
    // Commas and semicolons both separate: " a1 ,, b2:c3 " splits into " a1 ", "" and " b2:c3 ",
    // the blanks are trimmed, the empty piece is dropped, and "a1,b2:c3" remains. Reversed corners
    // such as "D20:A1" pass, while reversed whole columns or rows ("B:A", "3:1") do not.
    Case const cases[] {
        { "A1:D20; F1:G5", "A1:D20,F1:G5" },
        { " a1 ,, b2:c3 ", "a1,b2:c3" },
        { "", "" },
        { " ;, ; ", "" },
        { "D20:A1", "D20:A1" },
        { "A:B", "A:B" },
        { "$1:$3", "$1:$3" },
        { "$A$1:$B$2", "$A$1:$B$2" },
        { "A1:XFD1048576", "A1:XFD1048576" },
        { "b007", "b007" },
        { "B:A", std::nullopt },
        { "3:1", std::nullopt },
        { "A", std::nullopt },
        { "1", std::nullopt },
        { "A1 : B2", std::nullopt },
        { "A1:XFE1", std::nullopt },
        { "A0", std::nullopt },
        { "A1B", std::nullopt },
        { "AAAA1", std::nullopt },
        { "A-1", std::nullopt },
        { "A1:B2, Sheet1", std::nullopt },
        { "$Sheet1.$A$1:$B$2", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(normalize_print_areas(c.text), c.areas) << "'" << c.text << "'";
}

TEST(PrintAreas, RepeatedLinesAreOneSpanOrNoneOrRefused)
{
    struct Case {
        std::string_view text;
        bool rows;
        LineSpan span;
    };
    // Spans count from 1 and include both ends, so a single "3" gives 3 to 3. Spaces around the
    // colon and doubled dollar signs are accepted here, unlike in a print area, where "A1 : B2" is
    // refused.
    Case const cases[] {
        { "1:2", true, Lines { 1, 2 } },
        { "3", true, Lines { 3, 3 } },
        { " $$2 : $4 ", true, Lines { 2, 4 } },
        { "+2", true, Lines { 2, 2 } },
        { "1048576", true, Lines { 1048576, 1048576 } },
        { "2:1", true, BadLines {} },
        { "0", true, BadLines {} },
        { "1048577", true, BadLines {} },
        { "99999999999", true, BadLines {} },
        { "1:", true, BadLines {} },
        { "", true, NoLines {} },
        { " \t", true, NoLines {} },
        { "A:B", false, Lines { 1, 2 } },
        { "a", false, Lines { 1, 1 } },
        { "$A:$C", false, Lines { 1, 3 } },
        { "XFD", false, Lines { 16384, 16384 } },
        { "XFE", false, BadLines {} },
        { "A1", false, BadLines {} },
        { "C:A", false, BadLines {} },
    };
    // The reader passed in decides whether rows or columns are parsed. Both readers need the same
    // function type for this conditional to compile.
    for (auto const& c : cases)
        EXPECT_EQ(parse_line_span(c.text, c.rows ? row_number : column_number), c.span) << "'" << c.text << "'";
}

TEST(PrintAreas, RowsAndCellsStayWithinTheSheetWhateverTheDigits)
{
    struct Row {
        std::string_view text;
        std::optional<std::uint32_t> row;
    };
    // Blanks are refused at this level (" 1"), so trimming is the caller's job; one plus sign and
    // leading zeros are accepted.
    Row const rows[] {
        { "0", std::nullopt },
        { "1", 1 },
        { "1048576", 1048576 },
        { "1048577", std::nullopt },
        { "99999999999", std::nullopt },
        // One past 32 bits: a count that wrapped would read it as row 1.
        { "4294967297", std::nullopt },
        { "+5", 5 },
        { "007", 7 },
        { "+", std::nullopt },
        { "-", std::nullopt },
        { "-1", std::nullopt },
        { "++1", std::nullopt },
        { "", std::nullopt },
        { " 1", std::nullopt },
    };
    for (auto const& c : rows)
        EXPECT_EQ(row_number(c.text), c.row) << "'" << c.text << "'";

    struct Cell {
        std::string_view text;
        bool cell;
    };
    // A cell is stricter than its parts: "A+1" fails although `row_number` takes "+5", and "$$A1"
    // fails although a line span takes "$$2". Passing the text after the letters straight to
    // `row_number` would break the first of these.
    Cell const cells[] {
        { "A1", true },
        { "$A$1", true },
        { "xfd1048576", true },
        { "b007", true },
        { "A0", false },
        { "A", false },
        { "1", false },
        { "A1B", false },
        { "AAAA1", false },
        { "A-1", false },
        { "A1048577", false },
        { "A4294967297", false },
        { "XFE1", false },
        { "$$A1", false },
        { "A+1", false },
    };
    for (auto const& c : cells)
        EXPECT_EQ(is_cell_reference(c.text), c.cell) << "'" << c.text << "'";
}

TEST(PrintAreas, EveryColumnNameReadsBackAsItsNumberAndNoneBeyondTheLast)
{
    // `column_name` counts from 0 and `column_number` from 1, hence the `+ 1`: index 0 is "A" and
    // reads back as 1. ASSERT stops at the first mismatch instead of reporting thousands.
    for (std::uint32_t column = 0; column < LAST_COLUMN; ++column)
        ASSERT_EQ(column_number(ulvo_lok::sheet::column_name(column)), column + 1) << column;
    EXPECT_EQ(column_number(ulvo_lok::sheet::column_name(LAST_COLUMN)), std::nullopt);
    // The reader takes capitals only. Since "a" is a valid column span above, the letters must be
    // raised before the reader is called.
    EXPECT_EQ(column_number("xfd"), std::nullopt);
}

// A sheet printing A1:B2 of Sheet1 with rows 1 to 2 repeated, portrait at 100 %.
PrintLayout opened()
{
    // The orientation is not set, so portrait rests on the default of `PrintLayout`.
    PrintLayout layout;
    layout.areas = { "$Sheet1.$A$1:$B$2" };
    layout.sheets = { "Sheet1" };
    layout.rows = Span { 1, 2 };
    layout.scale.kind = PageScale::Percent { 100 };
    return layout;
}

TEST(PageSetupApply, SendsOnlyWhatChangedAndRefusesBadFields)
{
    struct Case {
        char const* name;
        Typed typed;
        Applied applied;
    };
    using Commands = std::vector<PageCommand>;
    // Kept as a named local because the cases hold views of its texts until the loop has run.
    auto const same = page_fields(opened());
    auto percent = PageScale { PageScale::Percent { 100 } };
    auto with = [&](std::string_view area, std::string_view rows, std::string_view columns, bool landscape, PageScale scale) {
        return Typed { area, rows, columns, landscape, scale };
    };
    // A command carries its whole part even when one field changed: new columns resend the area
    // and the rows too, and a new orientation resends the scale. Comparison ignores case and
    // dollar signs, so "a1:$b$2" sends nothing. An empty argument stands for a part that is now
    // unset. A fit with one zero passes, two zeros are refused, and references are checked before
    // the fit.
    Case const cases[] {
        { "nothing changed", with(same.area, same.rows, same.columns, false, percent), Commands {} },
        { "the same areas spelled otherwise", with("a1:$b$2", "1:2", "", false, percent), Commands {} },
        { "two areas apart by a semicolon", with("A1:B2; D4", same.rows, same.columns, false, percent),
            Commands { { "print.area", { "A1:B2,D4", "$1:$2", "" } } } },
        { "the repeated rows gone", with(same.area, " ", same.columns, false, percent), Commands { { "print.area", { "$A$1:$B$2", "", "" } } } },
        { "columns to repeat", with(same.area, same.rows, "b", false, percent), Commands { { "print.area", { "$A$1:$B$2", "$1:$2", "$B:$B" } } } },
        { "no print area left", with("", same.rows, same.columns, false, percent), Commands { { "print.area", { "", "$1:$2", "" } } } },
        { "the orientation alone", with(same.area, same.rows, same.columns, true, percent), Commands { { "page.setup", { R"({"landscape":true,"scale":100})" } } } },
        { "a new percent", with(same.area, same.rows, same.columns, false, { PageScale::Percent { 75 } }),
            Commands { { "page.setup", { R"({"landscape":false,"scale":75})" } } } },
        { "both parts, the print part first", with("C3", same.rows, same.columns, true, { PageScale::Pages { 2 } }),
            Commands { { "print.area", { "C3", "$1:$2", "" } }, { "page.setup", { R"({"landscape":true,"pages":2})" } } } },
        { "fit 0 wide and 2 tall", with(same.area, same.rows, same.columns, false, { PageScale::Fit { 0, 2 } }),
            Commands { { "page.setup", { R"({"landscape":false,"fit":[0,2]})" } } } },
        { "fit 0 by 0", with(same.area, same.rows, same.columns, false, { PageScale::Fit { 0, 0 } }), Refusal { "table.page.bad_fit" } },
        { "a bad area", with("A1:B2; Sheet1", same.rows, same.columns, false, percent), Refusal { "table.page.bad_reference" } },
        { "bad rows", with(same.area, "2:1", same.columns, false, percent), Refusal { "table.page.bad_reference" } },
        { "bad columns", with(same.area, same.rows, "A1", false, percent), Refusal { "table.page.bad_reference" } },
        { "a bad reference before a bad fit", with("A0", same.rows, same.columns, false, { PageScale::Fit { 0, 0 } }), Refusal { "table.page.bad_reference" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(apply_page_fields(c.typed, opened()), c.applied) << c.name;
}

TEST(PageSetupApply, OpensWithTheShownSheetsAreasAndLines)
{
    // The quoted sheet name contains a dot, so cutting at the first one would leave "
    // 2024'.$A$1:$B$2" instead of "$A$1:$B$2".
    auto layout = opened();
    layout.areas = { "$'Q1. 2024'.$A$1:$B$2", "$Sheet1.$D$4" };
    layout.columns = Span { 1, 3 };
    EXPECT_EQ(page_fields(layout), (Fields { "$A$1:$B$2,$D$4", "$1:$2", "$A:$C" }));
    EXPECT_EQ(page_fields(PrintLayout {}), (Fields {}));
}

}
}
