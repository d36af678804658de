/*
 * Builds the Formula menu in English and again in Chinese, and compares each as a list of text
 * rows. One comparison thus covers the order, the labels, the separators and the action behind
 * each entry.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/actions/tests/menu_fixture.h"
#include "table/formulas/menu.h"

namespace ulvo_table::formulas {
namespace {

using actions::testing::MenuFixture;

// A separator becomes "-" and an entry "label = action name". An entry without an action reads "=
// none", so it shows up in the failed comparison instead of crashing the test.
std::vector<std::string> rows_of(ivra::Menu const& menu)
{
    std::vector<std::string> shown;
    for (auto const& item : menu.items) {
        if (item.kind == ivra::MenuItem::Kind::Separator) {
            shown.emplace_back("-");
            continue;
        }
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in this
        // function. An item of another kind is reported by its label and still gets its row.
        EXPECT_EQ(item.kind, ivra::MenuItem::Kind::Action) << item.name.to_string();
        shown.push_back(item.name.to_string() + " = " + (item.action ? std::string(item.action->name()) : "none"));
    }
    return shown;
}

TEST(FormulaMenu, HoldsNineEntriesAndTwoSeparatorsEachNamingItsActionInBothLanguages)
{
    MenuFixture fx;
    auto menu = fx.update([](ivra::App& app) { return formula_menu(app); });
    EXPECT_EQ(menu.name.to_string(), "Formula");
    EXPECT_EQ(rows_of(menu), (std::vector<std::string> {
                                 "Automatic Calculation = table::AutoCalculate",
                                 "Recalculate = table::Recalculate",
                                 "Recalculate All = table::RecalculateAll",
                                 "-",
                                 "Define Name… = table::DefineName",
                                 "Names… = table::ManageNames",
                                 "-",
                                 "Trace Error = table::TraceError",
                                 "Trace Precedents = table::TracePrecedents",
                                 "Trace Dependents = table::TraceDependents",
                                 "Remove Arrows = table::RemoveArrows",
                             }));

    // Labels are resolved while formula_menu runs, so after the switch of language the menu has to
    // be built again; the one built before keeps its English labels.
    fx.update([](ivra::App& app) { ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() }); });
    auto chinese = fx.update([](ivra::App& app) { return formula_menu(app); });
    EXPECT_EQ(chinese.name.to_string(), "公式");
    // The part after " = " is the same as in English, because the action's name does not depend on
    // the language.
    EXPECT_EQ(rows_of(chinese), (std::vector<std::string> {
                                    "自动计算 = table::AutoCalculate",
                                    "重新计算 = table::Recalculate",
                                    "全部重新计算 = table::RecalculateAll",
                                    "-",
                                    "定义名称… = table::DefineName",
                                    "名称… = table::ManageNames",
                                    "-",
                                    "追踪错误 = table::TraceError",
                                    "追踪引用单元格 = table::TracePrecedents",
                                    "追踪从属单元格 = table::TraceDependents",
                                    "移除箭头 = table::RemoveArrows",
                                }));
}

}
}
