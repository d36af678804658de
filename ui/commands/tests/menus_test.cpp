/*
 * Checks the menus that app_menus builds by turning them into lines of text and comparing those
 * with the expected lines. One table of cases varies the installed members, the updates, the
 * document, the file commands and the language, and one loop runs them with UlvoTable as the
 * running member throughout. The installed members come from the case, so the result does not
 * depend on the machine.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/element/empty_view.h"
#include "framework/element/view.h"
#include "ui/commands/actions.h"
#include "ui/commands/menus.h"
#include "ui/shell/tests/shell_catalog.h"
#include "ui/updates/updates.h"

namespace ulvo_ui::commands {
namespace {

using ulvo_platform::AppKind;

// A menu as text: "label = action" rows, "---" for separators, "> title" for submenus followed by
// their rows indented, and "(off)" after a disabled entry.
void describe(ivra::Menu const& menu, std::vector<std::string>& out, std::string const& indent = "")
{
    for (auto const& item : menu.items) {
        switch (item.kind) {
        case ivra::MenuItem::Kind::Separator:
            out.push_back(indent + "---");
            break;
        case ivra::MenuItem::Kind::Submenu:
            out.push_back(indent + "> " + item.submenu->name.to_string());
            // Two more spaces for each level, so a submenu's row cannot be taken for a row of the
            // menu that holds it.
            describe(*item.submenu, out, indent + "  ");
            break;
        case ivra::MenuItem::Kind::SystemMenu:
            out.push_back(indent + "system " + item.name.to_string());
            break;
        case ivra::MenuItem::Kind::Action:
            // Flags that no case expects are written out too, so an entry that is checked or has a
            // system role by mistake makes the comparison fail.
            out.push_back(indent + item.name.to_string() + " = " + std::string(item.action->name()) + (item.disabled ? " (off)" : "") + (item.checked ? " (checked)" : "")
                + (item.system_role ? " (role)" : ""));
            break;
        }
    }
}

// The table without Rename, in the table's order: a window may pass its own choice of commands,
// and app_menus lists just those.
std::vector<Command> six()
{
    std::vector<Command> list;
    for (auto const& command : COMMANDS)
        if (command.id != "file.rename")
            list.push_back(command);
    return list;
}

TEST(AppMenus, ListTheOtherInstalledMembersSettingsUpdatesAndQuitThenFileThenTheWindowsOwn)
{
    struct Case {
        char const* what;
        std::set<AppKind> installed;
        bool updates;
        bool document;
        std::vector<Command> commands;
        char const* locale;
        std::vector<std::string> app_menu;
        std::vector<std::string> file_menu;
    };
    std::vector<std::string> const six_on = { "New = office::New", "Open… = office::Open", "Save = office::Save", "Save As… = office::SaveAs",
        "Export… = office::Export", "Print… = office::Print" };
    // With eight members installed, seven are listed, since the running one is left out; with
    // none, the menu starts at the settings. Without a document, New and Open stay enabled and the
    // other four of the six are off.
    std::vector<Case> cases = {
        { "no other member, no updates", {}, false, true, six(), "en-US", { "Settings… = office::OpenSettings", "---", "Quit UlvoTable = office::Quit" }, six_on },
        { "every member installed, updates set up",
            { AppKind::UlvoDoc, AppKind::UlvoTable, AppKind::UlvoShow, AppKind::UlvoPdf, AppKind::UlvoMail, AppKind::UlvoTree, AppKind::UlvoMark, AppKind::UlvoAgent },
            true, true, six(), "en-US",
            { "> Open Ulvo App", "  UlvoDoc = apps::OpenUlvoDoc", "  UlvoShow = apps::OpenUlvoShow", "  UlvoPDF = apps::OpenUlvoPdf", "  UlvoMail = apps::OpenUlvoMail",
                "  UlvoTree = apps::OpenUlvoTree", "  UlvoMark = apps::OpenUlvoMark", "  UlvoAgent = apps::OpenUlvoAgent", "---", "Settings… = office::OpenSettings",
                "Check for Updates… = office::CheckForUpdates", "---", "Quit UlvoTable = office::Quit" },
            six_on },
        { "two members, no document", { AppKind::UlvoMail, AppKind::UlvoDoc }, false, false, six(), "en-US",
            { "> Open Ulvo App", "  UlvoDoc = apps::OpenUlvoDoc", "  UlvoMail = apps::OpenUlvoMail", "---", "Settings… = office::OpenSettings", "---",
                "Quit UlvoTable = office::Quit" },
            { "New = office::New", "Open… = office::Open", "Save = office::Save (off)", "Save As… = office::SaveAs (off)", "Export… = office::Export (off)",
                "Print… = office::Print (off)" } },
        { "no file commands, in Chinese", {}, false, true, {}, "zh-CN", { "设置… = office::OpenSettings", "---", "退出 UlvoTable = office::Quit" }, {} },
    };
    for (auto const& c : cases) {
        // A new app for each case: the updates global set by one case would otherwise add its
        // entry to the menus of the next.
        ivra::testing::AppFixture fixture;
        fixture.update([&](ivra::App& app) {
            shell::testing::use_catalog(app, c.locale);
            // app_menus asks just whether the global exists, so an updates object with nothing set
            // is enough.
            if (c.updates)
                app.set_global(updates::GlobalUpdates { app.new_entity<updates::Updates>([](auto&) { return updates::Updates {}; }) });
            ivra::Menu sheet { "Sheet", {} };
            auto menus = app_menus(AppKind::UlvoTable, c.commands, c.document, { sheet, ivra::Menu { "Data", {} } }, app,
                [&](AppKind kind) { return c.installed.contains(kind); });
            // The app menu, the File menu and the two given here make 4, even when there are no
            // file commands. The test must stop on another count, because the lines below index
            // the list.
            ASSERT_EQ(menus.size(), 4u) << c.what;
            EXPECT_EQ(menus[0].name, "UlvoTable") << c.what;
            std::vector<std::string> app_menu;
            describe(menus[0], app_menu);
            EXPECT_EQ(app_menu, c.app_menu) << c.what;
            // One side is a std::string so that the text is compared and not the pointers.
            EXPECT_EQ(menus[1].name.to_string(), std::string(c.locale == std::string("zh-CN") ? "文件" : "File")) << c.what;
            std::vector<std::string> file_menu;
            describe(menus[1], file_menu);
            EXPECT_EQ(file_menu, c.file_menu) << c.what;
            EXPECT_EQ(menus[2].name, "Sheet") << c.what;
            EXPECT_EQ(menus[3].name, "Data") << c.what;
        });
    }
}

}
}
