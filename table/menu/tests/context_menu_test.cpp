/*
 * Checks the state lists and the built menus without an engine: the states are filled in by hand,
 * and the menus are compared as one line of text each. The first test covers which commands are
 * asked for, the second how refused states, languages and picks show in the model. The second
 * needs an app for the catalog and a real window, since a row's handler takes both.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "table/i18n/tables.h"
#include "table/menu/context_menu.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::menu {
namespace {

using ulvo_ivra_component::menus::model::MenuItem;
using ulvo_lok::client::CommandStates;

TEST(ContextMenus, AskForEachStateCommandOnceInSortedOrder)
{
    using Names = std::vector<std::string>;
    // Fifteen names for seventeen commands, as .uno:InsertCell and .uno:DeleteCell each serve two.
    EXPECT_EQ(menu_commands(MenuKind::Cells),
        (Names { ".uno:ClearContents", ".uno:Copy", ".uno:Cut", ".uno:DeleteCell", ".uno:DeleteColumns", ".uno:DeleteRows", ".uno:FormatCellDialog",
            ".uno:InsertCell", ".uno:InsertColumnsAfter", ".uno:InsertColumnsBefore", ".uno:InsertRowsAfter", ".uno:InsertRowsBefore", ".uno:MergeCells",
            ".uno:Paste", ".uno:SplitCell" }));
    EXPECT_EQ(menu_commands(MenuKind::Text), (Names { ".uno:Copy", ".uno:Cut", ".uno:Paste" }));
    EXPECT_EQ(menu_commands(MenuKind::Image),
        (Names { ".uno:BringToFront", ".uno:Copy", ".uno:Cut", ".uno:ObjectBackOne", ".uno:ObjectForwardOne", ".uno:Paste", ".uno:SendToBack" }));
    // A menu the engine's requests do not open, so its column width and hide and show states are
    // missing from the combined list below.
    EXPECT_EQ(menu_commands(MenuKind::Columns),
        (Names { ".uno:ClearContents", ".uno:ColumnWidth", ".uno:Copy", ".uno:Cut", ".uno:DeleteColumns", ".uno:HideColumn", ".uno:InsertColumnsBefore",
            ".uno:Paste", ".uno:ShowColumn" }));
    // What the worker reads with the engine's request holds every state its three menus show.
    auto with_requests = engine_menus_commands();
    // The order is checked first because includes gives a meaningful answer only for two sorted
    // ranges.
    EXPECT_TRUE(std::ranges::is_sorted(with_requests));
    EXPECT_EQ(std::ranges::adjacent_find(with_requests), with_requests.end());
    for (auto kind : { MenuKind::Cells, MenuKind::Image, MenuKind::Text })
        EXPECT_TRUE(std::ranges::includes(with_requests, menu_commands(kind))) << int(kind);
    // The text menu adds nothing, and the image menu's three clipboard commands are already among
    // the fifteen.
    EXPECT_EQ(with_requests.size(), 19u) << "the cells menu's fifteen and the image menu's four";
}

// A view with nothing in it, there so that a window can be opened.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// The shown menu as text: "-" a rule, "x" before a disabled row, "[...]" a submenu's rows, "|" the steps.
std::string shape(ulvo_ivra_component::menus::model::Items const& items)
{
    // Submenus are written by calling shape again on their children. A stepped item puts a bar
    // before, between and after its steps, so a refused Paste reads "|Cut|Copy|xPaste|".
    std::string out;
    for (auto const& item : items) {
        if (!out.empty())
            out += "; ";
        if (item.kind == MenuItem::Kind::Separator) {
            out += "-";
            continue;
        }
        if (item.kind == MenuItem::Kind::Stepped) {
            out += "|";
            for (auto const& step : item.steps)
                out += (step.row.disabled ? "x" : "") + step.row.label.to_string() + "|";
            continue;
        }
        out += (item.row.disabled ? "x" : "") + item.row.label.to_string();
        if (item.is_submenu())
            out += " [" + shape(*item.row.kind.children) + "]";
    }
    return out;
}

TEST(ContextMenus, ShowASubmenuWhoseCommandsTheEngineRefusesAllDisabledAndRunThePickedCommand)
{
    ivra::testing::AppFixture fixture;
    // Declared outside the update because the handlers push into it by reference and the last
    // checks read it afterwards.
    std::vector<MenuCommand> picked;
    fixture.update([&](ivra::App& app) {
        // Labels are looked up while a model is built, so the catalog has to exist before
        // menu_model is called.
        ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
        CommandStates states;
        // Starts with every state of the cells menu granted, so each "x" in the expected text
        // comes from a line below.
        for (auto command : menu_commands(MenuKind::Cells))
            states.enabled[command] = true;
        // These five names refuse all six rows of the insert submenu, since .uno:InsertCell stands
        // for two of them. That is what disables the submenu itself.
        states.enabled[".uno:InsertRowsBefore"] = states.enabled[".uno:InsertRowsAfter"] = states.enabled[".uno:InsertColumnsBefore"] = false;
        states.enabled[".uno:InsertColumnsAfter"] = states.enabled[".uno:InsertCell"] = false;
        // Refusing DeleteRows alone leaves the delete submenu enabled, with one disabled row.
        states.enabled[".uno:Paste"] = states.enabled[".uno:DeleteRows"] = false;
        // Missing from the reply counts as refused.
        states.enabled.erase(".uno:SplitCell");
        auto model = menu_model(
            MenuKind::Cells, states, [&](MenuCommand command, ivra::Window&, ivra::App&) { picked.push_back(command); }, app);
        EXPECT_EQ(shape(model.items),
            "|Cut|Copy|xPaste|; -; xInsert [xInsert Rows Above; xInsert Rows Below; xInsert Columns Before; xInsert Columns After; xInsert Cells, Shift Down; "
            "xInsert Cells, Shift Right]; Delete [xDelete Rows; Delete Columns; Delete Cells, Shift Up; Delete Cells, Shift Left]; Clear Contents; -; Merge "
            "Cells; xSplit Cells; -; Format Cells");
        // With no states at all every row is disabled, but the separators stay. The empty pick
        // function does no harm as no row of this menu is activated.
        EXPECT_EQ(shape(menu_model(MenuKind::Rows, {}, {}, app).items),
            "|xCut|xCopy|xPaste|; -; xInsert Rows Above; xDelete Rows; xClear Contents; -; xRow Height…; xHide Rows; xShow Rows");
        // The same states serve the image menu in the second language. They were filled from the
        // cells menu and so hold none of the four ordering commands, which therefore show as
        // refused.
        ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() });
        EXPECT_EQ(shape(menu_model(MenuKind::Image, states, {}, app).items), "|剪切|复制|x粘贴|; -; x置于顶层 [x置于顶层; x上移一层]; x置于底层 [x置于底层; x下移一层]");

        auto opened = app.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
        ASSERT_TRUE(opened);
        // Item 0 is the clipboard row, whose step 1 is Copy. Item 3 is the delete submenu, whose
        // child 2 is DeleteUp, and item 6 is Merge. Calling the handlers directly needs no shown
        // menu.
        app.update_window(opened->id(), [&](ivra::Window& window, ivra::App& in) {
            (*model.items[0].steps[1].row.on_activate)(window, in);
            (*model.items[3].row.kind.children->at(2).row.on_activate)(window, in);
            (*model.items[6].row.on_activate)(window, in);
        });
    });
    // The order of the picks proves that each row carries its own command.
    EXPECT_EQ(picked, (std::vector<MenuCommand> { MenuCommand::Copy, MenuCommand::DeleteUp, MenuCommand::Merge }));
    // The last row of the table and one from its middle: a row added or dropped between them would
    // shift the name found.
    EXPECT_EQ(command_row(MenuCommand::Backward).name, "Backward");
    EXPECT_EQ(command_row(MenuCommand::RowsAbove).name, "RowsAbove");
}

}
}
