/*
 * Checks the decisions behind the grid's menus and the aids at its cell cursor: what a menu entry
 * sends, which menu answers an engine request, whether a line lies in a whole-line selection, and
 * when the list button and the help appear. The cases are plain structs passed to free functions,
 * with no window. The limiter for warnings is the one with memory: it keeps the time of its last
 * log line in an optional the caller owns, so its cases must run in order.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/grid/aids.h"
#include "table/grid/header_menu.h"

namespace ulvo_table::grid {
namespace {

using ulvo_lok::protocol::Rect;
using ulvo_lok::sheet::SheetAxis;
using ulvo_lok::sheet::SheetGeometry;

TEST(GridMenu, EachEntrySendsItsEnginesCommandAndTheClipboardAndTheDialogEntriesDoNot)
{
    struct Case {
        MenuCommand command;
        std::optional<std::string_view> sent;
        // A row that leaves this out expects a command with no arguments, which the comparison
        // below checks too.
        std::vector<std::string> arguments {};
    };
    for (auto const& [command, sent, arguments] : std::initializer_list<Case> {
             { MenuCommand::Cut, std::nullopt },
             { MenuCommand::Copy, std::nullopt },
             { MenuCommand::Paste, std::nullopt },
             { MenuCommand::RowsAbove, "rows.insert_above" },
             { MenuCommand::RowsBelow, "rows.insert_below" },
             { MenuCommand::ColumnsBefore, "columns.insert_before" },
             { MenuCommand::ColumnsAfter, "columns.insert_after" },
             { MenuCommand::InsertDown, "cells.insert", { "V" } },
             { MenuCommand::InsertRight, "cells.insert", { ">" } },
             { MenuCommand::DeleteRows, "rows.delete" },
             { MenuCommand::DeleteColumns, "columns.delete" },
             { MenuCommand::DeleteUp, "cells.delete", { "U" } },
             { MenuCommand::DeleteLeft, "cells.delete", { "L" } },
             { MenuCommand::Clear, "cells.clear" },
             { MenuCommand::Merge, std::nullopt },
             { MenuCommand::Split, "cells.split" },
             { MenuCommand::Format, std::nullopt },
             { MenuCommand::RowHeight, std::nullopt },
             { MenuCommand::ColumnWidth, std::nullopt },
             { MenuCommand::HideRows, "rows.hide" },
             { MenuCommand::ShowRows, "rows.show" },
             { MenuCommand::HideColumns, "columns.hide" },
             { MenuCommand::ShowColumns, "columns.show" },
             { MenuCommand::Front, "image.front" },
             { MenuCommand::Forward, "image.forward" },
             { MenuCommand::Back, "image.back" },
             { MenuCommand::Backward, "image.backward" },
         }) {
        SCOPED_TRACE(std::string(ulvo_table::menu::command_row(command).name));
        auto command_sent = engine_command(command);
        // Fatal, because the command is dereferenced below; the first mismatch therefore ends the
        // whole test.
        ASSERT_EQ(command_sent.has_value(), sent.has_value());
        if (sent) {
            EXPECT_EQ(command_sent->id, *sent);
            EXPECT_EQ(command_sent->arguments, arguments);
        }
    }
    // Every entry of every menu sends something, asks first (the merge question, the size dialogs)
    // or shows the format panel.
    for (auto kind : { MenuKind::Cells, MenuKind::Image, MenuKind::Text, MenuKind::Rows, MenuKind::Columns }) {
        for (auto const& entry : ulvo_table::menu::menu_entries(kind)) {
            std::vector<MenuCommand> commands;
            // An entry is a variant holding a command, a submenu with several, or something else,
            // which leaves the list empty and has nothing to check.
            if (auto const* command = std::get_if<MenuCommand>(&entry))
                commands.push_back(*command);
            else if (auto const* submenu = std::get_if<ulvo_table::menu::Submenu>(&entry))
                commands = submenu->commands;
            for (auto command : commands) {
                // These four have no engine command and are let through by name. Cut, Copy and
                // Paste have none either but are not listed, so finding one here as a plain or
                // submenu command would fail.
                bool asks = command == MenuCommand::Merge || command == MenuCommand::RowHeight || command == MenuCommand::ColumnWidth || command == MenuCommand::Format;
                EXPECT_TRUE(engine_command(command).has_value() || asks) << ulvo_table::menu::command_row(command).name;
            }
        }
    }
}

TEST(GridMenu, TheEnginesCellImageAndTextMenusAreTheWindowsAndItsOthersNone)
{
    using Asked = ulvo_lok::client::MenuKind;
    struct Case {
        Asked asked;
        std::optional<MenuKind> shown;
    };
    // Object and picture requests share one menu. A request the window has no menu for gives an
    // empty optional, not a default menu.
    for (auto [asked, shown] : std::initializer_list<Case> {
             { Asked::Cell, MenuKind::Cells },
             { Asked::Object, MenuKind::Image },
             { Asked::Picture, MenuKind::Image },
             { Asked::Text, MenuKind::Text },
             { Asked::Table, std::nullopt },
             { Asked::Frame, std::nullopt },
             { Asked::Slide, std::nullopt },
         })
        EXPECT_EQ(window_menu(asked), shown) << ulvo_lok::client::menu_kind_name(asked);
}

// Columns of 1000 twips and rows of 250 over a sheet of 10 columns and 20 rows.
TEST(GridMenu, ALineLiesInAWholeLineSelectionOnlyWhenARectangleSpansTheOtherAxisAndCoversIt)
{
    // Rows come first, then columns. A run is its last index and its size, so 19 and 250 make 20
    // rows, 5000 twips high in all.
    SheetGeometry axes { SheetAxis({ { 19, 250 } }), SheetAxis({ { 9, 1000 } }) };
    // Rectangles are left, top, width and height, with sizes one twip short of the full span. B to
    // D covers 3000 twips and is given as 2999, so it ends at 3999 and E, starting at 4000, is
    // outside.
    Rect columns_b_to_d { 1000, 0, 2999, 4999 };
    Rect rows_2_to_3 { 0, 250, 9999, 499 };
    Rect cells_b1_d5 { 1000, 0, 2999, 1249 };
    struct Case {
        std::vector<Rect> selection;
        bool columns;
        std::uint32_t index;
        bool inside;
    };
    // Indices count from 0, so column 1 is B. One rectangle spanning the sheet is enough, even
    // beside another that stops at row 5.
    for (auto const& [selection, columns, index, inside] : std::vector<Case> {
             { { columns_b_to_d }, true, 1, true },
             { { columns_b_to_d }, true, 3, true },
             { { columns_b_to_d }, true, 0, false },
             { { columns_b_to_d }, true, 4, false },
             // Whole columns are no whole rows.
             { { columns_b_to_d }, false, 0, false },
             { { rows_2_to_3 }, false, 1, true },
             { { rows_2_to_3 }, false, 2, true },
             { { rows_2_to_3 }, false, 3, false },
             { { rows_2_to_3 }, true, 0, false },
             // Not down to the last row.
             { { cells_b1_d5 }, true, 2, false },
             { { cells_b1_d5, columns_b_to_d }, true, 2, true },
             { {}, true, 0, false },
         }) {
        SCOPED_TRACE(testing::Message() << (columns ? "column " : "row ") << index << " among " << selection.size());
        EXPECT_EQ(in_whole_line_selection(selection, axes, columns, index), inside);
    }
}

TEST(CursorAids, FollowTheRuleOfTheCursorCellOnly)
{
    ulvo_lok::sheet::data::ValidationRule list;
    // This base rule earns both aids. The copies below change one field each, so a lost aid can be
    // traced to that field.
    list.type = "list";
    list.dropdown = true;
    list.show_input = true;
    list.input_message = "Pick one";
    auto no_list = list;
    no_list.dropdown = false;
    auto whole = list;
    whole.type = "whole";
    auto quiet = list;
    quiet.show_input = false;
    auto empty_help = list;
    empty_help.input_message.clear();

    ulvo_lok::protocol::SheetBlock at_e3;
    at_e3.cell_cursor = Rect { 4000, 500, 1000, 250 };
    at_e3.cell_address = "E3";
    // The rectangle stays and the address changes, so this case passes only if addresses are
    // compared. The next copy does the reverse: it keeps the address and drops the rectangle.
    auto moved = at_e3;
    moved.cell_address = "A1";
    auto no_cursor = at_e3;
    no_cursor.cell_cursor.reset();

    struct Case {
        char const* what;
        std::optional<CellRule> rule;
        ulvo_lok::protocol::SheetBlock cursor;
        CursorAids aids;
    };
    // The first flag is the list button, which needs a list rule with its dropdown on. The second
    // is the help, which needs to be switched on and have a message that is not empty.
    for (auto const& [what, rule, cursor, aids] : std::vector<Case> {
             { "a list rule with its list and help shown", CellRule { "E3", list }, at_e3, { true, true } },
             { "the list not shown", CellRule { "E3", no_list }, at_e3, { false, true } },
             { "no list rule", CellRule { "E3", whole }, at_e3, { false, true } },
             { "the help not shown", CellRule { "E3", quiet }, at_e3, { true, false } },
             { "an empty help message", CellRule { "E3", empty_help }, at_e3, { true, false } },
             { "the cursor moved on", CellRule { "E3", list }, moved, {} },
             { "no cursor", CellRule { "E3", list }, no_cursor, {} },
             { "no rule read", std::nullopt, at_e3, {} },
         }) {
        SCOPED_TRACE(what);
        EXPECT_EQ(cursor_aids(rule ? &*rule : nullptr, cursor), aids);
    }
    // A height of 4 is raised to 16, while 17.5 is above that minimum and stays as it is.
    EXPECT_EQ(choice_button_height(4), 16);
    EXPECT_EQ(choice_button_height(17.5f), 17.5f);
}

// Failed background aids of a tab: the first is logged, then none until a second has passed since
// the one logged, however many fail meanwhile.
TEST(CursorAids, AFailedAidIsLoggedOnceASecondAtMost)
{
    using namespace std::chrono_literals;
    // Times are offsets from a fixed point, so the test does not have to wait.
    std::chrono::steady_clock::time_point const start {};
    std::optional<std::chrono::steady_clock::time_point> last;
    struct Case {
        std::chrono::milliseconds at;
        bool logged;
    };
    // A refused failure must leave the stored time alone. Had 999 ms replaced it, 1000 ms would
    // come 1 ms later and be refused; measured from 0 it is exactly a second, and due.
    for (auto const& [at, logged] : std::initializer_list<Case> {
             { 0ms, true },
             { 10ms, false },
             { 999ms, false },
             { 1000ms, true },
             { 1500ms, false },
             { 1999ms, false },
             { 5000ms, true },
         }) {
        EXPECT_EQ(warning_due(last, start + at), logged) << at.count() << " ms";
    }
    EXPECT_EQ(last, start + 5000ms);
}

}
}
