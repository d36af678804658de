#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/answers/window.h"
#include "table/formulas/names.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::formulas {
namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::DefinedName;
using Node = ivra::platform::accessibility::Node;

struct NamesWindow : testing::StandInWindow {
    NamesWindow()
    {
        // The scopes offered by Define Name come from the tab's sheets, so the tab needs some
        // before a dialog opens.
        in_book([&](Book& book, Window&, ivra::Context<Book>&) {
            book.office.find(tab)->sheets = ulvo_office::Sheets { .parts = { { "Stock", true }, { "Sales 2024", true } } };
        });
    }
    // Takes the place of the engine's reply, and settles so that the caller can go on to read the
    // dialog.
    void answer(answers::Outcome outcome)
    {
        in_book([&](Book& book, Window& shown, ivra::Context<Book>& cx) { answers::apply(book, std::move(outcome), shown, cx); });
        settle();
    }
    // None when the slot is empty or holds another kind of dialog. The result is a copy: its
    // inputs still lead to the live fields, but plain fields such as `chosen` and `scope` stay as
    // they were, so ask again after a pick.
    template<typename Dialog>
    std::optional<Dialog> shown()
    {
        return update([&](App& app) -> std::optional<Dialog> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<Dialog>(*slot.dialog))
                return std::nullopt;
            return std::get<Dialog>(*slot.dialog);
        });
    }
    // `control` is the id of the marked group around the select, so the combo box itself is looked
    // for among the nodes below it.
    std::optional<Node> select_of(std::string const& control)
    {
        auto found = nodes();
        if (!found.contains(control))
            return std::nullopt;
        for (auto const& node : below(found[control]))
            if (node.role == ivra::a11y::Role::ComboBox)
                return node;
        return std::nullopt;
    }
    // The select opened: the labels of its options in their order; it is closed again.
    std::vector<std::string> options(std::string const& control)
    {
        auto select = select_of(control);
        if (!select)
            return {};
        click_bounds(*select);
        std::vector<std::string> labels;
        nodes();
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::ListBox) {
                auto rows = below(node);
                // The rows arrive last to first, and are turned round to match the order on
                // screen.
                std::ranges::reverse(rows);
                for (auto const& row : rows)
                    if (row.role == ivra::a11y::Role::ListItem && row.label)
                        labels.push_back(*row.label);
            }
        // Escape closes the open list and leaves the dialog, which the tests go on using.
        press("escape");
        settle();
        return labels;
    }
    // A failed ASSERT or FAIL leaves only this helper; the calling test runs on, so its later
    // checks may fail as a result.
    void pick(std::string const& control, std::string const& label)
    {
        auto select = select_of(control);
        ASSERT_TRUE(select) << control << " is not shown";
        click_bounds(*select);
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::ListItem && node.label == label) {
                // Returns straight after the click, which may bring a new update while the loop is
                // still walking the nodes of the last one.
                click_bounds(node);
                return;
            }
        FAIL() << control << " offers no " << label;
    }
    // Told by the "Unavailable" description that a node inside the button carries. A button that
    // is not there is reported as a failure of its own, not taken for an enabled one.
    bool disabled(std::string const& button)
    {
        auto found = nodes();
        EXPECT_TRUE(found.contains(button)) << button;
        auto inside = below(found[button]);
        return std::ranges::any_of(inside, [](Node const& node) { return node.description == "Unavailable"; });
    }
    // As the next frame draws it, with no redraw asked for: a button that only a redraw of the
    // whole window would bring up to date counts as stale.
    bool disabled_as_drawn(std::string const& button)
    {
        app.dispatcher->run_until_parked();
        frame();
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.author_id == button)
                return std::ranges::any_of(below(node), [](Node const& inner) { return inner.description == "Unavailable"; });
        ADD_FAILURE() << button << " is not drawn";
        return false;
    }
    // Sets the text without settling, so that disabled_as_drawn can show whether the typing alone
    // brings the button up to date.
    void type_only(std::optional<ivra::Entity<slot::TextInput>> const& input, std::string text)
    {
        ASSERT_TRUE(input);
        update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
    }
    std::string text_of(std::optional<ivra::Entity<slot::TextInput>> const& input)
    {
        // A missing input gives a text of its own, so it cannot pass for an empty field.
        return update([&](App& app) { return input ? app.read(*input).text() : std::string("(no input)"); });
    }
    void type_into(std::optional<ivra::Entity<slot::TextInput>> const& input, std::string text)
    {
        ASSERT_TRUE(input);
        update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        settle();
    }
};

// Three entries that differ in what the dialog allows: a workbook name with a range, a broken name
// of one sheet, and a constant that is valid but has no range.
std::vector<DefinedName> const NAMES {
    { "Prices", "", "$Stock.$B$2:$B$9", "$Stock.$B$2:$B$9", false },
    { "Gone", "Stock", "#REF!", "", true },
    { "Tax", "Sales 2024", "0.2", "", false },
};

TEST(NamesText, TheWorkbookScopeIsNamedAndABrokenEntrySaysSo)
{
    NamesWindow fx;
    struct Case {
        DefinedName entry;
        char const* scope;
        char const* text;
    };
    for (auto const& c : std::initializer_list<Case> {
             { NAMES[0], "Workbook", "Prices (Workbook)  $Stock.$B$2:$B$9" },
             { NAMES[1], "Stock", "Gone (Stock)  #REF!  Invalid reference" },
             { NAMES[2], "Sales 2024", "Tax (Sales 2024)  0.2" },
         })
        fx.update([&](App& app) {
            EXPECT_EQ(dialogs::scope_label(c.entry.scope, app).to_string(), c.scope);
            EXPECT_EQ(dialogs::entry_text(c.entry, app).to_string(), c.text);
        });
}

TEST(NamesDialog, ABrokenEntryCannotBeGoneToButIsDeletedAndAnotherEntryBringsItsOwnFormula)
{
    NamesWindow fx;
    // The tab asked about is also given as the active one, as if the user had stayed on it until
    // the answer came.
    fx.answer(answers::defined_names(fx.tab, NAMES, answers::WindowState { .active = fx.tab }));
    auto shown = fx.shown<slot::ManageNames>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(fx.nodes()["table-names"].label, "Names");
    // The dialog opens on the first entry, with that entry's formula in the input.
    EXPECT_EQ(fx.text_of(shown->refers_to), "$Stock.$B$2:$B$9");
    EXPECT_FALSE(fx.disabled("table-names-go"));
    EXPECT_EQ(fx.options("table-names-pick"),
        (std::vector<std::string> { "Prices (Workbook)  $Stock.$B$2:$B$9", "Gone (Stock)  #REF!  Invalid reference", "Tax (Sales 2024)  0.2" }));

    // What was typed gives way to the chosen entry's formula.
    fx.type_into(shown->refers_to, "$Stock.$C$1");
    fx.pick("table-names-pick", "Gone (Stock)  #REF!  Invalid reference");
    // Asked for anew, since `chosen` in the earlier copy is still 0; the input in that copy can be
    // used further, as the next check does.
    EXPECT_EQ(fx.shown<slot::ManageNames>()->chosen, 1U);
    EXPECT_EQ(fx.text_of(shown->refers_to), "#REF!");
    EXPECT_TRUE(fx.disabled("table-names-go"));
    EXPECT_FALSE(fx.disabled("table-names-remove"));
    fx.click_node("table-names-go");
    EXPECT_TRUE(fx.shown<slot::ManageNames>()) << "a disabled Go To closes nothing";
    fx.click_node("table-names-remove");
    EXPECT_FALSE(fx.shown<slot::ManageNames>());
    // The single command also shows that the click on the disabled Go To sent nothing.
    EXPECT_EQ(fx.sent(), std::vector<std::string> { "names.remove 'Gone' 'Stock'" });

    // Tax refers to no range: nothing to go to either.
    fx.answer(answers::defined_names(fx.tab, NAMES, answers::WindowState { .active = fx.tab }));
    fx.pick("table-names-pick", "Tax (Sales 2024)  0.2");
    EXPECT_TRUE(fx.disabled("table-names-go"));
}

TEST(NamesDialog, ApplyChangesWhatTheChosenNameRefersToAndGoToMovesTheCursorThere)
{
    struct Case {
        char const* button;
        char const* sent;
    };
    // After "$Stock.$B$2:$B$20" is typed, Apply sends that text, with '' for the workbook's scope.
    // Go To ignores it and sends the entry's own range, which still ends at $B$9. Cancel closes
    // the dialog and sends nothing.
    for (auto const& c : std::initializer_list<Case> {
             { "table-names-apply", "names.define 'Prices' '$Stock.$B$2:$B$20' ''" },
             { "table-names-go", "cell.goto '$Stock.$B$2:$B$9'" },
             { "office-dialog-cancel", nullptr },
         }) {
        SCOPED_TRACE(c.button);
        // A fresh window for each button, because each press closes the dialog and the commands
        // are compared as a whole.
        NamesWindow fx;
        fx.answer(answers::defined_names(fx.tab, NAMES, answers::WindowState { .active = fx.tab }));
        fx.type_into(fx.shown<slot::ManageNames>()->refers_to, "$Stock.$B$2:$B$20");
        fx.click_node(c.button);
        EXPECT_FALSE(fx.shown<slot::ManageNames>());
        EXPECT_EQ(fx.sent(), c.sent ? std::vector<std::string> { c.sent } : std::vector<std::string> {});
    }
}

TEST(DefineNameDialog, OffersTheWorkbookThenTheSheetsAndDefinesNothingWithoutANameAndAReference)
{
    NamesWindow fx;
    // The dialog is handed over ready made, with a reference but no name, so this test does not
    // depend on how a selection is read.
    fx.answer(answers::dialogs::Dialog { answers::dialogs::DefineName { .tab = fx.tab, .reference = "$Stock.$A$1:$A$4" } });
    auto shown = fx.shown<slot::DefineName>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(fx.nodes()["table-define"].label, "Define Name");
    EXPECT_EQ(fx.text_of(shown->refers_to), "$Stock.$A$1:$A$4");
    EXPECT_EQ(fx.text_of(shown->name), "");
    // The workbook's scope is the empty text in the slot and appears under its label, ahead of the
    // sheets set up by NamesWindow.
    EXPECT_EQ(fx.options("table-define-scope"), (std::vector<std::string> { "Workbook", "Stock", "Sales 2024" }));
    EXPECT_EQ(fx.select_of("table-define-scope")->value, "Workbook");
    // The reference is filled in, so the missing name alone is what disables the button.
    EXPECT_TRUE(fx.disabled("table-define-go"));
    fx.click_node("table-define-go");
    EXPECT_TRUE(fx.shown<slot::DefineName>()) << "a disabled Define closes nothing";

    // The button follows the typing: a name makes it take a reference, and no reference stops it.
    fx.type_only(shown->name, "Stock_items");
    EXPECT_FALSE(fx.disabled_as_drawn("table-define-go"));
    fx.type_only(shown->refers_to, "");
    EXPECT_TRUE(fx.disabled_as_drawn("table-define-go"));

    fx.pick("table-define-scope", "Sales 2024");
    // The slot keeps the sheet's name as the scope, the same text the select shows; only the
    // workbook's differs from its label.
    EXPECT_EQ(fx.shown<slot::DefineName>()->scope, "Sales 2024");
    EXPECT_EQ(fx.select_of("table-define-scope")->value, "Sales 2024");
    // Opening, typing, picking a scope and clicking the disabled button are all local to the
    // dialog, so no command has gone out.
    EXPECT_TRUE(fx.sent().empty());
}

TEST(DefineNameDialog, SeveralRangesOpenItWithAnEmptyReferenceAndSayWhy)
{
    NamesWindow fx;
    ulvo_lok::sheet::Selection two;
    // The selection does carry a range text, so the empty reference expected below must come from
    // the count of two and not from a missing text.
    two.range = "A1:B2";
    two.ranges = 2;
    fx.answer(answers::define_name_range(fx.tab, std::optional(two), answers::WindowState { .active = fx.tab }));
    auto shown = fx.shown<slot::DefineName>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(fx.text_of(shown->refers_to), "");
    // The dialog opens all the same, and the notice tells the user why the reference is empty.
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "Several ranges are selected; type what the name refers to." });
}

}
}
