/*
 * Checks the registry of spreadsheet actions and the table that turns some of them into engine
 * commands. The command tests open a window through Lane, whose root carries one listener per
 * command row; a dispatched action or a pressed key reaches that root, and the listener appends
 * the command to `sent`, which the test compares and clears before the next step. Set-up order
 * matters: actions are registered before the App exists, and the root takes the focus only after a
 * handle has been made and the window drawn again.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components/primitives/tests/component_fixture.h"
#include "framework/keymap/binding.h"
#include "table/actions/actions.h"

namespace ulvo_table::actions {
namespace {

using ivra::App;
using ivra::Window;

// The full list of names under "table::", 62 in all. The registry test compares it both ways, so
// an action added or removed must be changed here and in the count there.
std::set<std::string> const TABLE_NAMES {
    "table::InsertSheet",
    "table::RenameSheet",
    "table::DuplicateSheet",
    "table::MoveSheetLeft",
    "table::MoveSheetRight",
    "table::HideSheet",
    "table::ShowSheet",
    "table::DeleteSheet",
    "table::RowsAbove",
    "table::RowsBelow",
    "table::ColumnsBefore",
    "table::ColumnsAfter",
    "table::InsertDown",
    "table::InsertRight",
    "table::DeleteRows",
    "table::DeleteColumns",
    "table::DeleteUp",
    "table::DeleteLeft",
    "table::Split",
    "table::FitRows",
    "table::FitColumns",
    "table::HideRows",
    "table::ShowRows",
    "table::HideColumns",
    "table::ShowColumns",
    "table::Freeze",
    "table::Merge",
    "table::RowHeight",
    "table::ColumnWidth",
    "table::Recalculate",
    "table::RecalculateAll",
    "table::TraceError",
    "table::TracePrecedents",
    "table::TraceDependents",
    "table::RemoveArrows",
    "table::AutoCalculate",
    "table::DefineName",
    "table::ManageNames",
    "table::Sort",
    "table::StandardFilter",
    "table::RemoveDuplicates",
    "table::TextToColumns",
    "table::AutoFilter",
    "table::ClearFilter",
    "table::PasteValues",
    "table::PasteFormulas",
    "table::ProtectSheet",
    "table::LockCells",
    "table::UnlockCells",
    "table::PageSetup",
    "table::RowBreak",
    "table::ColumnBreak",
    "table::RemoveRowBreak",
    "table::RemoveColumnBreak",
    "table::Validate",
    "table::Unvalidate",
    "table::Conditional",
    "table::Conditionals",
    "table::MakePivot",
    "table::RefreshPivot",
    "table::MakeChart",
    "table::FormatPanel",
};
// Checked by membership and not by prefix, so further "office::" actions in the registry do not
// fail the test.
std::set<std::string> const OFFICE_NAMES { "office::ZoomIn", "office::ZoomOut", "office::ActualSize", "office::FindReplace" };

// Announced before the fixture's App is made, as the program does before its own.
struct Announced {
    // Registration sits in a constructor so that it can run as a base class: bases are built in
    // order, and this one comes ahead of the fixture that makes the App.
    Announced() { register_actions(); }
};

// One command as the listener received it. The defaulted equality lets whole records be compared,
// so an extra, missing, repeated or reordered command fails.
struct Sent {
    std::string id;
    std::vector<std::string> arguments;
    bool operator==(Sent const&) const = default;
};

// Made before the window, which draws its first frame while the fixture is made.
struct LaneState : Announced {
    std::vector<Sent> sent;
    // Empty during the first frame, since a handle can only be made from an App; tree() therefore
    // tests it before use.
    std::optional<ivra::FocusHandle> focus;
};

// A window whose focused root hands every engine-command action's command to a record.
struct Lane : LaneState, ulvo_ivra_component::testing::ComponentFixture {
    // The lambda may run while the fixture base is still being built. It is limited to the members
    // of LaneState, the earlier base, which are complete by then.
    Lane()
        : ComponentFixture([this](Window&, App&) { return tree(); })
    {
        // Three steps in this order: make the handle, focus it, then draw again so that the root
        // tracks it. Without the redraw the last drawn tree would still be the one built without a
        // handle.
        update([this](App& app) { focus = app.new_focus_handle(); });
        with_window([this](Window& window, App& app) { window.focus(*focus, app); });
        redraw();
    }

    ivra::elements::div::Div tree()
    {
        auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
        if (focus)
            root = std::move(root).track_focus(*focus);
        // The id is a view, so it is copied into the record; the arguments are owned and can be
        // moved.
        listen_for_commands(root, engine_actions(), [this](std::string_view id, std::vector<std::string> arguments, Window&, App&) {
            sent.push_back({ std::string(id), std::move(arguments) });
        });
        return root;
    }

    void dispatch(std::string_view name)
    {
        // Built from null JSON, which the registry test shows each listed action accepts.
        with_window([&](Window& window, App& app) { window.dispatch_action(app.actions().build(name, nlohmann::json()).value(), app); });
        redraw();
    }
};

TEST(TableActions, TheRegistryHoldsEachSpreadsheetActionAndTheSharedOfficeOnesBuiltFromAnyValueAndEqualOnlyToItself)
{
    Lane fx;
    auto names = fx.update([](App& app) { return app.actions().all_names(); });
    // A multiset keeps repeats, so the count of 62 also catches a name listed twice; the set
    // comparison after it would hide that.
    std::multiset<std::string> table_names;
    std::set<std::string> office_names;
    for (auto name : names) {
        if (name.starts_with("table::"))
            table_names.emplace(name);
        if (OFFICE_NAMES.contains(std::string(name)))
            office_names.emplace(name);
    }
    EXPECT_EQ(table_names.size(), 62U);
    EXPECT_EQ(std::set<std::string>(table_names.begin(), table_names.end()), TABLE_NAMES);
    EXPECT_EQ(office_names, OFFICE_NAMES);

    std::vector<std::unique_ptr<ivra::Action>> built;
    std::vector<std::string> every(TABLE_NAMES.begin(), TABLE_NAMES.end());
    every.insert(every.end(), OFFICE_NAMES.begin(), OFFICE_NAMES.end());
    for (auto const& name : every) {
        // Null, an empty object and a bare number must all build the same action: the input
        // carries nothing these actions need.
        for (auto const& input : { nlohmann::json(), nlohmann::json::object(), nlohmann::json(1) }) {
            auto action = fx.update([&](App& app) { return app.actions().build(name, input); });
            // An assertion that stops the test, because the next lines dereference the result.
            ASSERT_TRUE(action) << name << " from " << input.dump();
            EXPECT_EQ((*action)->name(), name);
            EXPECT_TRUE((*action)->boxed_clone()->equals(**action)) << name;
            // One instance per name is kept. Keeping all three would put equal actions at
            // different indexes and break the i == j check below.
            if (input.is_null())
                built.push_back(std::move(*action));
        }
    }
    // Every pair is compared in both directions, the diagonal included: 62 table and 4 office
    // actions make 66 by 66 comparisons.
    for (std::size_t i = 0; i < built.size(); ++i) {
        for (std::size_t j = 0; j < built.size(); ++j)
            EXPECT_EQ(built[i]->equals(*built[j]), i == j) << built[i]->name() << " against " << built[j]->name();
        // The way back from type to name must agree as well, so no two names may share one type.
        EXPECT_EQ(fx.update([&](App& app) { return app.actions().name_of(built[i]->type_id()); }), built[i]->name());
    }
}

TEST(TableActions, EachEngineCommandActionSendsItsOwnCommandAndArgumentsOnce)
{
    struct Case {
        char const* action;
        Sent sent;
    };
    // The expected command of each row, 30 in all. Related actions can share a command and differ
    // in the argument alone: InsertDown sends "V" and InsertRight ">" with cells.insert.
    std::vector<Case> const cases {
        { "table::RowsAbove", { "rows.insert_above", {} } },
        { "table::RowsBelow", { "rows.insert_below", {} } },
        { "table::ColumnsBefore", { "columns.insert_before", {} } },
        { "table::ColumnsAfter", { "columns.insert_after", {} } },
        { "table::InsertDown", { "cells.insert", { "V" } } },
        { "table::InsertRight", { "cells.insert", { ">" } } },
        { "table::DeleteRows", { "rows.delete", {} } },
        { "table::DeleteColumns", { "columns.delete", {} } },
        { "table::DeleteUp", { "cells.delete", { "U" } } },
        { "table::DeleteLeft", { "cells.delete", { "L" } } },
        { "table::Split", { "cells.split", {} } },
        { "table::FitRows", { "rows.optimal", { "0" } } },
        { "table::FitColumns", { "columns.optimal", { "0" } } },
        { "table::HideRows", { "rows.hide", {} } },
        { "table::ShowRows", { "rows.show", {} } },
        { "table::HideColumns", { "columns.hide", {} } },
        { "table::ShowColumns", { "columns.show", {} } },
        { "table::Freeze", { "view.freeze", {} } },
        { "table::AutoFilter", { "data.autofilter", {} } },
        { "table::ClearFilter", { "data.unfilter", {} } },
        { "table::RowBreak", { "break.row", {} } },
        { "table::ColumnBreak", { "break.column", {} } },
        { "table::LockCells", { "cells.lock", { "true" } } },
        { "table::UnlockCells", { "cells.lock", { "false" } } },
        { "table::Recalculate", { "calc.now", {} } },
        { "table::RecalculateAll", { "calc.all", {} } },
        { "table::TraceError", { "trace.error", {} } },
        { "table::TracePrecedents", { "trace.precedents", {} } },
        { "table::TraceDependents", { "trace.dependents", {} } },
        { "table::RemoveArrows", { "trace.clear", {} } },
    };
    // Cases are looked up by name, so a new row in the table would go unnoticed without this size
    // check.
    ASSERT_EQ(engine_actions().size(), cases.size());
    Lane fx;
    for (auto const& c : cases) {
        fx.sent.clear();
        fx.dispatch(c.action);
        // Comparing with a list of exactly one entry proves both the content and that the command
        // was sent once.
        EXPECT_EQ(fx.sent, std::vector<Sent> { c.sent }) << c.action;
    }
    // A handler action has no command row: it reaches none of them.
    fx.sent.clear();
    // Merge is registered, so it builds and dispatches, but the root listens for command rows
    // only.
    fx.dispatch("table::Merge");
    EXPECT_TRUE(fx.sent.empty());

    std::vector<std::string> cells;
    for (auto const& row : cells_engine_actions())
        cells.emplace_back(row.name);
    // Vectors are compared, so the order of the rows counts here, unlike in the name sets above.
    EXPECT_EQ(cells, (std::vector<std::string> { "table::RowsAbove", "table::RowsBelow", "table::ColumnsBefore", "table::ColumnsAfter", "table::InsertDown", "table::InsertRight", "table::DeleteRows", "table::DeleteColumns", "table::DeleteUp", "table::DeleteLeft", "table::Split", "table::FitRows", "table::FitColumns", "table::HideRows", "table::ShowRows", "table::HideColumns", "table::ShowColumns", "table::Freeze" }));
    std::vector<std::string> page;
    for (auto const& row : page_engine_actions())
        page.emplace_back(row.name);
    EXPECT_EQ(page, (std::vector<std::string> { "table::RowBreak", "table::ColumnBreak" }));
    // The window's listeners, the protection module's and the Formula menu's take every row between
    // them, each once.
    std::vector<std::string> formulas;
    for (auto const& row : formula_engine_actions())
        formulas.emplace_back(row.name);
    EXPECT_EQ(formulas, (std::vector<std::string> { "table::Recalculate", "table::RecalculateAll", "table::TraceError", "table::TracePrecedents", "table::TraceDependents", "table::RemoveArrows" }));
    std::vector<std::string> protection;
    for (auto const& row : protection_engine_actions())
        protection.emplace_back(row.name);
    EXPECT_EQ(protection, (std::vector<std::string> { "table::LockCells", "table::UnlockCells" }));
    // The sizes must add up: 30 rows less 2 for protection and 6 for formulas leave 22 for the
    // window.
    EXPECT_EQ(window_engine_actions().size() + protection_engine_actions().size() + formula_engine_actions().size(), engine_actions().size());
    // Pins the page rows to the end of the window's part of the table.
    EXPECT_EQ(window_engine_actions().back().name, "table::ColumnBreak");
}

// A key reaches the focused root through the key dispatch, the menu and the palette through the
// window's dispatch: each runs the row's handler once, in the bubble phase alone.
TEST(TableActions, AKeyAndADispatchEachRunTheRowOnce)
{
    Lane fx;
    fx.update([](App& app) {
        std::vector<ivra::KeyBinding> bindings;
        // Bindings hold action values of their own, so this route does not build the action by
        // name as dispatch() does.
        bindings.push_back(ivra::KeyBinding::make("ctrl-alt-u", table::UnlockCells {}));
        bindings.push_back(ivra::KeyBinding::make("ctrl-alt-a", table::AutoFilter {}));
        app.keymap()->write()->add_bindings(std::move(bindings));
    });
    fx.redraw();
    fx.press("ctrl-alt-u");
    fx.redraw();
    EXPECT_EQ(fx.sent, (std::vector<Sent> { { "cells.lock", { "false" } } }));
    fx.sent.clear();
    fx.press("ctrl-alt-a");
    fx.dispatch("table::AutoFilter");
    // The record is not cleared between the key and the dispatch, so two equal entries mean one
    // from each route.
    EXPECT_EQ(fx.sent, (std::vector<Sent> { { "data.autofilter", {} }, { "data.autofilter", {} } }));
}

}
}
