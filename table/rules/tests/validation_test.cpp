#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "table/analysis/tests/controls.h"
#include "table/answers/window.h"
#include "table/rules/arguments.h"
#include "table/rules/window.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::rules {
namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::data::validation_json;
using ulvo_lok::sheet::data::ValidationRule;
namespace controls = ulvo_table::analysis::testing;

// A rule as the engine reads one, its texts empty.
ValidationRule read_rule(std::string type, std::string op, bool help = false, bool alert = false, std::string style = "stop")
{
    // A non-empty operator matters here: validation_slot replaces a rule whose operator is empty
    // with the default one, and the type and switches set below would be lost.
    ValidationRule rule;
    rule.type = std::move(type);
    rule.operator_ = std::move(op);
    rule.dropdown = true;
    rule.ignore_blank = true;
    rule.show_input = help;
    rule.show_error = alert;
    rule.error_style = std::move(style);
    return rule;
}

struct ValidationWindow : testing::StandInWindow {
    // Feeds the rule in as the answer to a validation query for the fixture's tab, so the dialog
    // opens without a query being made.
    void open(ValidationRule rule)
    {
        in_book([&](Book& book, Window& shown, ivra::Context<Book>& cx) {
            answers::apply(book, answers::dialogs::Dialog { answers::dialogs::Validation { tab, std::move(rule) } }, shown, cx);
        });
        settle();
    }
    // A copy of the dialog in the slot, or nothing when it is closed or another dialog is open.
    // Fetch it again after each change.
    std::optional<slot::ValidationRule> shown()
    {
        return update([&](App& app) -> std::optional<slot::ValidationRule> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<slot::ValidationRule>(*slot.dialog))
                return std::nullopt;
            return std::get<slot::ValidationRule>(*slot.dialog);
        });
    }
    // The dialog's rows by their controls' ids, top to bottom.
    std::vector<std::string> rows()
    {
        // Sorts by the top edge of each node's bounds, so the order is the one on screen; rows
        // with the same top fall back to the order of their ids. The go button shares the prefix
        // but is no row, and nodes without bounds are skipped. The id table-rule-alert-title comes
        // out as "alert-title".
        std::vector<std::pair<double, std::string>> placed;
        for (auto const& [id, node] : nodes())
            if (id.starts_with("table-rule-") && id != "table-rule-go" && node.bounds)
                placed.emplace_back((*node.bounds)[1], id.substr(std::string_view("table-rule-").size()));
        std::ranges::sort(placed);
        std::vector<std::string> ids;
        for (auto const& [top, id] : placed)
            ids.push_back(id);
        return ids;
    }
    // Reads the input from the slot, so it also works for one whose row is hidden. A closed dialog
    // or a missing input gives a marker text, which makes the comparison fail readably instead of
    // dereferencing nothing.
    std::string text_of(std::size_t input)
    {
        auto dialog = shown();
        if (!dialog || !dialog->inputs[input])
            return "(no input)";
        return update([&](App& app) { return app.read(*dialog->inputs[input]).text(); });
    }
    // Replaces the whole text of the input with this index, whether or not its row is shown.
    void type_into(std::size_t input, std::string text)
    {
        auto dialog = shown();
        ASSERT_TRUE(dialog && dialog->inputs[input]);
        update([&](App& app) { app.update_entity(*dialog->inputs[input], [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        settle();
    }
    // The switch's state as its node reports it. A missing node gives "(none)" and a node without
    // a value an empty string, so neither can be mistaken for "off".
    std::string switched(std::string const& id)
    {
        auto found = nodes();
        return found.contains(id) ? found[id].value.value_or("") : std::string("(none)");
    }
    template<typename Action>
    void dispatch()
    {
        with_window([&](Window& shown, App& app) { shown.dispatch_action(std::make_unique<Action>(), app); });
        settle();
    }
};

// Rows of a type that compares with a value: first with one operand and only the alert on, then
// with two operands and only the help on.
std::vector<std::string> const COMPARED { "kind", "operator", "value", "blank", "help", "alert", "style", "alert-title", "alert-message" };
std::vector<std::string> const COMPARED_BETWEEN_HELP { "kind", "operator", "value", "and", "blank", "help", "help-title", "help-message", "alert" };

TEST(ValidationDialog, ShowsTheRowsOfEachTypeAndSwitchInOrder)
{
    struct Case {
        char const* type;
        char const* op;
        bool help;
        bool alert;
        std::vector<std::string> rows;
    };
    // The type "any" has the alert on in both of its cases and still shows no alert row, as no
    // value can break such a rule.
    std::vector<Case> cases {
        { "any", "between", false, true, { "kind", "help" } },
        { "any", "between", true, true, { "kind", "help", "help-title", "help-message" } },
        { "list", "between", false, false, { "kind", "entries", "dropdown", "blank", "help", "alert" } },
        { "list", "between", true, true, { "kind", "entries", "dropdown", "blank", "help", "help-title", "help-message", "alert", "style", "alert-title", "alert-message" } },
        { "custom", "formula", false, true, { "kind", "formula", "blank", "help", "alert", "style", "alert-title", "alert-message" } },
        { "custom", "formula", true, false, { "kind", "formula", "blank", "help", "help-title", "help-message", "alert" } },
    };
    // Two cases for each of the five comparing types, 16 with the six above. Only notbetween takes
    // two values, so only it brings the "and" row.
    for (auto const* type : { "whole", "decimal", "date", "time", "textlength" }) {
        cases.push_back({ type, "greater", false, true, COMPARED });
        cases.push_back({ type, "notbetween", true, false, COMPARED_BETWEEN_HELP });
    }
    for (auto const& c : cases) {
        ValidationWindow fx;
        fx.open(read_rule(c.type, c.op, c.help, c.alert));
        EXPECT_EQ(fx.rows(), c.rows) << c.type << " " << c.op << (c.help ? " help" : "") << (c.alert ? " alert" : "");
    }
}

TEST(ValidationDialog, ACellWithoutARuleOpensOnTheDefaultRule)
{
    // Only the type is filled in, as for a cell without a rule. validation_slot goes by the
    // missing operator and puts the whole default rule in its place, which is where "between",
    // "stop" and the switches checked below come from.
    ValidationWindow fx;
    ValidationRule none;
    none.type = "any";
    fx.open(none);
    auto dialog = fx.shown();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->read, default_validation());
    EXPECT_EQ(dialog->allow, "any");
    EXPECT_EQ(dialog->operator_, "between");
    EXPECT_EQ(dialog->alert_style, "stop");
    EXPECT_TRUE(dialog->dropdown && dialog->allow_blank && dialog->show_alert);
    EXPECT_FALSE(dialog->show_help);
    EXPECT_EQ(controls::selected(fx, "table-rule-kind"), "Any value");
    EXPECT_EQ(fx.switched("table-rule-help"), "off");
    auto found = fx.nodes();
    EXPECT_EQ(found["table-rule"].label, "Validation");
    EXPECT_TRUE(found.contains("office-dialog-cancel"));
    EXPECT_TRUE(found.contains("table-rule-go"));
}

TEST(ValidationDialog, OpensAListRuleWithItsEntriesALineEachOrItsRangeBehindAnEqualsSign)
{
    // Quoted entries are split at the semicolons and a doubled quote becomes a single one, so
    // "b""c" reads as b"c. A range gets an equals sign in front, which tells it apart from an
    // entry typed as text.
    struct Case {
        char const* value1;
        char const* entries;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "\"a\";\"b\"\"c\"", "a\nb\"c" },
             { "$Sheet1.$A$1:$A$3", "=$Sheet1.$A$1:$A$3" },
         }) {
        ValidationWindow fx;
        auto rule = read_rule("list", "between");
        rule.value1 = c.value1;
        rule.input_title = " Pick ";
        rule.error_message = "Only\nthese";
        fx.open(rule);
        // Input 2 holds the readable entries while input 0 keeps the raw value1, though a list
        // shows no value row. Titles and messages arrive untouched, spaces included.
        EXPECT_EQ(fx.text_of(2), c.entries) << c.value1;
        EXPECT_EQ(fx.text_of(0), c.value1);
        EXPECT_EQ(fx.text_of(3), " Pick ");
        EXPECT_EQ(fx.text_of(6), "Only\nthese");
    }
}

TEST(ValidationDialog, BetweenAddsTheAndRowAtOnceAndTheTypeKeepsTheTypedTexts)
{
    ValidationWindow fx;
    fx.open(read_rule("whole", "greater", false, true));
    EXPECT_EQ(fx.rows(), COMPARED);
    EXPECT_EQ(controls::options(fx, "table-rule-operator"),
        (std::vector<std::string> { "between", "not between", "equal to", "not equal to", "greater than", "less than", "at least", "at most" }));
    controls::pick(fx, "table-rule-operator", "between");
    EXPECT_EQ(fx.shown()->operator_, "between");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "operator", "value", "and", "blank", "help", "alert", "style", "alert-title", "alert-message" }));

    // Both values are typed before the type changes, to show that inputs outlive their rows.
    fx.type_into(0, "3");
    fx.type_into(1, "9");
    controls::pick(fx, "table-rule-kind", "Formula");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "formula", "blank", "help", "alert", "style", "alert-title", "alert-message" }));
    EXPECT_EQ(fx.text_of(0), "3") << "the formula row holds the value's input";
    controls::pick(fx, "table-rule-kind", "Decimal");
    EXPECT_EQ(fx.text_of(1), "9");
    // The operator is still "between" after the detour through Formula, so the second row returns
    // along with its text.
    EXPECT_TRUE(fx.nodes().contains("table-rule-and"));
    EXPECT_TRUE(fx.sent().empty()) << "nothing before Apply";
}

TEST(ValidationDialog, ErrorAlertHidesItsRowsAndBringsThemBackWithWhatTheyHeld)
{
    ValidationWindow fx;
    auto rule = read_rule("whole", "greater", false, true, "warning");
    rule.error_title = "Too small";
    fx.open(rule);
    EXPECT_EQ(controls::selected(fx, "table-rule-style"), "Warning");
    fx.type_into(6, "At least ten");
    // The switch changes show_alert alone. The style and the texts stay in the dialog, both the
    // title that was read and the message typed just now.
    fx.click_node("table-rule-alert");
    EXPECT_EQ(fx.switched("table-rule-alert"), "off");
    EXPECT_FALSE(fx.shown()->show_alert);
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "operator", "value", "blank", "help", "alert" }));
    fx.click_node("table-rule-alert");
    EXPECT_EQ(fx.rows(), COMPARED);
    EXPECT_EQ(controls::selected(fx, "table-rule-style"), "Warning");
    EXPECT_EQ(fx.text_of(5), "Too small");
    EXPECT_EQ(fx.text_of(6), "At least ten");

    fx.click_node("table-rule-help");
    EXPECT_TRUE(fx.shown()->show_help);
    EXPECT_TRUE(fx.nodes().contains("table-rule-help-message"));
}

TEST(ValidationDialog, ApplySendsTheRuleWithItsEntriesAndTitlesAndCloses)
{
    ValidationWindow fx;
    ValidationRule none;
    none.type = "any";
    fx.open(none);
    controls::pick(fx, "table-rule-kind", "List");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "entries", "dropdown", "blank", "help", "alert", "style", "alert-title", "alert-message" }));
    // Entries are trimmed and blank lines dropped, with either kind of line end: this text becomes
    // red and blue.
    fx.type_into(2, "  red \r\n\r\nblue\r\n");
    fx.click_node("table-rule-help");
    fx.type_into(3, "  Pick one ");
    fx.type_into(4, "red\nor blue");
    // The default rule has the dropdown on, so one click turns it off.
    fx.click_node("table-rule-dropdown");
    fx.click_node("table-rule-go");
    EXPECT_FALSE(fx.shown());

    auto sent = default_validation();
    sent.type = "list";
    sent.list = { "red", "blue" };
    sent.dropdown = false;
    sent.show_input = true;
    // Unlike the entries, the title is sent exactly as typed, with its outer spaces.
    sent.input_title = "  Pick one ";
    sent.input_message = "red\nor blue";
    EXPECT_EQ(fx.sent(), (std::vector<std::string> { fmt::format("rules.validation '{}'", validation_json(sent)) }));
}

TEST(ValidationDialog, ApplyKeepsAnOperatorAndAStyleTheTablesLack)
{
    ValidationWindow fx;
    // Neither "formula" nor "macro" is among the dialog's own choices. The style is offered as an
    // extra last choice under its own word, and both must come back unchanged from Apply.
    auto rule = read_rule("custom", "formula", false, true, "macro");
    rule.value1 = "A1>0";
    rule.error_title = "Checked";
    fx.open(rule);
    EXPECT_EQ(fx.text_of(0), "A1>0");
    EXPECT_EQ(controls::selected(fx, "table-rule-style"), "macro");
    EXPECT_EQ(controls::options(fx, "table-rule-style"), (std::vector<std::string> { "Stop", "Warning", "Information", "macro" }));
    fx.type_into(0, " MOD(A1;2)=0 ");
    fx.click_node("table-rule-go");
    // The formula is trimmed and nothing else may differ from the rule that was read, so that same
    // rule serves as the expectation.
    rule.value1 = "MOD(A1;2)=0";
    EXPECT_EQ(fx.sent(), (std::vector<std::string> { fmt::format("rules.validation '{}'", validation_json(rule)) }));
}

TEST(ValidationDialog, CancelSendsNothingAndClearValidationSendsTheDefaultRule)
{
    ValidationWindow fx;
    fx.open(read_rule("whole", "greater", false, true));
    fx.click_node("office-dialog-cancel");
    EXPECT_FALSE(fx.shown());
    EXPECT_TRUE(fx.sent().empty());
    // Needs no open dialog. As Cancel sent nothing, this command is the only one in the list.
    fx.dispatch<::table::Unvalidate>();
    EXPECT_EQ(fx.sent(), (std::vector<std::string> { fmt::format("rules.validation '{}'", validation_json(default_validation())) }));
}

}
}
