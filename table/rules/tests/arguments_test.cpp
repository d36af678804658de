/*
 * Pins down the values the rule dialogs send. The default rule and the conditional formats are
 * compared as whole JSON texts, the applied validation rules field by field and then through a
 * round trip of writing and parsing. The cases are tables of inputs chosen for their white space,
 * for texts that must be ignored and for presets out of range.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/data.h"
#include "table/grid/rules.h"
#include "table/rules/arguments.h"

namespace ulvo_table::rules {
namespace {

namespace data = ulvo_lok::sheet::data;
using ulvo_table::options::RuleKind;

// Comparing the whole text means that a field added, renamed or moved fails here, not just a
// changed default.
TEST(DefaultValidation, IsAnyValueWithTheListShownAndTheErrorAlertOn)
{
    EXPECT_EQ(data::validation_json(default_validation()),
        R"({"type":"any","operator":"between","value1":"","value2":"","list":[],"dropdown":true,"ignoreBlank":true,)"
        R"("showInput":false,"inputTitle":"","inputMessage":"","showError":true,"errorTitle":"","errorMessage":"","errorStyle":"stop"})");
}

TEST(AppliedValidation, TrimsTheValuesAndTheEntriesButNotTheTitlesOrMessages)
{
    auto list = default_validation();
    list.type = "list";
    list.operator_ = "equal";
    // Starts with an entry so that the cases can tell a list left alone from one replaced: the
    // range case still has "kept", while entries of nothing but white space leave the list empty.
    list.list = { "kept" };
    auto whole = default_validation();
    whole.type = "whole";
    whole.operator_ = "between";
    struct Case {
        char const* name;
        ValidationRule rule;
        RuleTexts texts;
        std::string value1;
        std::string value2;
        std::vector<std::string> entries;
    };
    // In "lines" the text "stale" gives way to an empty `value1`, and the blank line between red
    // and blue gives no entry. Quotes inside entries stay as typed. In "values" the no-break space
    // after 10 is trimmed too, and the entries text is ignored because the type isn't "list".
    for (auto const& c : std::vector<Case> {
             { "lines", list, { "stale", " 2 ", "  red \r\n\r\n\tblue\r\n", "  Pick  ", " one\r\n ", " Oops ", "  no  " }, "", "2", { "red", "blue" } },
             { "a range", list, { "stale", "", "  =  $Sheet1.$D$1:$D$4 \n", "", "", "", "" }, "$Sheet1.$D$1:$D$4", "", { "kept" } },
             { "quoted items", list, { "", "", "\"a\"\n  b \"\"c  ", "", "", "", "" }, "", "", { "\"a\"", "b \"\"c" } },
             { "nothing listed", list, { "", "", " \r\n ", "", "", "", "" }, "", "", {} },
             { "values", whole, { " 1 ", "\t10\u00a0", "ignored", "  Pick  ", " one\r\n ", " Oops ", "  no  " }, "1", "10", {} },
         }) {
        auto applied = applied_validation(c.rule, c.texts);
        EXPECT_EQ(applied.value1, c.value1) << c.name;
        EXPECT_EQ(applied.value2, c.value2) << c.name;
        EXPECT_EQ(applied.list, c.entries) << c.name;
        EXPECT_EQ(applied.input_title, c.texts.input_title) << c.name;
        EXPECT_EQ(applied.input_message, c.texts.input_message) << c.name;
        EXPECT_EQ(applied.error_title, c.texts.error_title) << c.name;
        EXPECT_EQ(applied.error_message, c.texts.error_message) << c.name;
        EXPECT_EQ(applied.type, c.rule.type) << c.name;
        EXPECT_EQ(applied.operator_, c.rule.operator_) << c.name;
        // What goes out is read back whole by the worker.
        EXPECT_EQ(data::parse_validation(data::validation_json(applied)).value(), applied) << c.name;
    }
}

// A list opened (its entries text made by the grid's reader) and applied unchanged sends the same
// entries, an empty first one left out.
TEST(AppliedValidation, AListOpenedAndAppliedUnchangedKeepsItsEntries)
{
    auto list = default_validation();
    list.type = "list";
    auto opened = ulvo_table::grid::validation_list_text(data::list_formula({ "", "one", " two \"2\" " }));
    auto applied = applied_validation(list, { "", "", opened, "", "", "", "" });
    // Three entries go in and two come out. The outer spaces of the last one are lost, since each
    // line is trimmed, but its quotes come through the formula and back.
    EXPECT_EQ(applied.list, (std::vector<std::string> { "one", "two \"2\"" }));
}

TEST(ConditionalChange, SendsTheDialogsKindWithItsValuesTrimmedOrItsPresetsColours)
{
    struct Case {
        RuleKind kind;
        char const* condition;
        char const* value1;
        char const* value2;
        std::size_t preset;
        char const* json;
    };
    // A cell rule takes no notice of the preset, so 3 with "duplicate" changes nothing. The
    // ideographic space U+3000 counts as white space and trims to an empty value. Scales and data
    // bars drop the condition, the style and the values, " x " included.
    for (auto const& c : std::vector<Case> {
             { RuleKind::Cell, "greater", "10", "", 0, R"({"kind":"cell","operator":"greater","style":"Good","value1":"10","value2":""})" },
             { RuleKind::Cell, "between", "1", "5", 0, R"({"kind":"cell","operator":"between","style":"Good","value1":"1","value2":"5"})" },
             // The rows are hidden, yet the typed values still go.
             { RuleKind::Cell, "duplicate", "1", "5", 3, R"({"kind":"cell","operator":"duplicate","style":"Good","value1":"1","value2":"5"})" },
             { RuleKind::Cell, "contains", "  \"ab\" \t", "\u3000", 0, R"({"kind":"cell","operator":"contains","style":"Good","value1":"\"ab\"","value2":""})" },
             { RuleKind::Scale, "greater", " x ", "", 1, R"({"kind":"scale","colors":["#63BE7B","#FFEB84","#F8696B"]})" },
             { RuleKind::Scale, "greater", "", "", 2, R"({"kind":"scale","colors":["#FFFFFF","#F8696B"]})" },
             { RuleKind::Databar, "greater", "", "", 3, R"({"kind":"databar","color":"#FFB628"})" },
             { RuleKind::Databar, "greater", "", "", 0, R"({"kind":"databar","color":"#638EC6"})" },
         }) {
        auto change = conditional_change(c.kind, c.condition, "Good", c.value1, c.value2, c.preset);
        ASSERT_TRUE(change) << c.json;
        EXPECT_EQ(data::conditional_change_json(*change), c.json);
    }
    // Index 3 gave a data bar above, so 4 is the first index past that list; it lies outside the
    // scales as well. The result is no change at all, not the nearest preset.
    EXPECT_EQ(conditional_change(RuleKind::Scale, "greater", "Good", "", "", 4), std::nullopt);
    EXPECT_EQ(conditional_change(RuleKind::Databar, "greater", "Good", "", "", 4), std::nullopt);
}

}
}
