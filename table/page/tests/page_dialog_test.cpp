#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "table/answers/window.h"
#include "table/page/window.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::page {
namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::PageScale;
using ulvo_lok::sheet::PrintLayout;

// Each PageWindow is a window of its own, so a test that needs a fresh dialog with nothing sent
// makes another one.
struct PageWindow : testing::StandInWindow {
    // The dialog as the engine's print layout fills it.
    void open(PrintLayout layout)
    {
        // Opens the dialog through show_page_setup instead of filling the slot by hand, so the
        // step from the engine's layout to the slot's state is tested too. The layout is moved out
        // inside the callback, which therefore may run only once.
        in_book([&](Book& book, Window& shown, ivra::Context<Book>& cx) { answers::show_page_setup(book, { tab, std::move(layout) }, shown, cx); });
        settle();
    }
    std::optional<slot::PageSetup> shown()
    {
        // Answers a copy that stays valid after the update ends, or none when no dialog is open or
        // another kind is, which is how the tests see that the dialog has closed.
        return update([&](App& app) -> std::optional<slot::PageSetup> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<slot::PageSetup>(*slot.dialog))
                return std::nullopt;
            return std::get<slot::PageSetup>(*slot.dialog);
        });
    }
    // Every label, value and description the window shows a screen reader (the dialog is drawn
    // on a layer of its own, apart from the element that holds it).
    std::vector<std::string> dialog_texts()
    {
        // back() below needs at least one accessibility update to read, so nodes() runs first
        // although its result is dropped here.
        nodes();
        std::vector<std::string> all;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            for (auto const& text : { node.label, node.value, node.description })
                if (text)
                    all.push_back(*text);
        return all;
    }
};

// Areas and repeated lines are left empty, so in these tests only the orientation and the scale
// can differ from what was opened.
PrintLayout layout(bool landscape, PageScale scale, std::vector<std::string> sheets = { "Sheet1" })
{
    return PrintLayout { .areas = {}, .sheets = std::move(sheets), .rows = std::nullopt, .columns = std::nullopt, .scale = scale, .landscape = landscape };
}

TEST(PageSetupDialog, OpensWithTheSheetsOrientationAndScaleAndNamesTheSheetsItAppliesTo)
{
    PageWindow fx;
    fx.open(layout(true, PageScale { PageScale::Percent { 75 } }));
    EXPECT_EQ(fx.chosen("table-page-orientation"), "Landscape");
    EXPECT_EQ(fx.chosen("table-page-scale"), "Percent");
    EXPECT_EQ(fx.number("table-page-percent"), "75");
    // Only the inputs of the current mode are drawn, so in percent mode the wide input is absent,
    // not just empty.
    EXPECT_FALSE(fx.number("table-page-wide"));
    auto found = fx.nodes();
    for (auto id : { "table-page", "table-page-area", "table-page-rows", "table-page-columns", "office-dialog-cancel", "table-page-go" })
        EXPECT_TRUE(found.contains(id)) << id;
    auto texts = fmt::format("{}", fmt::join(fx.dialog_texts(), "|"));
    EXPECT_NE(texts.find("Page Setup"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("Applies to"), std::string::npos) << "one sheet: no description: " << texts;

    struct Case {
        PageScale scale;
        char const* mode;
        std::vector<std::pair<char const*, char const*>> numbers;
    };
    // Two sheets in each case bring out the description that the single sheet above must not have.
    // The fit of 2 by 0 also shows that a 0 from the engine is displayed as it is.
    for (auto const& c : {
             Case { PageScale { PageScale::Fit { 2, 0 } }, "Pages wide × tall", { { "table-page-wide", "2" }, { "table-page-tall", "0" } } },
             Case { PageScale { PageScale::Pages { 3 } }, "Pages in all", { { "table-page-count", "3" } } },
         }) {
        PageWindow two;
        two.open(layout(false, c.scale, { "Sheet1", "Sheet2" }));
        EXPECT_EQ(two.chosen("table-page-orientation"), "Portrait");
        EXPECT_EQ(two.chosen("table-page-scale"), c.mode);
        for (auto [id, value] : c.numbers)
            EXPECT_EQ(two.number(id), value) << id;
        auto all = two.dialog_texts();
        EXPECT_NE(std::ranges::find(all, "Applies to Sheet1, Sheet2"), all.end()) << fmt::format("{}", fmt::join(all, "|"));
    }
}

TEST(PageSetupDialog, ScaleModesStartFromTheirOwnNumbersAndTheFieldsKeepTheirLimits)
{
    PageWindow fx;
    fx.open(layout(false, PageScale { PageScale::Percent { 150 } }));
    fx.choose("table-page-scale", "Pages wide × tall");
    EXPECT_EQ(fx.number("table-page-wide"), "1");
    EXPECT_EQ(fx.number("table-page-tall"), "1");
    EXPECT_FALSE(fx.number("table-page-percent"));
    // Going to another mode and back does not restore the old number: the mode starts again from
    // its own 100.
    fx.choose("table-page-scale", "Percent");
    EXPECT_EQ(fx.number("table-page-percent"), "100") << "not the 150 it opened with";

    struct Case {
        char const* mode;
        char const* field;
        char const* typed;
        slot::PageSetup::Scale kept;
    };
    for (auto const& c : {
             Case { "Percent", "table-page-percent", "5", slot::PageSetup::Percent { 10 } },
             Case { "Percent", "table-page-percent", "400", slot::PageSetup::Percent { 400 } },
             Case { "Percent", "table-page-percent", "401", slot::PageSetup::Percent { 400 } },
             Case { "Pages wide × tall", "table-page-wide", "2000", slot::PageSetup::FitTo { 1000, 1 } },
             Case { "Pages wide × tall", "table-page-wide", "0", slot::PageSetup::FitTo { 0, 1 } },
             Case { "Pages wide × tall", "table-page-tall", "0", slot::PageSetup::FitTo { 1, 0 } },
             Case { "Pages in all", "table-page-count", "0", slot::PageSetup::Pages { 1 } },
             Case { "Pages in all", "table-page-count", "7", slot::PageSetup::Pages { 7 } },
         }) {
        SCOPED_TRACE(fmt::format("{} into {}", c.typed, c.field));
        // The detour through Percent makes the other modes start from their own numbers. Without
        // it the case that types 0 into the tall field could inherit the width of 0 from the case
        // before it, while it expects a width of 1.
        fx.choose("table-page-scale", "Percent");
        fx.choose("table-page-scale", c.mode);
        fx.type_number(c.field, c.typed);
        auto dialog = fx.shown();
        ASSERT_TRUE(dialog);
        // A number out of range is moved to the nearest limit instead of being refused: 2000 pages
        // wide is kept as 1000, with the height still at 1.
        EXPECT_EQ(dialog->scale, c.kept);
    }
    EXPECT_TRUE(fx.sent().empty()) << "nothing before Apply";
}

TEST(PageSetupDialog, ApplySendsWhatWasChangedAndCancelSendsNothing)
{
    {
        PageWindow fx;
        fx.open(layout(false, PageScale { PageScale::Percent { 100 } }));
        fx.choose("table-page-orientation", "Landscape");
        fx.type_number("table-page-percent", "75");
        EXPECT_EQ(fx.chosen("table-page-orientation"), "Landscape");
        // Both the orientation and the percentage have been changed by now, so an empty list of
        // commands shows that Cancel drops real edits.
        fx.click_node("office-dialog-cancel");
        EXPECT_FALSE(fx.shown());
        EXPECT_TRUE(fx.sent().empty());
    }
    PageWindow fx;
    fx.open(layout(false, PageScale { PageScale::Percent { 100 } }));
    fx.choose("table-page-orientation", "Landscape");
    fx.choose("table-page-scale", "Pages in all");
    fx.click_node("table-page-go");
    EXPECT_FALSE(fx.shown());
    // There is one command because orientation and scale travel together, and no "print.area"
    // because areas and repeated lines are as they were opened. The 1 is the number the pages mode
    // starts from, as nothing was typed.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { R"(page.setup '{"landscape":true,"pages":1}')" });
}

TEST(PageSetupDialog, ThePageMenuOffersPageSetupBeforeTheBreaks)
{
    PageWindow fx;
    auto menu = fx.update([](App& app) { return build_page_menu(app); });
    std::vector<std::string> rows;
    // A separator is written as "-" without touching its action; the action is dereferenced for
    // the other items only, so each of those must have one.
    for (auto const& item : menu.items)
        rows.push_back(item.kind == ivra::MenuItem::Kind::Separator ? std::string("-") : item.name.to_string() + " = " + std::string(item.action->name()));
    EXPECT_EQ(menu.name.to_string(), "Page");
    // Comparing the whole list fixes the order and the separator as well as the names, so a new or
    // moved menu item has to be entered here too.
    EXPECT_EQ(rows, (std::vector<std::string> { "Page Setup… = table::PageSetup", "-", "Insert Row Break = table::RowBreak", "Insert Column Break = table::ColumnBreak", "Remove Row Break = table::RemoveRowBreak", "Remove Column Break = table::RemoveColumnBreak" }));
}

}
}
