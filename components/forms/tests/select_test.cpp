/*
 * Checks how a select steps through its choices, where its list opens and how the whole control
 * answers keys, presses and the wheel. The first tests call plain functions with tables of cases.
 * The rest run a fixture that builds the control from a form's fields at each render, so a test
 * changes a field, redraws and then looks at the result. Results are read from outside: the quads
 * in the painted scene, the picks the callback gathered and the log lines. Tests that look into
 * the open list first let time pass for it to appear.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/forms/options.h"
#include "components/forms/select.h"
#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::at;
using options::Choice;
using testing::ComponentFixture;

// The log target that the tests filter by; it takes in lines about the list as well as about the
// select.
constexpr char const* TARGET = "ulvo_ivra_component::forms::select";

// The flag in each pair means disabled, so true marks a row that cannot be picked. Key "a" gets
// the label "Label a".
std::vector<Choice> make(std::vector<std::pair<char const*, bool>> const& rows)
{
    std::vector<Choice> out;
    for (auto [key, disabled] : rows) {
        out.emplace_back(SharedString(key), SharedString(std::string("Label ") + key));
        out.back().disabled = disabled;
    }
    return out;
}

ivra::Bounds<ivra::Pixels> bounds(float x, float y, float w, float h)
{
    return { { ivra::px(x), ivra::px(y) }, { ivra::px(w), ivra::px(h) } };
}

TEST(StepChoice, WrapsPastTheEndsAndSkipsDisabledChoices)
{
    // In the mixed list rows 1 and 3 are enabled, with disabled rows between them and at both
    // ends.
    auto mixed = make({ { "a", true }, { "b", false }, { "c", true }, { "d", false }, { "e", true } });
    auto none = make({ { "a", true }, { "b", true }, { "c", true } });
    struct Case {
        std::vector<Choice> const* options;
        char const* key;
        std::size_t from;
        std::optional<std::size_t> to;
    };
    // "down" from 3 passes the disabled 4, wraps past 0 and lands on 1. With no enabled row, "up"
    // and "down" stay where they are, while "home" gives the last index and "end" the first. A key
    // that does not step gives nullopt, which differs from staying in place.
    for (auto [options, key, from, to] : std::initializer_list<Case> {
             { &mixed, "down", 1, 3 },
             { &mixed, "down", 3, 1 },
             { &mixed, "up", 1, 3 },
             { &mixed, "up", 3, 1 },
             { &mixed, "home", 3, 1 },
             { &mixed, "end", 1, 3 },
             { &mixed, "down", 0, 1 },
             { &mixed, "enter", 1, std::nullopt },
             { &none, "up", 1, 1 },
             { &none, "down", 2, 2 },
             { &none, "home", 0, 2 },
             { &none, "end", 2, 0 },
         })
        EXPECT_EQ(select::step_choice(key, *options, from), to) << key << " from " << from;
    // With no choices the answer is 0, which is not a row of the list, so callers must not index
    // with it unchecked.
    std::vector<Choice> empty;
    for (auto key : { "up", "down", "home", "end" })
        EXPECT_EQ(select::step_choice(key, empty, 0), 0u) << key;
}

TEST(StepChoice, TheDefaultRowIsTheCurrentChoiceElseTheFirstEnabledElseTheLast)
{
    auto mixed = make({ { "a", true }, { "b", false }, { "c", false } });
    auto none = make({ { "a", true }, { "b", true } });
    EXPECT_EQ(select::default_row(mixed, 2), 2u);
    EXPECT_EQ(select::default_row(mixed, std::nullopt), 1u);
    EXPECT_EQ(select::default_row(none, std::nullopt), 1u);
}

TEST(Popup, OpensAboveOnlyWhenTheRoomBelowIsShortAndSmallerThanAbove)
{
    struct Case {
        float y;
        float estimate;
        bool above;
    };
    // A 28 px trigger in a 300 px window: the room below is 272 − y.
    for (auto [y, estimate, above] : std::initializer_list<Case> {
             { 10, 112, false },
             { 200, 112, true },
             { 160, 112, false },
             { 136, 280, false },
             { 137, 280, true },
             { 100, 280, false },
         })
        EXPECT_EQ(options::opens_above(bounds(10, y, 100, 28), estimate, 300), above) << y << " " << estimate;
}

TEST(ChoiceList, EstimatesItsHeightFromItsRowsAtTheDensityUpToTheCap)
{
    // Three rows take 96, 112 and 128 px at densities 0, 1 and 2. Twenty rows stop at the cap of
    // 280.
    EXPECT_EQ(options::estimated_list_height(3, 1, 16), 112.0f);
    EXPECT_EQ(options::estimated_list_height(20, 1, 16), 280.0f);
    EXPECT_EQ(options::estimated_list_height(3, 0, 16), 96.0f);
    EXPECT_EQ(options::estimated_list_height(3, 2, 16), 128.0f);
}

// A select at (20, y), a focusable box at (300, 10) after it in Tab order, in a root focus scope.
struct Form {
    // Row 1 is disabled and the current choice "c" is row 2; the row numbers in the tests below
    // rest on this.
    std::vector<Choice> choices = make({ { "a", false }, { "b", true }, { "c", false }, { "d", false } });
    std::optional<SharedString> selected = SharedString("c");
    float y = 20;
    // When set, a pick is written back to `selected`, as an owner of the control would do.
    // Otherwise the current choice stays what it was, whatever is picked.
    bool follow = false;
    std::vector<std::string> picks;
    // Empty until the first render, since making a focus handle needs the App.
    std::optional<ivra::FocusHandle> scope;
    std::optional<ivra::FocusHandle> after;
};

// Form comes first among the bases because bases are constructed in order: the tree callback reads
// the form's fields, so they must exist before the component fixture can render.
struct SelectFixture : Form, ComponentFixture {
    SelectFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        update([](App& app) { primitives::focus::bind_focus_keys(app); });
        // Needs a render to have happened already, because `tree` is what fills `scope`.
        with_window([this](Window& window, App& app) { window.focus(*scope, app); });
        redraw();
        // Reading the logs also takes them out, so this drops the lines from the set-up and each
        // test starts with none.
        logs("");
    }
    ivra::elements::div::Div tree(Window&, App& app)
    {
        // The handles are made once and kept for later renders. New ones at each render would lose
        // the focus with every redraw.
        if (!scope) {
            scope = app.new_focus_handle();
            after = app.new_focus_handle().tab_stop(true);
        }
        // The callback records each pick before it touches `selected`, so `picks` holds it with or
        // without `follow`.
        auto control = select::Select(ElementId::name(SharedString::from_static("kind")), choices).on_change(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([this](SharedString const& key, Window&, App&) {
            picks.push_back(std::string(key.view()));
            if (follow)
                selected = key;
        }));
        if (selected)
            control = decltype(control)(std::move(control).selected(*selected));
        auto page = primitives::focus::FocusScope(*scope)
                        .root()
                        .child(ivra::ElementBox::make(at(20, y, 160, 28).child(ivra::into_element(std::move(control)))))
                        .child(ivra::ElementBox::make(at(300, 10, 20, 20).track_focus(*after)));
        // The page is 400 by 300, which leaves room for a press that is inside the window but
        // outside the control, its list and the second box.
        page = decltype(page)(std::move(page).style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::pixels(400), ivra::Length::pixels(300) }; }));
        return div().child(ivra::ElementBox::make(primitives::layer::Layer(ivra::into_element(std::move(page)))));
    }
    // The open list's panel, when it shows.
    std::optional<ivra::scene::Quad> panel()
    {
        // The scene carries no element names, so the panel is known by its overlay colour together
        // with its corner radius of 8.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.overlay && quad.corner_radii.top_left == 8)
                return quad;
        return std::nullopt;
    }
    // The highlighted row's index, from where its wash sits in the panel.
    std::optional<std::size_t> highlighted()
    {
        auto shown = panel();
        if (!shown)
            return std::nullopt;
        // The panel's first row starts 5 px below its top. With rows of 30 px, a wash 65 px down
        // gives (65 - 5) / 30 + 0.5 = 2.5, cut to row 2; the half turns the cut into rounding. The
        // index counts from the panel's top, so it holds only for a list that is not scrolled.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.hover && quad.bounds.size.height > 0)
                return std::size_t((quad.bounds.origin.y - shown->bounds.origin.y - 5) / quad.bounds.size.height + 0.5f);
        return std::nullopt;
    }
    // The centre of row `index` of the open list.
    std::pair<float, float> row_centre(std::size_t index)
    {
        // The list must be open, so tests assert the panel before they call this. The row height
        // is the panel's height less 5 px at each end, shared among all the choices, which is
        // right only while they all fit without scrolling.
        auto shown = panel();
        float row = (shown->bounds.size.height - 10) / float(choices.size());
        return { shown->bounds.origin.x + 40, shown->bounds.origin.y + 5 + row * (float(index) + 0.5f) };
    }
    void settle()
    {
        // Ten frames of 16 ms, 160 ms in all, take the list through its opening fade.
        for (int i = 0; i < 10; ++i)
            tick(16ms);
    }
};

TEST(Select, KeysOpenAtTheCurrentChoiceSkipDisabledRowsPickAndClose)
{
    SelectFixture fx;
    // The pick of "d" becomes the current choice, which is why the second opening starts at row 3.
    fx.follow = true;
    fx.press("tab");
    EXPECT_FALSE(fx.panel());
    fx.press("down");
    fx.settle();
    ASSERT_TRUE(fx.panel());
    EXPECT_EQ(fx.highlighted(), 2u) << "opens at the current choice, not the one after it";
    fx.press("up");
    EXPECT_EQ(fx.highlighted(), 0u) << "skips the disabled row";
    fx.press("up");
    EXPECT_EQ(fx.highlighted(), 3u) << "wraps to the last";
    fx.press("enter");
    EXPECT_EQ(fx.picks, std::vector<std::string> { "d" });
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO select Name(\"kind\"): d" });
    EXPECT_FALSE(fx.panel());
    fx.press("space");
    fx.settle();
    EXPECT_EQ(fx.highlighted(), 3u);
    // Escape closes without a pick: the callback count stays at one and nothing is logged.
    fx.press("escape");
    EXPECT_FALSE(fx.panel());
    EXPECT_EQ(fx.picks.size(), 1u);
    EXPECT_TRUE(ComponentFixture::logs(TARGET).empty());
}

TEST(Select, TabbingAwayClosesTheListAtTheNextRenderWithOneLogLine)
{
    SelectFixture fx;
    fx.press("tab");
    fx.press("down");
    fx.settle();
    ASSERT_TRUE(fx.panel());
    // The first Tab focused the select; this one moves on to the box after it.
    fx.press("tab");
    EXPECT_FALSE(fx.panel());
    // One more render after the close, so a line logged at every render, and not once, would show
    // up twice.
    fx.redraw();
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "INFO list Name(\"kind\"): closed on blur" });
}

TEST(Select, APressOutsideClosesSilentlyAndRowPressesPickKeepingFocus)
{
    SelectFixture fx;
    // The trigger spans y 20 to 48, so 34 is its middle.
    fx.click(60, 34);
    fx.settle();
    ASSERT_TRUE(fx.panel()) << "a press opens the list";
    // Taken while the list is open, to show later that a press on a row did not move the focus.
    auto focus = fx.with_window([](Window& window, App&) { return window.focused(); });
    auto [dx, dy] = fx.row_centre(1);
    fx.click(dx, dy);
    EXPECT_TRUE(fx.panel()) << "a disabled row does nothing";
    EXPECT_TRUE(fx.picks.empty());
    auto [cx, cy] = fx.row_centre(2);
    fx.click(cx, cy);
    EXPECT_EQ(fx.picks, std::vector<std::string> { "c" }) << "the current choice still calls back";
    EXPECT_FALSE(fx.panel());
    EXPECT_EQ(fx.with_window([](Window& window, App&) { return window.focused(); }), focus);

    fx.click(60, 34);
    fx.settle();
    ASSERT_TRUE(fx.panel());
    // Empties the log, so the check at the end sees what the outside press itself wrote.
    ComponentFixture::logs(TARGET);
    fx.click(390, 290);
    EXPECT_FALSE(fx.panel());
    fx.redraw();
    EXPECT_TRUE(ComponentFixture::logs(TARGET).empty()) << "an outside press logs nothing";
}

TEST(Select, OpensAboveAtTheWindowsBottomAndFadesInWithinAMillisecondWithReducedMotion)
{
    SelectFixture fx;
    // Only 300 - 250 - 28 = 22 px remain below the trigger, far less than the four rows need.
    fx.y = 250;
    fx.reduce_motion();
    fx.click(60, 264);
    fx.tick(1ms);
    auto shown = fx.panel();
    ASSERT_TRUE(shown);
    // The list's bottom edge keeps a gap of at least 4 px above the trigger.
    EXPECT_LE(shown->bounds.origin.y + shown->bounds.size.height, 250 - 4);
    EXPECT_EQ(shown->background.solid.a, fx.theme().palette.overlay.a) << "fully shown";

    // Moved before the Escape, so the trigger is drawn at the top again by the time the click at
    // 34 comes.
    fx.y = 20;
    fx.press("escape");
    fx.click(60, 34);
    fx.tick(1ms);
    shown = fx.panel();
    ASSERT_TRUE(shown);
    // Below the trigger the same gap applies: 20 + 28 + 4 = 52.
    EXPECT_EQ(shown->bounds.origin.y, 20 + 28 + 4);
    EXPECT_EQ(shown->bounds.size.width, 160) << "the list is at least as wide as its trigger";
}

TEST(Select, AnEnabledSelectWithoutChoicesShowsDisabledAndLogsAnError)
{
#ifndef NDEBUG
    GTEST_SKIP() << "the empty list also asserts in debug builds";
#endif
    SelectFixture fx;
    // Emptied after the fixture has started with four choices, so the error line comes from the
    // redraw below.
    fx.choices.clear();
    fx.redraw();
    EXPECT_EQ(ComponentFixture::logs(TARGET), std::vector<std::string> { "ERROR select Name(\"kind\") has no choices" });
    fx.press("tab");
    fx.press("down");
    fx.click(60, 34);
    EXPECT_FALSE(fx.panel());
    bool sunken = false;
    // The list staying shut does not show that the control looks disabled; the sunken fill does.
    for (auto const& quad : fx.scene().quads())
        sunken |= quad.background.solid == fx.theme().palette.sunken;
    EXPECT_TRUE(sunken);
}

TEST(Select, ALongListBuildsTheRowsInViewAndKeepsEveryRowReachable)
{
    SelectFixture fx;
    fx.choices.clear();
    for (int i = 0; i < 5000; ++i)
        fx.choices.emplace_back(SharedString(fmt::format("k{}", i)), SharedString(fmt::format("Row {}", i)));
    // Starts in the middle, so the list has to scroll before the current row can be seen at all.
    fx.selected = SharedString("k2500");
    fx.redraw();
    fx.press("tab");
    fx.press("down");
    fx.settle();
    auto panel = fx.panel();
    ASSERT_TRUE(panel);
    // The fixture's own `highlighted` works out an index from the panel's top, which a scrolled
    // list would make wrong. Here the quad itself is returned, to compare its edges with the
    // panel's.
    auto highlighted = [&]() -> std::optional<ivra::scene::Quad> {
        for (auto const& quad : fx.scene().quads())
            if (quad.background.solid == fx.theme().palette.hover)
                return quad;
        return std::nullopt;
    };
    auto shown = highlighted();
    ASSERT_TRUE(shown) << "the current choice is brought into view";
    EXPECT_GE(shown->bounds.origin.y, panel->bounds.origin.y);
    EXPECT_LE(shown->bounds.origin.y + shown->bounds.size.height, panel->bounds.origin.y + panel->bounds.size.height);
    // With 5000 rows, one quad a row would pass this limit many times over.
    EXPECT_LT(fx.scene().quads().size(), 200u) << "only the rows in view are built";
    // The wheel scrolls the rows in view away from the highlight and brings others in.
    auto glyphs = [&] { return fx.scene().monochrome_sprites().size() + fx.scene().subpixel_sprites().size() + fx.scene().polychrome_sprites().size(); };
    fx.wheel(panel->bounds.origin.x + 20, panel->bounds.origin.y + 40, 0, -3000);
    fx.settle();
    EXPECT_FALSE(highlighted()) << "scrolled past the highlighted row";
    EXPECT_GT(glyphs(), 50u) << "the rows scrolled to are drawn";
    // The highlight moves from a row that is scrolled out of view to the last one, and the list
    // must scroll along with it.
    fx.press("end");
    fx.settle();
    shown = highlighted();
    ASSERT_TRUE(shown) << "the last row is reached";
    EXPECT_LE(shown->bounds.origin.y + shown->bounds.size.height, panel->bounds.origin.y + panel->bounds.size.height);
    fx.follow = true;
    fx.press("enter");
    EXPECT_EQ(fx.picks, std::vector<std::string> { "k4999" });
}

TEST(Select, AHighlightPastShrunkenChoicesFallsBackToTheDefaultRow)
{
    SelectFixture fx;
    fx.choices = make({ { "a", false }, { "b", false }, { "c", false }, { "d", false }, { "e", false } });
    fx.selected.reset();
    fx.press("tab");
    fx.press("end");
    fx.press("down");
    fx.press("end");
    fx.settle();
    EXPECT_EQ(fx.highlighted(), 4u);
    // Row 4 no longer exists in a list of two. No choice is current and "x" is disabled, so the
    // highlight falls to row 1.
    fx.choices = make({ { "x", true }, { "y", false } });
    fx.redraw();
    EXPECT_EQ(fx.highlighted(), 1u);
}

}
}
