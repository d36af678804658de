/*
 * Checks the Insert menu in two settings. Built on its own under a menu fixture, its labels and
 * actions are compared in English and again once the Chinese catalog is built. In a whole window,
 * its place is looked up by name among the installed menus. Rows are flattened to text so that one
 * comparison covers order, label and action together.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/actions/tests/menu_fixture.h"
#include "table/analysis/window.h"
#include "table/i18n/tables.h"
#include "table/tests/stand_in_window.h"
#include "ui/commands/menus.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::analysis {
namespace {

using ivra::App;

std::vector<std::string> rows_of(ivra::Menu const& menu)
{
    std::vector<std::string> rows;
    // A separator becomes "-" before `action` is touched; other items are dereferenced, so they
    // must carry an action.
    for (auto const& item : menu.items)
        rows.push_back(item.kind == ivra::MenuItem::Kind::Separator ? std::string("-") : item.name.to_string() + " = " + std::string(item.action->name()));
    return rows;
}

TEST(InsertMenu, HoldsPivotTableRefreshAndChartInEachLanguageOfTheCatalog)
{
    actions::testing::MenuFixture fx;
    auto menu = fx.update([](App& app) { return insert_menu(app); });
    EXPECT_EQ(menu.name.to_string(), "Insert");
    EXPECT_EQ(rows_of(menu), (std::vector<std::string> { "Pivot Table… = table::MakePivot", "Refresh Pivot Table = table::RefreshPivot", "Chart… = table::MakeChart" }));
    fx.update([](App& app) { ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() }); });
    // The menu is built afresh after the catalog changes: the labels differ, while the action
    // names must not.
    auto chinese = fx.update([](App& app) { return insert_menu(app); });
    EXPECT_EQ(chinese.name.to_string(), "插入");
    EXPECT_EQ(rows_of(chinese), (std::vector<std::string> { "数据透视表… = table::MakePivot", "刷新数据透视表 = table::RefreshPivot", "图表… = table::MakeChart" }));
}

TEST(InsertMenu, StandsInTheWindowsMenuBarRightAfterCells)
{
    testing::StandInWindow fx;
    auto names = fx.update([](App& app) {
        std::vector<std::string> shown;
        for (auto const& menu : *ulvo_ui::commands::installed_menus(app))
            shown.push_back(menu.name.to_string());
        return shown;
    });
    auto cells = std::ranges::find(names, "Cells");
    // Stops here when Cells is missing, since stepping past the end iterator below would be
    // undefined.
    ASSERT_NE(cells, names.end()) << fmt::format("{}", fmt::join(names, "|"));
    ASSERT_NE(cells + 1, names.end());
    EXPECT_EQ(*(cells + 1), "Insert") << fmt::format("{}", fmt::join(names, "|"));
    // A second Insert elsewhere in the bar would pass the neighbour check, so the count is checked
    // too.
    EXPECT_EQ(std::ranges::count(names, "Insert"), 1);
}

}
}
