/*
 * Tests the cell commands at three points: the parser for a typed row or column size, the counter
 * of filled cells in tab-separated text, and the Cells menu. The first two are plain tables of
 * input and expected result and need no window. The menu test builds the menu through a fixture
 * with an English catalog, then switches the catalog to Chinese and builds it again to compare the
 * labels.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "table/actions/actions.h"
#include "table/actions/cells.h"
#include "table/actions/tests/menu_fixture.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::cells {
namespace {

TEST(ParseSize, ReadsCentimetresAsHundredthsOfAMillimetreWithinTheFieldsRange)
{
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> size;
    };
    // A centimetre is 1000 units, so 2.5 gives 2500, and 65.535 gives 65535, the most a uint16_t
    // holds. Rounding comes before the range check: 0.0004 is 0.4 units and rounds to a refused 0,
    // 0.0005 is 0.5 and rounds up to 1, while 65.5355 would round to 65536 and is refused. Comma
    // and point both serve as the decimal mark, so "1.000,5" has two and fails. Surrounding blanks
    // are dropped, the no-break and ideographic spaces included.
    Case const cases[] {
        { "2,5", 2500 },
        { "2.5", 2500 },
        { "  2,5\t", 2500 },
        { "\u00a02.5\u3000", 2500 },
        { "+2.5", 2500 },
        { "65.535", 65535 },
        { "65.5355", std::nullopt },
        { "0.0004", std::nullopt },
        { "0.0005", 1 },
        { "0.0015", 2 },
        { "1e1", 10000 },
        { "1", 1000 },
        { "-1", std::nullopt },
        { "0", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "wide", std::nullopt },
        { "2.5cm", std::nullopt },
        { "1.000,5", std::nullopt },
        { "++1", std::nullopt },
        { "+", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "1e400", std::nullopt },
        { "0x10", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_size(c.text), c.size) << "'" << c.text << "'";
}

TEST(CountFilledCells, CountsTheNonEmptyCellsOfEveryLine)
{
    struct Case {
        std::string_view text;
        std::size_t filled;
    };
    // Tabs part cells and line ends part rows; a final line end adds no cell. "a\tb\tc\nd\t\tf"
    // has six cells, one of them empty, hence 5.
    Case const cases[] {
        { "a\t\n\tb", 2 },
        { "a\t\n\tb\n", 2 },
        { "a\r\nb\r\n", 2 },
        { "only", 1 },
        { "only\n", 1 },
        { "\t\t\n\t\n", 0 },
        { "", 0 },
        { "\n\n", 0 },
        { "a\tb\tc\nd\t\tf", 5 },
        // A carriage return that ends no line is the cell's own.
        { "\r", 1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(count_filled_cells(c.text), c.filled) << "'" << c.text << "'";
}

using actions::testing::MenuFixture;

TEST(CellsMenu, HoldsTheStructureCommandsInSixGroupsEachRunningItsAction)
{
    MenuFixture fx;
    auto menu = fx.update([](ivra::App& app) { return build_cells_menu(app); });
    EXPECT_EQ(menu.name.to_string(), "Cells");
    // 21 actions and the 5 separators between six groups.
    ASSERT_EQ(menu.items.size(), 26U);
    std::vector<std::string> shown;
    std::size_t separators = 0;
    for (auto const& item : menu.items) {
        // Separators are handled first and skipped, since the checks below read the item's action.
        if (item.kind == ivra::MenuItem::Kind::Separator) {
            ++separators;
            shown.emplace_back("-");
            continue;
        }
        ASSERT_EQ(item.kind, ivra::MenuItem::Kind::Action);
        EXPECT_FALSE(item.checked);
        EXPECT_FALSE(item.system_role);
        // Label and action are joined into one string, so a label wired to the wrong command fails
        // even when both lists are complete.
        shown.push_back(item.name.to_string() + " = " + std::string(item.action->name()));
    }
    EXPECT_EQ(separators, 5U);
    EXPECT_EQ(shown, (std::vector<std::string> {
                         "Insert Rows Above = table::RowsAbove",
                         "Insert Rows Below = table::RowsBelow",
                         "Insert Columns Before = table::ColumnsBefore",
                         "Insert Columns After = table::ColumnsAfter",
                         "Insert Cells, Shift Down = table::InsertDown",
                         "Insert Cells, Shift Right = table::InsertRight",
                         "-",
                         "Delete Rows = table::DeleteRows",
                         "Delete Columns = table::DeleteColumns",
                         "Delete Cells, Shift Up = table::DeleteUp",
                         "Delete Cells, Shift Left = table::DeleteLeft",
                         "-",
                         "Merge Cells = table::Merge",
                         "Split Cells = table::Split",
                         "-",
                         "Row Height… = table::RowHeight",
                         "Column Width… = table::ColumnWidth",
                         "Fit Row Height = table::FitRows",
                         "Fit Column Width = table::FitColumns",
                         "-",
                         "Hide Rows = table::HideRows",
                         "Show Rows = table::ShowRows",
                         "Hide Columns = table::HideColumns",
                         "Show Columns = table::ShowColumns",
                         "-",
                         "Freeze or Unfreeze Panes = table::Freeze",
                     }));
    // In Chinese the menu is all the catalog's.
    fx.update([](ivra::App& app) { ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() }); });
    // The menu is built anew after the switch; the English one built earlier keeps its labels and
    // serves for comparison.
    auto chinese = fx.update([](ivra::App& app) { return build_cells_menu(app); });
    EXPECT_EQ(chinese.name.to_string(), "单元格");
    // Items are paired by index, which relies on both languages giving the same layout. A label
    // equal to the English one counts as untranslated.
    for (std::size_t n = 0; n < chinese.items.size(); ++n) {
        if (chinese.items[n].kind == ivra::MenuItem::Kind::Action) {
            EXPECT_NE(chinese.items[n].name.to_string(), menu.items[n].name.to_string()) << n;
        }
    }
}

}
}
