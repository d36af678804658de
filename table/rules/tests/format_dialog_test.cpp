#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "table/analysis/tests/controls.h"
#include "table/rules/window.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::rules {
namespace {

using ivra::App;
using ivra::Window;
namespace controls = ulvo_table::analysis::testing;

// Conditional Format… from the window's listener, on the stand-in engine's tab.
struct FormatWindow : testing::StandInWindow {
    // Goes through the window's dispatch, so the registered listener is exercised along with the
    // dialog. It settles before returning because shown and rows read what the dispatch leaves
    // behind.
    FormatWindow()
    {
        with_window([&](Window& shown, App& app) { shown.dispatch_action(std::make_unique<::table::Conditional>(), app); });
        settle();
    }
    // Gives a copy of the slot's dialog. A copy held across a later pick or click does not follow
    // the change, so call this again after each step. The inputs in the copy are entity handles
    // and still reach the live fields.
    std::optional<slot::ConditionalRule> shown()
    {
        return update([&](App& app) -> std::optional<slot::ConditionalRule> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<slot::ConditionalRule>(*slot.dialog))
                return std::nullopt;
            return std::get<slot::ConditionalRule>(*slot.dialog);
        });
    }
    // Replaces the field's whole text through its entity, without key events; second chooses
    // value2, the upper bound of a between condition. A failed ASSERT returns from this helper
    // only, and the calling test goes on.
    void type_into(bool second, std::string text)
    {
        auto dialog = shown();
        ASSERT_TRUE(dialog);
        auto const& input = second ? dialog->value2 : dialog->value1;
        ASSERT_TRUE(input);
        update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        settle();
    }
    // Which of the dialog's rows are shown, in the order of the full list.
    std::vector<std::string> rows()
    {
        // The result takes its order from the id list below, not from positions on screen, so it
        // proves which rows exist but not how they are laid out.
        auto found = nodes();
        std::vector<std::string> shown_rows;
        for (auto const* id : { "kind", "preset", "operator", "value", "and", "style" })
            if (found.contains(std::string("table-format-") + id))
                shown_rows.emplace_back(id);
        return shown_rows;
    }
};

TEST(ConditionalFormatDialog, OpensOnACellRuleAndAddSendsItsValueTrimmed)
{
    FormatWindow fx;
    ASSERT_TRUE(fx.shown());
    auto found = fx.nodes();
    EXPECT_EQ(found["table-format"].label, "Conditional Format");
    EXPECT_TRUE(found.contains("office-dialog-cancel"));
    // One operand is enough for "greater than", so there is no "and" row, and presets belong to
    // scales and bars.
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "operator", "value", "style" }));
    EXPECT_EQ(controls::selected(fx, "table-format-kind"), "Cell rule");
    EXPECT_EQ(controls::selected(fx, "table-format-operator"), "greater than");
    EXPECT_EQ(controls::selected(fx, "table-format-style"), "Good");
    EXPECT_EQ(controls::options(fx, "table-format-kind"), (std::vector<std::string> { "Cell rule", "Color scale", "Data bar" }));
    EXPECT_EQ(controls::options(fx, "table-format-operator"),
        (std::vector<std::string> { "greater than", "less than", "between", "not between", "equal to", "not equal to", "at least", "at most", "duplicate", "unique", "contains",
            "begins with", "ends with", "top N", "bottom N", "above average", "below average", "an error" }));
    EXPECT_EQ(controls::options(fx, "table-format-style"),
        (std::vector<std::string> { "Good", "Neutral", "Bad", "Warning", "Error", "Accent", "Accent 1", "Accent 2", "Accent 3", "Note" }));
    // Both the leading space and the trailing tab must go: " 10\t" is sent as "10". The untouched
    // second input is sent as an empty value2, not left out.
    fx.type_into(false, " 10\t");
    EXPECT_TRUE(fx.sent().empty()) << "nothing before Add";
    fx.click_node("table-format-go");
    EXPECT_FALSE(fx.shown());
    EXPECT_EQ(fx.sent(), (std::vector<std::string> { R"(rules.conditional '{"kind":"cell","operator":"greater","style":"Good","value1":"10","value2":""}')" }));
}

TEST(ConditionalFormatDialog, TheConditionShowsItsValueRowsAndTheValuesTypedStillGo)
{
    // The operator decides the value rows: two for between, none for duplicate. Hiding a row does
    // not clear its input, so 1 and 5 are still sent with duplicate.
    FormatWindow fx;
    controls::pick(fx, "table-format-operator", "between");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "operator", "value", "and", "style" }));
    fx.type_into(false, " 1");
    fx.type_into(true, "5 ");
    controls::pick(fx, "table-format-operator", "duplicate");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "operator", "style" }));
    controls::pick(fx, "table-format-style", "Accent 2");
    // Through a colour scale and back: the cell rule's choices stay as they were.
    controls::pick(fx, "table-format-kind", "Color scale");
    EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "preset" }));
    controls::pick(fx, "table-format-kind", "Cell rule");
    EXPECT_EQ(controls::selected(fx, "table-format-operator"), "duplicate");
    fx.click_node("table-format-go");
    EXPECT_EQ(fx.sent(), (std::vector<std::string> { R"(rules.conditional '{"kind":"cell","operator":"duplicate","style":"Accent 2","value1":"1","value2":"5"}')" }));
}

TEST(ConditionalFormatDialog, ScalesAndBarsSendTheirPresetsColoursAndANewKindStartsFromItsFirst)
{
    struct Case {
        char const* kind;
        char const* preset;
        std::vector<std::string> offered;
        char const* sent;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "Color scale", "Green, yellow, red", { "Red, yellow, green", "Green, yellow, red", "White to red", "White to green" },
                 R"(rules.conditional '{"kind":"scale","colors":["#63BE7B","#FFEB84","#F8696B"]}')" },
             { "Data bar", "Orange", { "Blue", "Green", "Red", "Orange" }, R"(rules.conditional '{"kind":"databar","color":"#FFB628"}')" },
         }) {
        // A new window for each case, so that sent() holds that case's command alone.
        FormatWindow fx;
        controls::pick(fx, "table-format-kind", c.kind);
        EXPECT_EQ(fx.rows(), (std::vector<std::string> { "kind", "preset" })) << c.kind;
        EXPECT_EQ(controls::options(fx, "table-format-preset"), c.offered) << c.kind;
        EXPECT_EQ(controls::selected(fx, "table-format-preset"), c.offered.front()) << c.kind;
        controls::pick(fx, "table-format-preset", c.preset);
        fx.click_node("table-format-go");
        EXPECT_EQ(fx.sent(), (std::vector<std::string> { c.sent })) << c.kind;
    }

    // Both kinds offer four presets, so a leftover index 3 (Orange) would also be valid among the
    // scales and show "White to green". The change of kind has to set it back to 0.
    FormatWindow fx;
    controls::pick(fx, "table-format-kind", "Data bar");
    controls::pick(fx, "table-format-preset", "Orange");
    EXPECT_EQ(fx.shown()->preset, 3u);
    controls::pick(fx, "table-format-kind", "Color scale");
    EXPECT_EQ(fx.shown()->preset, 0u);
    EXPECT_EQ(controls::selected(fx, "table-format-preset"), "Red, yellow, green");
    fx.click_node("office-dialog-cancel");
    EXPECT_FALSE(fx.shown());
    EXPECT_TRUE(fx.sent().empty());
}

}
}
