/*
 * Compares what each of five menu kinds lists, and which command states it asks for, with fixed
 * tables. A menu's entries are first flattened to strings, so one vector comparison covers the
 * order, the separators and the contents of submenus. The state list comes from menu_commands and
 * is checked for sort order, duplicates and the clipboard commands, and for Rows also name by
 * name.
 */
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "table/menu/context_menu.h"

namespace ulvo_table::menu {
namespace {

// A kind's entries as text: "-" a separator, "[label: a b]" a submenu, else the command's name.
std::vector<std::string> shown(MenuKind kind)
{
    std::vector<std::string> out;
    for (auto const& entry : menu_entries(kind)) {
        if (std::holds_alternative<Separator>(entry)) {
            out.emplace_back("-");
        } else if (auto const* submenu = std::get_if<Submenu>(&entry)) {
            std::string text = std::string("[") + submenu->label_key + ":";
            for (auto command : submenu->commands)
                text += " " + std::string(command_row(command).name);
            out.push_back(text + "]");
        } else {
            // std::get throws on any other alternative, so this branch relies on separators and
            // submenus having been taken above.
            out.emplace_back(command_row(std::get<MenuCommand>(entry)).name);
        }
    }
    return out;
}

TEST(MenuKinds, EachKindListsItsEntriesAndAsksForTheirStatesWithTheClipboardsSortedAndOnce)
{
    using Names = std::vector<std::string>;
    struct Case {
        MenuKind kind;
        Names entries;
    };
    std::vector<Case> const cases {
        { MenuKind::Cells,
            { "-", "[table.menu.insert: RowsAbove RowsBelow ColumnsBefore ColumnsAfter InsertDown InsertRight]",
                "[table.menu.delete: DeleteRows DeleteColumns DeleteUp DeleteLeft]", "Clear", "-", "Merge", "Split", "-", "Format" } },
        { MenuKind::Image, { "-", "[office.menu.front: Front Forward]", "[office.menu.back: Back Backward]" } },
        { MenuKind::Text, {} },
        { MenuKind::Rows, { "-", "RowsAbove", "DeleteRows", "Clear", "-", "RowHeight", "HideRows", "ShowRows" } },
        { MenuKind::Columns, { "-", "ColumnsBefore", "DeleteColumns", "Clear", "-", "ColumnWidth", "HideColumns", "ShowColumns" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(shown(c.kind), c.entries) << int(c.kind);
        auto commands = menu_commands(c.kind);
        EXPECT_TRUE(std::ranges::is_sorted(commands)) << int(c.kind);
        // adjacent_find compares neighbours only, so it proves the list free of duplicates just
        // because the check above found it sorted.
        EXPECT_EQ(std::ranges::adjacent_find(commands), commands.end()) << int(c.kind);
        // No expected entry list above names a clipboard command, yet each kind must ask for these
        // three once, even Text, whose list is empty.
        for (auto clipboard : { ".uno:Cut", ".uno:Copy", ".uno:Paste" })
            EXPECT_EQ(std::ranges::count(commands, clipboard), 1) << int(c.kind) << " " << clipboard;
    }
    EXPECT_EQ(menu_commands(MenuKind::Rows),
        (Names { ".uno:ClearContents", ".uno:Copy", ".uno:Cut", ".uno:DeleteRows", ".uno:HideRow", ".uno:InsertRowsBefore", ".uno:Paste", ".uno:RowHeight",
            ".uno:ShowRow" }));
}

}
}
