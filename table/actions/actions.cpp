/*
 * Keeps the table of spreadsheet actions that run one engine command with fixed arguments, and
 * announces the spreadsheet actions to the framework. The table is built once and its groups lie
 * one after another, so the public functions only cut spans out of it by the group sizes.
 * listen_for_commands() turns such a span into listeners on a root element, which pass the command
 * and its arguments to a lane given by the caller. Actions without a row, such as Merge, are
 * announced here too but need a listener of their own.
 */
#include "table/actions/actions.h"

#include "framework/app/app.h"
#include "office/zoom/menu.h"

namespace ulvo_table::actions {

namespace {

// Type and name both come from A, so a row cannot pair one action's type with another's name. The
// id and label_key texts are not copied and must live as long as the table, as literals do.
template<typename A>
EngineAction row(std::string_view id, std::vector<std::string> arguments, char const* label_key)
{
    return EngineAction { ivra::type_id<A>(), A::NAME, id, std::move(arguments), label_key };
}

// The groups' spans of the table, in its order.
constexpr std::size_t CELLS = 18;
// Each size must match the number of rows pushed for its group in table(); a row added without
// raising its size puts the spans of the groups after it off by one. With 18, 2, 2, 2 and 6 the
// table has 30 rows.
constexpr std::size_t DATA = 2;
constexpr std::size_t PAGE = 2;
constexpr std::size_t PROTECTION = 2;
constexpr std::size_t FORMULAS = 6;

std::vector<EngineAction> const& table()
{
    // Built on the first call and not changed later, so the spans handed out stay valid.
    static std::vector<EngineAction> const rows = [] {
        std::vector<EngineAction> made;
        made.push_back(row<table::RowsAbove>("rows.insert_above", {}, "table.cells.rows_above"));
        made.push_back(row<table::RowsBelow>("rows.insert_below", {}, "table.cells.rows_below"));
        made.push_back(row<table::ColumnsBefore>("columns.insert_before", {}, "table.cells.columns_before"));
        made.push_back(row<table::ColumnsAfter>("columns.insert_after", {}, "table.cells.columns_after"));
        // Two actions may share a command id and differ only in the argument, so a row is told
        // apart by its type, not by its id.
        made.push_back(row<table::InsertDown>("cells.insert", { "V" }, "table.cells.insert_down"));
        made.push_back(row<table::InsertRight>("cells.insert", { ">" }, "table.cells.insert_right"));
        made.push_back(row<table::DeleteRows>("rows.delete", {}, "table.cells.delete_rows"));
        made.push_back(row<table::DeleteColumns>("columns.delete", {}, "table.cells.delete_columns"));
        made.push_back(row<table::DeleteUp>("cells.delete", { "U" }, "table.cells.delete_up"));
        made.push_back(row<table::DeleteLeft>("cells.delete", { "L" }, "table.cells.delete_left"));
        made.push_back(row<table::Split>("cells.split", {}, "table.cells.split"));
        made.push_back(row<table::FitRows>("rows.optimal", { "0" }, "table.cells.fit_rows"));
        made.push_back(row<table::FitColumns>("columns.optimal", { "0" }, "table.cells.fit_columns"));
        made.push_back(row<table::HideRows>("rows.hide", {}, "table.cells.hide_rows"));
        made.push_back(row<table::ShowRows>("rows.show", {}, "table.cells.show_rows"));
        made.push_back(row<table::HideColumns>("columns.hide", {}, "table.cells.hide_columns"));
        made.push_back(row<table::ShowColumns>("columns.show", {}, "table.cells.show_columns"));
        made.push_back(row<table::Freeze>("view.freeze", {}, "table.cells.freeze"));
        // The data group starts here, at index 18.
        made.push_back(row<table::AutoFilter>("data.autofilter", {}, "table.data.autofilter"));
        made.push_back(row<table::ClearFilter>("data.unfilter", {}, "table.data.unfilter"));
        // The page group, from index 20.
        made.push_back(row<table::RowBreak>("break.row", {}, "table.page.row_break"));
        made.push_back(row<table::ColumnBreak>("break.column", {}, "table.page.column_break"));
        // The protection group, from index 22: one command, with "true" to lock and "false" to
        // unlock.
        made.push_back(row<table::LockCells>("cells.lock", { "true" }, "table.protect.lock"));
        made.push_back(row<table::UnlockCells>("cells.lock", { "false" }, "table.protect.unlock"));
        // The formulas group, from index 24 to the last row at 29.
        made.push_back(row<table::Recalculate>("calc.now", {}, "table.calc.now"));
        made.push_back(row<table::RecalculateAll>("calc.all", {}, "table.calc.all"));
        made.push_back(row<table::TraceError>("trace.error", {}, "table.trace.error"));
        made.push_back(row<table::TracePrecedents>("trace.precedents", {}, "table.trace.precedents"));
        made.push_back(row<table::TraceDependents>("trace.dependents", {}, "table.trace.dependents"));
        made.push_back(row<table::RemoveArrows>("trace.clear", {}, "table.trace.clear"));
        return made;
    }();
    return rows;
}

}

// Also covers actions without a table row, such as InsertSheet or Sort. The order has no tie to
// the table's groups, but a new action needs its own line here, as nothing is derived from the
// table.
void register_actions()
{
    using namespace table;
    ivra::register_action<InsertSheet>();
    ivra::register_action<RenameSheet>();
    ivra::register_action<DuplicateSheet>();
    ivra::register_action<MoveSheetLeft>();
    ivra::register_action<MoveSheetRight>();
    ivra::register_action<HideSheet>();
    ivra::register_action<ShowSheet>();
    ivra::register_action<DeleteSheet>();
    ivra::register_action<RowsAbove>();
    ivra::register_action<RowsBelow>();
    ivra::register_action<ColumnsBefore>();
    ivra::register_action<ColumnsAfter>();
    ivra::register_action<InsertDown>();
    ivra::register_action<InsertRight>();
    ivra::register_action<DeleteRows>();
    ivra::register_action<DeleteColumns>();
    ivra::register_action<DeleteUp>();
    ivra::register_action<DeleteLeft>();
    ivra::register_action<Split>();
    ivra::register_action<FitRows>();
    ivra::register_action<FitColumns>();
    ivra::register_action<HideRows>();
    ivra::register_action<ShowRows>();
    ivra::register_action<HideColumns>();
    ivra::register_action<ShowColumns>();
    ivra::register_action<Freeze>();
    ivra::register_action<Merge>();
    ivra::register_action<RowHeight>();
    ivra::register_action<ColumnWidth>();
    ivra::register_action<Recalculate>();
    ivra::register_action<RecalculateAll>();
    ivra::register_action<TraceError>();
    ivra::register_action<TracePrecedents>();
    ivra::register_action<TraceDependents>();
    ivra::register_action<RemoveArrows>();
    ivra::register_action<AutoCalculate>();
    ivra::register_action<DefineName>();
    ivra::register_action<ManageNames>();
    ivra::register_action<Sort>();
    ivra::register_action<StandardFilter>();
    ivra::register_action<RemoveDuplicates>();
    ivra::register_action<TextToColumns>();
    ivra::register_action<AutoFilter>();
    ivra::register_action<ClearFilter>();
    ivra::register_action<PasteValues>();
    ivra::register_action<PasteFormulas>();
    ivra::register_action<ProtectSheet>();
    ivra::register_action<LockCells>();
    ivra::register_action<UnlockCells>();
    ivra::register_action<PageSetup>();
    ivra::register_action<RowBreak>();
    ivra::register_action<ColumnBreak>();
    ivra::register_action<RemoveRowBreak>();
    ivra::register_action<RemoveColumnBreak>();
    ivra::register_action<Validate>();
    ivra::register_action<Unvalidate>();
    ivra::register_action<Conditional>();
    ivra::register_action<Conditionals>();
    ivra::register_action<MakePivot>();
    ivra::register_action<RefreshPivot>();
    ivra::register_action<MakeChart>();
    ivra::register_action<FormatPanel>();
    ulvo_office::zoom::register_actions();
}

std::span<EngineAction const> engine_actions()
{
    return table();
}

std::span<EngineAction const> cells_engine_actions()
{
    return engine_actions().first(CELLS);
}

// Skips the 18 + 2 rows of the cells and data groups and takes RowBreak and ColumnBreak.
std::span<EngineAction const> page_engine_actions()
{
    return engine_actions().subspan(CELLS + DATA, PAGE);
}

// The first 22 rows. They contain the cells and page spans, so listening on one root for this span
// and for those would give a command two listeners.
std::span<EngineAction const> window_engine_actions()
{
    return engine_actions().first(CELLS + DATA + PAGE);
}

std::span<EngineAction const> protection_engine_actions()
{
    return engine_actions().subspan(CELLS + DATA + PAGE, PROTECTION);
}

// The offset is the sum of the four groups before, 18 + 2 + 2 + 2 = 24, and 6 more rows reach the
// table's end at 30. A sum beyond the table would be undefined behaviour in subspan().
std::span<EngineAction const> formula_engine_actions()
{
    return engine_actions().subspan(CELLS + DATA + PAGE + PROTECTION, FORMULAS);
}

// Adds to the listeners already on the root without looking for duplicates, so a span should be
// given once per root.
void listen_for_commands(ivra::elements::div::Div& root, std::span<EngineAction const> rows, CommandLane const& lane)
{
    auto& listeners = root.interactivity().reactions().action_listeners;
    for (auto const& command : rows) {
        // Each listener keeps its own copy of the lane and the arguments, so neither the rows nor
        // the caller's lane must outlive this call. The id stays a view, so its text must.
        listeners.emplace_back(command.type,
            std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                [lane, id = command.id, arguments = command.arguments](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                    // The phase is passed in by the dispatcher; acting in this one alone keeps a
                    // command from running again in another.
                    if (phase == ivra::DispatchPhase::Bubble)
                        lane(id, arguments, window, app);
                }));
    }
}

}
