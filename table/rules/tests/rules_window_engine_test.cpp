#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "table/analysis/tests/controls.h"
#include "table/book.h"
#include "table/grid/aids.h"
#include "table/rules/arguments.h"
#include "table/tests/engine_window.h"

namespace ulvo_table::rules {
namespace {

namespace fs = std::filesystem;
using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::data::ValidationRule;
namespace controls = ulvo_table::analysis::testing;

fs::path const RULES = fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/rules.fods";

// The spreadsheet window on the headless platform over a real worker, the rules fixture open in it.
struct RulesWindow : ulvo_table::testing::EngineWindow {
    RulesWindow()
        : EngineWindow(RULES)
    {
    }
    template<typename Dialog>
    std::optional<Dialog> shown_as()
    {
        return update([&](App& app) -> std::optional<Dialog> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<Dialog>(*slot.dialog))
                return std::nullopt;
            return std::get<Dialog>(*slot.dialog);
        });
    }
    std::optional<slot::ValidationRule> shown() { return shown_as<slot::ValidationRule>(); }
    // Validation… at the cell: the dialog on the rule the engine read there.
    std::optional<slot::ValidationRule> open_at(std::string const& cell)
    {
        go_to(cell);
        dispatch<::table::Validate>();
        if (!wait_for([&] { return shown().has_value(); }))
            return std::nullopt;
        return shown();
    }
    void type_into(std::optional<ivra::Entity<slot::TextInput>> const& input, std::string text)
    {
        ASSERT_TRUE(input);
        update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value(text, cx); }); });
        redraw();
    }
    void click_node(std::string const& id)
    {
        auto found = nodes();
        ASSERT_TRUE(found.contains(id)) << id << " is not shown";
        controls::press_on(*this, found[id]);
    }
};

TEST(ValidationInTheWindow, AWholeNumberRuleAppliedFromTheDialogIsReadBackAndClearValidationLeavesAny)
{
    RulesWindow fx;
    auto fresh = fx.open_at("B2");
    ASSERT_TRUE(fresh) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    EXPECT_EQ(fresh->read, default_validation()) << "a cell without a rule";
    controls::pick(fx, "table-rule-kind", "Whole number");
    controls::pick(fx, "table-rule-operator", "greater than");
    auto editing = fx.shown();
    ASSERT_TRUE(editing);
    fx.type_into(editing->inputs[0], " 10 ");
    fx.type_into(editing->inputs[5], "Too small");
    fx.type_into(editing->inputs[6], "Ten or more,\nplease");
    fx.click_node("table-rule-go");
    EXPECT_FALSE(fx.shown());

    // Away and back: the rule is the engine's, not the dialog's.
    fx.go_to("A1");
    auto read = fx.open_at("B2");
    ASSERT_TRUE(read) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    auto written = default_validation();
    written.type = "whole";
    written.operator_ = "greater";
    written.value1 = "10";
    written.error_title = "Too small";
    written.error_message = "Ten or more,\nplease";
    EXPECT_EQ(read->read, written);
    EXPECT_EQ(controls::selected(fx, "table-rule-kind"), "Whole number");
    EXPECT_EQ(controls::selected(fx, "table-rule-operator"), "greater than");
    EXPECT_EQ(fx.text_of(read->inputs[0]), "10");
    EXPECT_EQ(fx.text_of(read->inputs[6]), "Ten or more,\nplease");
    fx.click_node("office-dialog-cancel");

    fx.dispatch<::table::Unvalidate>();
    fx.go_to("A1");
    auto cleared = fx.open_at("B2");
    ASSERT_TRUE(cleared) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    EXPECT_EQ(cleared->allow, "any");
    EXPECT_EQ(controls::selected(fx, "table-rule-kind"), "Any value");
    EXPECT_TRUE(fx.toasts().empty()) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
}

}
}

namespace ulvo_table::rules {
namespace {

TEST(ConditionalFormatsInTheWindow, ACellRuleAndAColourScaleAddedOverTheSelectionAreListedByTheEngine)
{
    RulesWindow fx;
    fx.go_to("A1:A3");
    fx.dispatch<::table::Conditional>();
    auto fresh = fx.shown_as<slot::ConditionalRule>();
    ASSERT_TRUE(fresh);
    fx.type_into(fresh->value1, " 10 ");
    controls::pick(fx, "table-format-style", "Bad");
    fx.click_node("table-format-go");
    EXPECT_FALSE(fx.shown_as<slot::ConditionalRule>());

    fx.dispatch<::table::Conditionals>();
    ASSERT_TRUE(fx.wait_for([&] { return fx.shown_as<slot::ConditionalList>().has_value(); })) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    auto listed = fx.shown_as<slot::ConditionalList>();
    ASSERT_EQ(listed->formats.size(), 1u);
    auto const& format = listed->formats.front();
    EXPECT_EQ(format.kind, "cell");
    EXPECT_EQ(format.range, "Sheet1.A1:A3");
    EXPECT_EQ(format.style, "Bad");
    EXPECT_EQ(format.value1, "10");
    fx.click_node("office-dialog-cancel");
    EXPECT_TRUE(fx.toasts().empty()) << fmt::format("{}", fmt::join(fx.toasts(), "|"));

    // The first preset's scale beside it, listed under the word of the dialog's kind.
    fx.go_to("B1:B3");
    fx.dispatch<::table::Conditional>();
    controls::pick(fx, "table-format-kind", "Color scale");
    fx.click_node("table-format-go");
    EXPECT_FALSE(fx.shown_as<slot::ConditionalRule>());
    fx.dispatch<::table::Conditionals>();
    ASSERT_TRUE(fx.wait_for([&] { return fx.shown_as<slot::ConditionalList>().has_value(); })) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
    auto both = fx.shown_as<slot::ConditionalList>();
    ASSERT_EQ(both->formats.size(), 2u);
    EXPECT_EQ(both->formats[1].kind, "scale");
    EXPECT_EQ(both->formats[1].range, "Sheet1.B1:B3");
    EXPECT_TRUE(fx.toasts().empty()) << fmt::format("{}", fmt::join(fx.toasts(), "|"));
}

// The cursor cell's rule is asked for one question at a time. The engine's cursor stands on C4;
// the view is told by hand of other cells and revisions between two turns of the main thread, so
// that nothing the engine sends comes between: a second move while a question is out waits for its
// answer, which asks for the cell the view then shows; the same cell, sheet and revision is not
// asked again, a new revision of it is, and a view showing no cell asks nothing.
TEST(CursorRule, IsAskedOneQuestionAtATimeAndAgainOnlyForANewCellOrRevision)
{
    RulesWindow fx;
    fx.go_to("C4");
    struct Asked {
        std::optional<grid::RuleKey> key;
        bool in_flight;
        std::string rule_cell;
        // What the view shows, as a key.
        grid::RuleKey shown;
    };
    auto asked_in = [](Book const& book, ulvo_lok::view::LokView const& view) {
        auto const& facts = book.facts.front();
        return Asked { facts.rule_asked_for, facts.rule_in_flight, facts.rule ? facts.rule->cell : std::string(),
            { view.sheet.cell_address, view.part, view.stamp.revision } };
    };
    auto asked = [&] {
        return fx.update([&](App& app) {
            auto const& book = app.read(fx.window->book);
            return asked_in(book, app.read(book.office.active_tab()->view));
        });
    };
    auto settled = [&] {
        return fx.wait_for([&] {
            auto now = asked();
            return !now.in_flight && now.key == now.shown;
        });
    };
    ASSERT_TRUE(settled()) << "C4's question is answered";
    // In one turn: the view at each cell in turn (none for no cell), at the revision when one is
    // given, refreshed as the view's state change refreshes it; what was asked before and after.
    auto move = [&](std::vector<std::string> const& cells, std::optional<std::uint64_t> revision = std::nullopt) {
        return fx.in_book([&](Book& book, auto& cx) {
            auto const* tab = book.office.active_tab();
            auto view = tab->view;
            auto id = tab->id;
            auto before = asked_in(book, cx->read(view));
            for (auto const& cell : cells) {
                cx.app().update_entity(view, [&](ulvo_lok::view::LokView& state, auto&) {
                    state.sheet.cell_address = cell;
                    if (revision)
                        state.stamp.revision = *revision;
                });
                grid::refresh_cell_rule(book, id, cx);
            }
            return std::pair(before, asked_in(book, cx->read(view)));
        });
    };
    auto const at = asked().shown;

    auto [before, after] = move({ "C3", "C4" });
    EXPECT_FALSE(before.in_flight);
    EXPECT_EQ(after.key, (grid::RuleKey { "C3", at.sheet, at.revision })) << "the second move waits for the first question";
    EXPECT_TRUE(after.in_flight);
    ASSERT_TRUE(settled()) << "the answer asks for the cell the view shows";
    EXPECT_EQ(asked().rule_cell, "C4");

    std::tie(before, after) = move({ "C4" });
    EXPECT_FALSE(before.in_flight);
    EXPECT_FALSE(after.in_flight) << "the same cell, sheet and revision";

    std::tie(before, after) = move({ "C4" }, at.revision + 1);
    EXPECT_FALSE(before.in_flight);
    EXPECT_TRUE(after.in_flight) << "a new revision";
    EXPECT_EQ(after.key, (grid::RuleKey { "C4", at.sheet, at.revision + 1 }));

    ASSERT_TRUE(settled());
    std::tie(before, after) = move({ "" });
    EXPECT_FALSE(before.in_flight);
    EXPECT_FALSE(after.in_flight) << "no cell";
    EXPECT_EQ(after.key, before.key);
}

}
}
