/*
 * Drives the sort and filter builders through simulated clicks, keys and drags, and checks what
 * the host is told, what is logged and what is then on screen. Each fixture plays the host: its
 * draw callback builds a fresh builder from the fixture's own list, and the change callback writes
 * the new list back for the next draw. Controls are found by label or role in the accessibility
 * tree, sorted from top to bottom, so an index usually means a row.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/tables/builders.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::tables::builders {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::platform::accessibility::Node;
using testing::ComponentFixture;

// The log target of the builders; lines read under it show which changes are logged and how often.
constexpr char const* TARGET = "ulvo_ivra_component::tables::builders";

std::vector<BuilderField> abc()
{
    // Values differ from labels so that a mix-up shows: picking "Bravo" must store "b".
    return { { SharedString("a"), SharedString("Alpha") }, { SharedString("b"), SharedString("Bravo") }, { SharedString("c"), SharedString("Charlie") } };
}

// Reads the window through its accessibility tree, which names every button and field.
struct A11yFixture : ComponentFixture {
    using ComponentFixture::ComponentFixture;

    // Once the rows have come to rest: a removed row's neighbours glide into place.
    std::vector<Node> nodes(std::string_view label, std::optional<ivra::a11y::Role> role = std::nullopt)
    {
        settles();
        // The redraw after activation gives the tree a chance to describe the present frame; the
        // last update is the one read below.
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<Node> found;
        // An empty label matches every node and a missing role every role, so an empty label with
        // ComboBox finds all selects.
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if ((label.empty() || node.label == label) && (!role || node.role == *role))
                found.push_back(node);
        // Sorted by top edge alone, so index n is row n for a control that occurs once per row.
        // Matches must have bounds, as the comparison dereferences them.
        std::sort(found.begin(), found.end(), [](Node const& a, Node const& b) { return (*a.bounds)[1] < (*b.bounds)[1]; });
        return found;
    }
    void click_node(Node const& node)
    {
        // Bounds are left, top, right and bottom, so the centre is the mean of opposite edges: 10
        // and 30 give 20.
        auto const& b = *node.bounds;
        click(float(b[0] + b[2]) / 2, float(b[1] + b[3]) / 2);
    }
    void click_first(std::string_view label, std::size_t index = 0)
    {
        auto found = nodes(label);
        // A failed ASSERT leaves only this helper; the calling test runs on without the click.
        ASSERT_GT(found.size(), index) << label;
        click_node(found[index]);
    }
};

// The host's side of the sort builder. It is a base listed before A11yFixture, so it is built
// before the draw callback that reads it is handed over, and is destroyed after the window
// fixture.
struct SortState {
    std::vector<BuilderField> fields = abc();
    std::vector<SortKey> keys;
    std::vector<std::vector<SortKey>> changes;
};

struct SortFixture : SortState, A11yFixture {
    explicit SortFixture(std::vector<SortKey> initial)
        : SortState { abc(), std::move(initial), {} }
        , A11yFixture([this](Window&, App&) {
            auto builder = SortBuilder(ElementId::name(SharedString::from_static("sort")), fields, keys)
                               .on_change(std::make_shared<std::function<void(std::vector<SortKey> const&, Window&, App&)> const>([this](std::vector<SortKey> const& next, Window&, App&) {
                                   changes.push_back(next);
                                   // Storing the list closes the loop: without it the next draw
                                   // would show the old keys again.
                                   keys = next;
                               }));
            return div().size(ivra::Length::pixels(600), ivra::Length::pixels(400)).child(ivra::ElementBox::make(primitives::layer::Layer(ivra::into_element(std::move(builder)))));
        },
              { ivra::px(600), ivra::px(400) })
    {
        logs("");
    }
    // The keys in priority order as short texts: "a" for ascending, "a↓" for descending.
    std::vector<std::string> columns()
    {
        std::vector<std::string> out;
        for (auto const& key : keys)
            out.push_back(key.column.to_string() + (key.ascending ? "" : "↓"));
        return out;
    }
    // Drags row `from`'s grip to the middle of row `to`'s place, a bit past it.
    void drag(std::size_t from, std::size_t to)
    {
        // Each row has one Remove button, whose vertical middle stands for the row's; both indices
        // must name existing rows.
        auto rows = nodes("Remove");
        float y = float((*rows[from].bounds)[1] + (*rows[from].bounds)[3]) / 2;
        // The 6 pixels go in the direction of travel: with middles at 20 and 100, dragging down
        // ends at 106 and dragging up at 14.
        float target = float((*rows[to].bounds)[1] + (*rows[to].bounds)[3]) / 2 + (to > from ? 6.f : -6.f);
        move(6, y);
        down(6, y);
        // Keeps each move under about 4 pixels: a distance of 86 gives 21 + 1 = 22 steps of 3.9.
        // The added one also keeps the division below from dividing by zero.
        int steps = int(std::abs(target - y) / 4) + 1;
        for (int i = 1; i <= steps; ++i)
            move(6, y + (target - y) * float(i) / float(steps), ivra::MouseButton::Left);
        move(6, target, ivra::MouseButton::Left);
        up(6, target);
        settles();
    }
};

SortKey key(char const* column, bool ascending = true)
{
    return { SharedString(column), ascending };
}

TEST(SortBuilder, DraggingAGripMovesItsKey)
{
    struct Case {
        std::size_t from;
        std::size_t to;
        std::vector<std::string> after;
    };
    // The key is moved, not swapped: taking the third to the front gives c, a, b, where a swap
    // would give c, b, a.
    for (auto [from, to, after] : std::initializer_list<Case> { { 2, 0, { "c", "a", "b" } }, { 0, 2, { "b", "c", "a" } } }) {
        SortFixture fx({ key("a"), key("b"), key("c") });
        fx.drag(from, to);
        EXPECT_EQ(fx.columns(), after) << from << " to " << to;
        // One line for the whole drag, however many moves it took.
        EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO sort builder: 3 keys" });
    }
}

TEST(SortBuilder, AddTakesTheFirstUnusedFieldAndGoesOnceEveryFieldIsUsed)
{
    SortFixture fx({ key("b", false) });
    fx.click_first("Add sort");
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "b↓", "a" })) << "ascending, last, the first unused field";
    fx.click_first("Add sort");
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "b↓", "a", "c" }));
    EXPECT_TRUE(fx.nodes("Add sort").empty());
    fx.click_first("Remove", 0);
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(fx.nodes("Add sort").size(), 1u) << "a removed key brings it back";
    // Every row has its own direction buttons, so index 1 is the second key's, c.
    fx.click_first("Descending", 1);
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "a", "c↓" }));
    // One line per click: two adds, a removal, and a change of direction that leaves the count at
    // 2.
    EXPECT_EQ(ComponentFixture::logs(TARGET), (std::vector<std::string> { "INFO sort builder: 2 keys", "INFO sort builder: 3 keys", "INFO sort builder: 2 keys", "INFO sort builder: 2 keys" }));
}

TEST(SortBuilder, AKeysFieldSelectOffersItsOwnFieldAndTheUnusedOnesAndAPickSetsIt)
{
    SortFixture fx({ key("a"), key("c", false) });
    auto selects = fx.nodes("", ivra::a11y::Role::ComboBox);
    ASSERT_EQ(selects.size(), 2u);
    fx.click_node(selects[1]);
    std::vector<std::string> offered;
    for (auto const& node : fx.nodes("", ivra::a11y::Role::ListItem))
        offered.push_back(node.label.value_or(""));
    EXPECT_EQ(offered, (std::vector<std::string> { "Bravo", "Charlie" })) << "not Alpha, which the first key has";
    fx.click_first("Bravo");
    // The pick replaces only the column; the key keeps its place and its descending direction.
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "a", "b↓" }));
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO sort builder: 2 keys" });
}

TEST(SortBuilder, KeysFromADocumentThatRepeatOrNameNoFieldStillDraw)
{
    // The third key repeats "a" and is dropped despite its other direction; "zz" matches no field
    // but stays, which leaves two rows.
    SortFixture fx({ key("a"), key("zz", false), key("a", false) });
    fx.redraw();
    auto lines = ComponentFixture::logs(TARGET);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARN sort builder Name(\"sort\"): 1 keys repeat a column; the first of each is kept");
    EXPECT_EQ(fx.nodes("Remove").size(), 2u);
    auto selects = fx.nodes("", ivra::a11y::Role::ComboBox);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].value, "Alpha");
    EXPECT_EQ(selects[1].value, "zz") << "a column no field has shows as itself";
    fx.click_first("Remove", 1);
    // The reported list is built from the keys drawn, so the dropped repeat of "a" does not return
    // once the host stores it.
    EXPECT_EQ(fx.columns(), (std::vector<std::string> { "a" }));
    fx.fields.clear();
    fx.redraw();
    EXPECT_TRUE(fx.nodes("Add sort").empty()) << "nothing to add without fields";
}

struct FilterState {
    std::vector<BuilderField> fields = abc();
    std::vector<FilterRule> rules;
    bool match_any = false;
    // When false, the host ignores new lists of the same length, like one whose copy lags behind
    // the typing.
    bool keep_values = true;
    std::vector<std::vector<FilterRule>> changes;
    std::optional<ivra::FocusHandle> scope;
};

struct FilterFixture : FilterState, A11yFixture {
    explicit FilterFixture(std::vector<FilterRule> initial)
        : FilterState { abc(), std::move(initial), false, true, {}, {} }
        , A11yFixture([this](Window&, App& app) {
            // A focus handle needs the App, so it is made on the first draw and then kept, which
            // gives every later draw the same scope.
            if (!scope)
                scope = app.new_focus_handle();
            auto builder = FilterBuilder(ElementId::name(SharedString::from_static("filter")), fields, rules)
                               .match_any(match_any)
                               .on_change(std::make_shared<std::function<void(std::vector<FilterRule> const&, bool, Window&, App&)> const>(
                                   [this](std::vector<FilterRule> const& next, bool any, Window&, App&) {
                                       changes.push_back(next);
                                       match_any = any;
                                       // Adding or removing a rule changes the length and is
                                       // stored even with keep_values off; typed text is then only
                                       // recorded in changes.
                                       if (keep_values || next.size() != rules.size())
                                           rules = next;
                                   }));
            auto page = primitives::focus::FocusScope(*scope).root().child(ivra::ElementBox::make(primitives::layer::Layer(ivra::into_element(std::move(builder)))));
            return div().size(ivra::Length::pixels(600), ivra::Length::pixels(400)).child(ivra::into_element(std::move(page)));
        },
              { ivra::px(600), ivra::px(400) })
    {
        // Together with the FocusScope around the page, this lets a test press Tab to take the
        // focus off a value field.
        update([](App& app) { primitives::focus::bind_focus_keys(app); });
        logs("");
    }
    // One text per value field on screen, so an index counts shown fields, not rules: a rule
    // testing for empty adds none.
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (auto const& node : nodes("", ivra::a11y::Role::TextInput))
            out.push_back(node.value.value_or(""));
        return out;
    }
    void type_into(std::size_t field, std::string const& text)
    {
        click_node(nodes("", ivra::a11y::Role::TextInput).at(field));
        // Sends one key press per byte, so the text must be plain ASCII. The field's present text
        // stays, and the new letters join it.
        for (char c : text)
            press(std::string(1, c));
    }
};

FilterRule rule(char const* column, char const* value, FilterTest test = FilterTest::Contains)
{
    return { SharedString(column), SharedString(value), test };
}

TEST(FilterBuilder, AddAppendsAContainsRuleOnTheFirstFieldAndTheJoinShowsFromTwoRules)
{
    FilterFixture fx({});
    EXPECT_TRUE(fx.nodes("Match any").empty());
    fx.click_first("Add rule");
    ASSERT_EQ(fx.rules.size(), 1u);
    EXPECT_EQ(fx.rules[0], rule("a", ""));
    EXPECT_TRUE(fx.nodes("Match any").empty()) << "one rule needs no join";
    fx.click_first("Add rule");
    // Changes only the join: the two rules stay, and the third log line differs from the second in
    // "any" alone.
    fx.click_first("Match any");
    EXPECT_TRUE(fx.match_any);
    EXPECT_EQ(ComponentFixture::logs(TARGET), (std::vector<std::string> { "INFO filter builder: 1 rules, all", "INFO filter builder: 2 rules, all", "INFO filter builder: 2 rules, any" }));
}

TEST(FilterBuilder, RemovingARuleKeepsTheTypedTextsOfTheOthersWithTheirRules)
{
    FilterFixture fx({ rule("a", ""), rule("b", ""), rule("c", "") });
    fx.type_into(0, "x");
    fx.type_into(1, "yy");
    fx.type_into(2, "zzz");
    EXPECT_TRUE(ComponentFixture::logs(TARGET).empty()) << "typing writes no record";
    // One change per key press: 1 + 2 + 3 letters.
    EXPECT_EQ(fx.changes.size(), 6u) << "but reports every change";
    fx.click_first("Remove", 0);
    ASSERT_EQ(fx.rules.size(), 2u);
    // Text fields are matched to rules by position, so a removal must drop the same index from
    // both; otherwise "x" would now sit beside b's rule.
    EXPECT_EQ(fx.rules[0], rule("b", "yy"));
    EXPECT_EQ(fx.rules[1], rule("c", "zzz"));
    EXPECT_EQ(fx.texts(), (std::vector<std::string> { "yy", "zzz" }));
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO filter builder: 2 rules, all" });
}

TEST(FilterBuilder, TheFocusedFieldKeepsItsTextUntilItLosesFocus)
{
    FilterFixture fx({ rule("a", "old") });
    fx.keep_values = false;
    fx.type_into(0, "new");
    // This draw hands the builder the host's "old" while the field has the focus.
    fx.redraw();
    EXPECT_EQ(fx.texts(), std::vector<std::string> { "oldnew" }) << "the host's older value does not overwrite the field being typed in";
    EXPECT_EQ(fx.changes.back()[0].value, "oldnew");
    fx.press("tab");
    fx.redraw();
    EXPECT_EQ(fx.texts(), std::vector<std::string> { "old" }) << "after the blur the host's value shows";
}

TEST(FilterBuilder, IsEmptyHidesTheValueFieldAndKeepsItsText)
{
    FilterFixture fx({ rule("a", "keep", FilterTest::Empty), rule("zz", "") });
    // Only the second rule's field is on screen, as the first tests for empty.
    EXPECT_EQ(fx.texts(), std::vector<std::string> { "" });
    auto selects = fx.nodes("", ivra::a11y::Role::ComboBox);
    // Two selects per rule, one for the column and one for the test, so index 2 belongs to the
    // second rule.
    ASSERT_EQ(selects.size(), 4u);
    EXPECT_EQ(selects[2].value, "zz") << "a column no field has shows as itself";
    // Set on the host's side without a click; "keep" stayed in the rule's value while its field
    // was hidden.
    fx.rules[0].test = FilterTest::Contains;
    fx.redraw();
    EXPECT_EQ(fx.texts(), (std::vector<std::string> { "keep", "" }));
    fx.fields.clear();
    fx.redraw();
    EXPECT_TRUE(fx.nodes("Add rule").empty()) << "nothing to add without fields";
}

}
}
