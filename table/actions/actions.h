#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/action.h"
#include "framework/elements/div.h"

namespace ivra {
class App;
class Window;
}

#define ULVO_TABLE_ACTION(Type)                                   \
    struct Type final : ivra::UnitAction<Type> {                  \
        static constexpr std::string_view NAME = "table::" #Type; \
    }

// Every command of the spreadsheet window. Menus, the palette and keys name them; the window's
// root listens for them.
namespace table {

// Sheets.
ULVO_TABLE_ACTION(InsertSheet);
ULVO_TABLE_ACTION(RenameSheet);
ULVO_TABLE_ACTION(DuplicateSheet);
ULVO_TABLE_ACTION(MoveSheetLeft);
ULVO_TABLE_ACTION(MoveSheetRight);
ULVO_TABLE_ACTION(HideSheet);
ULVO_TABLE_ACTION(ShowSheet);
ULVO_TABLE_ACTION(DeleteSheet);
// Cells.
ULVO_TABLE_ACTION(RowsAbove);
ULVO_TABLE_ACTION(RowsBelow);
ULVO_TABLE_ACTION(ColumnsBefore);
ULVO_TABLE_ACTION(ColumnsAfter);
ULVO_TABLE_ACTION(InsertDown);
ULVO_TABLE_ACTION(InsertRight);
ULVO_TABLE_ACTION(DeleteRows);
ULVO_TABLE_ACTION(DeleteColumns);
ULVO_TABLE_ACTION(DeleteUp);
ULVO_TABLE_ACTION(DeleteLeft);
ULVO_TABLE_ACTION(Split);
ULVO_TABLE_ACTION(FitRows);
ULVO_TABLE_ACTION(FitColumns);
ULVO_TABLE_ACTION(HideRows);
ULVO_TABLE_ACTION(ShowRows);
ULVO_TABLE_ACTION(HideColumns);
ULVO_TABLE_ACTION(ShowColumns);
ULVO_TABLE_ACTION(Freeze);
ULVO_TABLE_ACTION(Merge);
ULVO_TABLE_ACTION(RowHeight);
ULVO_TABLE_ACTION(ColumnWidth);
// Formulas.
ULVO_TABLE_ACTION(Recalculate);
ULVO_TABLE_ACTION(RecalculateAll);
ULVO_TABLE_ACTION(TraceError);
ULVO_TABLE_ACTION(TracePrecedents);
ULVO_TABLE_ACTION(TraceDependents);
ULVO_TABLE_ACTION(RemoveArrows);
ULVO_TABLE_ACTION(AutoCalculate);
ULVO_TABLE_ACTION(DefineName);
ULVO_TABLE_ACTION(ManageNames);
// Data.
ULVO_TABLE_ACTION(Sort);
ULVO_TABLE_ACTION(StandardFilter);
ULVO_TABLE_ACTION(RemoveDuplicates);
ULVO_TABLE_ACTION(TextToColumns);
ULVO_TABLE_ACTION(AutoFilter);
ULVO_TABLE_ACTION(ClearFilter);
ULVO_TABLE_ACTION(PasteValues);
ULVO_TABLE_ACTION(PasteFormulas);
// Protection.
ULVO_TABLE_ACTION(ProtectSheet);
ULVO_TABLE_ACTION(LockCells);
ULVO_TABLE_ACTION(UnlockCells);
// Page.
ULVO_TABLE_ACTION(PageSetup);
ULVO_TABLE_ACTION(RowBreak);
ULVO_TABLE_ACTION(ColumnBreak);
ULVO_TABLE_ACTION(RemoveRowBreak);
ULVO_TABLE_ACTION(RemoveColumnBreak);
// Rules.
ULVO_TABLE_ACTION(Validate);
ULVO_TABLE_ACTION(Unvalidate);
ULVO_TABLE_ACTION(Conditional);
ULVO_TABLE_ACTION(Conditionals);
// Analysis.
ULVO_TABLE_ACTION(MakePivot);
ULVO_TABLE_ACTION(RefreshPivot);
ULVO_TABLE_ACTION(MakeChart);
// The window.
ULVO_TABLE_ACTION(FormatPanel);

}

#undef ULVO_TABLE_ACTION

namespace ulvo_table::actions {

// Announces every spreadsheet action and the office ones the window shares (zoom and find);
// before the application is made, which reads the announcements once.
void register_actions();

// An action that runs one engine command with fixed arguments on the shown document.
struct EngineAction {
    ivra::TypeId type;
    std::string_view name;
    std::string_view id;
    std::vector<std::string> arguments;
    // Its menu label.
    char const* label_key;
};
// All of them, in the order of their groups: cells, data, page, protection, formulas.
std::span<EngineAction const> engine_actions();
// The cells group's and the page group's: the ones the window listens for today.
std::span<EngineAction const> cells_engine_actions();
std::span<EngineAction const> page_engine_actions();
// The protection group's and the formulas group's, which their modules listen for, and the
// cells, data and page groups', which the window does.
std::span<EngineAction const> protection_engine_actions();
std::span<EngineAction const> formula_engine_actions();
std::span<EngineAction const> window_engine_actions();

// Where a listened-for command goes: the window's command path, or a test's record.
using CommandLane = std::function<void(std::string_view id, std::vector<std::string> arguments, ivra::Window& window, ivra::App& app)>;

// One bubble-phase listener per row on `root`, each handing its command to `lane`.
void listen_for_commands(ivra::elements::div::Div& root, std::span<EngineAction const> rows, CommandLane const& lane);

}
