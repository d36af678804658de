/*
 * Tests the sheet rules that need no window: picking a default name, refusing a rename, working
 * out where a move lands and deciding whether a sheet may be hidden. Each test runs a table of
 * cases through functions that take plain names, counts and PartInfo lists, so no fixture is set
 * up.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "table/actions/sheets.h"

namespace ulvo_table::sheets {
namespace {

// Makes each sheet visible, since the name checks using this helper vary only the names.
std::vector<PartInfo> named(std::vector<std::string> const& names)
{
    std::vector<PartInfo> sheets;
    for (auto const& name : names)
        sheets.push_back({ name, true });
    return sheets;
}

TEST(SheetChecks, ANewSheetTakesTheFirstDefaultNameNoSheetHasExactly)
{
    auto candidate = [](std::size_t n) { return fmt::format("Sheet{}", n); };
    struct Case {
        std::vector<std::string> names;
        std::string inserted;
    };
    std::vector<Case> const cases {
        { { "Sheet1", "Sheet3" }, "Sheet2" },
        { { "sheet1" }, "Sheet1" },
        { { "Sheet1" }, "Sheet2" },
        { {}, "Sheet1" },
        { { "Sheet2", "Sheet1", "Sheet3" }, "Sheet4" },
        { { "Sheet1 ", "Data" }, "Sheet1" },
    };
    // Numbers are tried from 1 and compared exactly: with Sheet1 and Sheet3 present the gap at 2
    // is taken, while sheet1 or a trailing space leaves Sheet1 free.
    for (auto const& c : cases)
        EXPECT_EQ(insert_name(named(c.names), candidate), c.inserted) << fmt::format("{}", fmt::join(c.names, ", "));
    // The candidate is the catalog's: another language's default is tested the same way.
    EXPECT_EQ(insert_name(named({ "工作表1" }), [](std::size_t n) { return fmt::format("工作表{}", n); }), "工作表2");
}

TEST(SheetChecks, ARenameIsRefusedForTheFirstReasonThatHolds)
{
    RenameMessages const messages { "empty", "invalid", "taken" };
    auto sheets = named({ "Sheet1", "Sheet2", "Straße", "ΣΊΣΥΦΟΣ", "İzmir" });
    // The sheet's own name is left out here, which is what lets a rename change only the case of
    // its letters.
    auto others = other_names(sheets, "Sheet1");
    EXPECT_EQ(others, (std::vector<std::string> { "Sheet2", "Straße", "ΣΊΣΥΦΟΣ", "İzmir" }));
    struct Case {
        char const* proposed;
        std::optional<std::string> refusal;
    };
    // Clashes are found by lowering both names. STRASSE lowers to strasse, which differs from
    // straße, so it is accepted, while SHEET2 and Sheet2 both lower to sheet2 and clash.
    std::vector<Case> const cases {
        { "", "empty" },
        // Its own name in other letters is no clash: only the others count.
        { "SHEET1", std::nullopt },
        { "Sheet1", std::nullopt },
        { "sheet2", "taken" },
        { "SHEET2", "taken" },
        { "Sheet2 ", std::nullopt },
        { "STRASSE", std::nullopt },
        { "straße", "taken" },
        // Lowering knows a final sigma.
        { "σίσυφος", "taken" },
        { "ΣΊΣΥΦΟΣ", "taken" },
        // The root locale lowers a dotted capital I to i and a combining dot, never to a plain i.
        { "izmir", std::nullopt },
        { "i̇zmir", "taken" },
        { "a/b", "invalid" },
        { "a?b", "invalid" },
        { "a*b", "invalid" },
        { "a:b", "invalid" },
        { "[a", "invalid" },
        { "a\\b", "invalid" },
        { "a]", "invalid" },
        { "'Budget", "invalid" },
        { "Budget'", "invalid" },
        { "'", "invalid" },
        { "Q1's", std::nullopt },
        { "Data 2026", std::nullopt },
        // A refused character wins over a clash.
        { "sheet2:", "invalid" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rename_refusal(others, messages, c.proposed), c.refusal) << c.proposed;
}

TEST(SheetChecks, AMoveStopsAtEitherEndAndAWorkbookKeepsOneVisibleSheet)
{
    // The active sheet is an index from 0, while the expected position matches the place the sheet
    // ends at, counted from 1: of three sheets, index 1 goes to 3 on a move right and to 1 on a
    // move left.
    struct Move {
        std::size_t count;
        std::size_t active;
        bool right;
        std::optional<std::size_t> position;
    };
    std::vector<Move> const moves {
        { 3, 0, false, std::nullopt },
        { 3, 2, true, std::nullopt },
        { 3, 0, true, 2 },
        { 3, 1, true, 3 },
        { 3, 1, false, 1 },
        { 3, 2, false, 2 },
        { 1, 0, true, std::nullopt },
        { 1, 0, false, std::nullopt },
        { 0, 0, true, std::nullopt },
    };
    for (auto const& m : moves)
        EXPECT_EQ(move_position(m.count, m.active, m.right), m.position) << m.count << " " << m.active << " " << m.right;

    // Hiding needs two visible sheets. Hidden ones don't count, so one visible among three is
    // refused, and so is an empty workbook.
    struct Hide {
        std::vector<bool> visible;
        bool allowed;
    };
    std::vector<Hide> const hides {
        { { true, true }, true },
        { { true }, false },
        { { true, false, false }, false },
        { { false, true, false, true }, true },
        { {}, false },
    };
    for (auto const& h : hides) {
        std::vector<PartInfo> sheets;
        // The size is read before the push, so the sheets are named S0, S1 and so on.
        for (bool shown : h.visible)
            sheets.push_back({ fmt::format("S{}", sheets.size()), shown });
        EXPECT_EQ(can_hide(sheets), h.allowed) << h.visible.size();
    }
}

}
}
