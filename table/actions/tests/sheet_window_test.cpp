/*
 * Tests the wording and menus around sheets: how a reference yields its sheet's name, what the
 * delete question says in English and Chinese, and which actions the two sheet menus dispatch. The
 * tests that need texts share a fixture that registers the actions and opens a component fixture.
 * They must call its language method before reading a label, because that call builds the catalog
 * the labels come from.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "table/actions/actions.h"
#include "table/actions/sheet_window.h"
#include "table/i18n/tables.h"
#include "table/slot/slot.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::sheets {
namespace {

// Registration sits in a base of its own so that it can run before the component fixture is
// constructed.
struct Announced {
    Announced() { actions::register_actions(); }
};

// Bases are constructed in the order listed here, so Announced has registered the actions by the
// time ComponentFixture starts. Swapping the two would reverse that.
struct Catalog : Announced, ulvo_ivra_component::testing::ComponentFixture {
    Catalog()
        : ComponentFixture([](ivra::Window&, ivra::App&) { return ivra::elements::div::div(); })
    {
    }
    // Builds the catalog anew from both tables for the given code, so one fixture can go through
    // several languages in turn.
    void language(char const* code)
    {
        update([&](ivra::App& app) { ulvo_ui::i18n::build_catalog(code, app, { i18n::en_us(), i18n::zh_cn() }); });
    }
};

TEST(SheetWindow, TheSheetAReferenceLiesOnIsItsNameUnquoted)
{
    struct Case {
        char const* reference;
        char const* sheet;
    };
    std::vector<Case> const cases {
        { "$Sheet2.B4", "Sheet2" },
        { "$Summary.$B$1", "Summary" },
        { "Sheet2.A1", "Sheet2" },
        { "$'Q1 2026'.A1", "Q1 2026" },
        // A doubled apostrophe is one of the name's own, and a dot inside quotes is no end.
        { "$'Bob''s v1.2'.$C$3", "Bob's v1.2" },
        { "$Data", "Data" },
        { "", "" },
        { "$'open", "open" },
    };
    // The last cases fix the edges: no dot gives the whole name, empty input gives an empty name,
    // and a quote that is never closed gives everything after it.
    for (auto const& c : cases)
        EXPECT_EQ(sheet_of(c.reference), c.sheet) << c.reference;
}

TEST(SheetWindow, TheDeleteQuestionTellsWhatRefersToTheSheetInEitherLanguage)
{
    Catalog fx;
    struct Case {
        slot::DeleteSheet asked;
        char const* en;
        char const* zh;
    };
    // Tab, index and sheet name stay the same in all cases; only the counts and the first
    // referring sheet decide which sentences appear.
    auto asked = [](std::size_t formulas, char const* first, std::size_t names, std::size_t indirect) {
        return slot::DeleteSheet { .tab = 1, .index = 0, .name = "Sheet1", .formulas_elsewhere = formulas, .first_referring_sheet = first, .named_ranges = names, .indirect = indirect };
    };
    std::vector<Case> const cases {
        { asked(3, "$Sheet2.B4", 1, 0), "3 formulas on other sheets, first Sheet2, and 1 named range refer to it; they will show #REF!.",
            "其他工作表上的 3 个公式（第一个在 Sheet2）和 1 个命名区域引用它；它们将显示 #REF!。" },
        { asked(1, "$'My data'.A1", 2, 0), "1 formula on other sheets, first My data, and 2 named ranges refer to it; they will show #REF!.",
            "其他工作表上的 1 个公式（第一个在 My data）和 2 个命名区域引用它；它们将显示 #REF!。" },
        // Names alone still count as references.
        { asked(0, "", 1, 0), "0 formulas on other sheets, first , and 1 named range refer to it; they will show #REF!.",
            "其他工作表上的 0 个公式（第一个在 ）和 1 个命名区域引用它；它们将显示 #REF!。" },
        { asked(0, "", 0, 0), "Its cells go away; no other sheet or name refers to it.", "其单元格将被删除；没有其他工作表或名称引用它。" },
        { asked(0, "", 0, 1), "Its cells go away; no other sheet or name refers to it. 1 formula or name uses INDIRECT and may refer to it too.",
            "其单元格将被删除；没有其他工作表或名称引用它。 1 个公式或名称使用 INDIRECT，也可能引用它。" },
        { asked(3, "$Sheet2.B4", 1, 4),
            "3 formulas on other sheets, first Sheet2, and 1 named range refer to it; they will show #REF!. 4 formulas or names use INDIRECT and may refer to it too.",
            "其他工作表上的 3 个公式（第一个在 Sheet2）和 1 个命名区域引用它；它们将显示 #REF!。 4 个公式或名称使用 INDIRECT，也可能引用它。" },
    };
    // The language is the outer loop, so the catalog is built once for each code and not once for
    // each case.
    for (auto code : { "en-US", "zh-CN" }) {
        fx.language(code);
        for (auto const& c : cases) {
            auto text = fx.update([&](ivra::App& app) { return delete_text(c.asked, app); });
            // code is a char const*, so it is wrapped in std::string to make == compare the
            // letters and not the pointers.
            EXPECT_EQ(text, std::string(code) == "en-US" ? c.en : c.zh) << code << ": " << c.asked.formulas_elsewhere << " " << c.asked.named_ranges << " " << c.asked.indirect;
        }
    }
}

// Each row of both sheet menus: its label and the action it dispatches, "-" a separator.
std::vector<std::string> shown(std::vector<ivra::MenuItem> const& items)
{
    std::vector<std::string> rows;
    for (auto const& item : items) {
        // An item of any other kind must carry an action, because its name is read through the
        // pointer without a test.
        if (item.kind == ivra::MenuItem::Kind::Separator)
            rows.emplace_back("-");
        else
            rows.push_back(item.name.to_string() + " = " + std::string(item.action->name()));
    }
    return rows;
}

TEST(SheetWindow, TheSheetMenuAndTheTabMenuRunTheSheetActionsAndOnlyTheMenuBarOffersProtection)
{
    Catalog fx;
    fx.language("en-US");
    auto [menu, tab] = fx.update([](ivra::App& app) { return std::pair { build_sheet_menu(app), sheet_tab_items(app) }; });
    EXPECT_EQ(menu.name.to_string(), "Sheet");
    // The shared rows end in a separator, so whatever either menu appends starts a new group.
    std::vector<std::string> const common_head {
        "Insert Sheet = table::InsertSheet",
        "Rename Sheet… = table::RenameSheet",
        "Duplicate Sheet = table::DuplicateSheet",
        "-",
        "Move Sheet Left = table::MoveSheetLeft",
        "Move Sheet Right = table::MoveSheetRight",
        "-",
        "Hide Sheet = table::HideSheet",
        "Show Sheet… = table::ShowSheet",
        "-",
    };
    // The menu bar puts protection and one more separator before the delete row; the tab menu goes
    // straight to delete.
    auto bar = common_head;
    bar.insert(bar.end(), { "Sheet Protection… = table::ProtectSheet", "-", "Delete Sheet… = table::DeleteSheet" });
    auto on_tab = common_head;
    on_tab.emplace_back("Delete Sheet… = table::DeleteSheet");
    EXPECT_EQ(shown(menu.items), bar);
    EXPECT_EQ(shown(tab), on_tab);
}

}
}
