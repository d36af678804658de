/*
 * Checks the tab strip at two levels: the pure key-stepping function from a table of cases, and
 * the whole strip drawn in a simulated window and driven by clicks, keys and ticks. The fixtures
 * hold the strip's inputs as plain fields that the tree callback reads on each build, so a test
 * changes a field, calls redraw() to apply it and then settle() to let the motion finish. Results
 * come back through the recorded callbacks, the quads and sprites of the drawn scene, the slide
 * entity's record of tab positions and the accessibility updates. The strip reports a new
 * selection but leaves it to its owner, so the selected field changes only when a test sets it.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/motion/slide.h"
#include "components/navigation/tabs.h"
#include "components/primitives/focus.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::navigation {
namespace {

using namespace std::chrono_literals;
using forms::options::Choice;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// Sets key and label through the initializer and the other two by name. Without an icon argument
// the tab counts as one without an icon, which matters to the tests on dropped labels.
Choice tab(char const* key, char const* label, std::uint16_t icon = Choice::NO_ICON, bool disabled = false)
{
    Choice out { SharedString(key), SharedString(label) };
    out.icon = icon;
    out.disabled = disabled;
    return out;
}

// The cases separate two answers: whether the key belongs to the strip, and which tab it leads to.
// A key can be handled and still lead nowhere.
TEST(TabKeys, StepToTheNextEnabledTabWithWrapAround)
{
    using tabs::key_step;
    // Tabs 0..3 with tab 2 disabled, unless the case says otherwise.
    std::vector<bool> some { true, true, false, true };
    // Tabs exist here but none can be chosen: keys are still handled, with no target. The empty
    // list further down differs, as there even "right" is not handled.
    std::vector<bool> none { false, false, false };
    struct Case {
        char const* key;
        std::vector<bool> enabled;
        // Nothing selected is a valid start: "right" then takes the first enabled tab and "left"
        // the last.
        std::optional<std::size_t> selected;
        bool vertical;
        bool handled;
        std::optional<std::size_t> to;
    };
    // With tab 2 disabled, "right" from 1 skips it and lands on 3, and from 3 wraps to 0; "left"
    // from 3 skips back to 1. "end" stops at the last enabled tab, so with { true, true, false }
    // it gives 1. An arrow across the strip's direction is not handled.
    for (auto const& [key, enabled, selected, vertical, handled, to] : std::initializer_list<Case> {
             { "right", some, 1, false, true, 3 },
             { "right", some, 3, false, true, 0 },
             { "left", some, 0, false, true, 3 },
             { "left", some, 3, false, true, 1 },
             { "right", some, std::nullopt, false, true, 0 },
             { "left", some, std::nullopt, false, true, 3 },
             { "home", some, 3, false, true, 0 },
             { "end", some, 0, false, true, 3 },
             { "end", { true, true, false }, 0, false, true, 1 },
             { "down", some, 1, true, true, 3 },
             { "up", some, 0, true, true, 3 },
             { "right", some, 1, true, false, std::nullopt },
             { "down", some, 1, false, false, std::nullopt },
             { "right", none, std::nullopt, false, true, std::nullopt },
             { "home", none, 0, false, true, std::nullopt },
             { "right", {}, std::nullopt, false, false, std::nullopt },
             { "enter", some, 1, false, false, std::nullopt },
         }) {
        auto step = key_step(key, enabled, selected, vertical);
        EXPECT_EQ(step.handled, handled) << key;
        EXPECT_EQ(step.to, to) << key << " from " << (selected ? std::to_string(*selected) : "none") << (vertical ? " vertical" : "");
    }
}

// The inputs and records of the strip, kept in a base of their own that precedes ComponentFixture.
// Bases are constructed in order, so these fields are ready before the window's constructor
// receives the callback that reads them.
struct TabsData {
    // All four tabs carry an icon and "c" is disabled, so steps and clicks have an unavailable tab
    // between two enabled ones.
    std::vector<Choice> list { tab("a", "Alpha", 1), tab("b", "Beta", 2), tab("c", "Gamma", 3, true), tab("d", "Delta", 4) };
    std::optional<SharedString> selected = SharedString("a");
    tabs::Placement placement = tabs::Placement::Top;
    float width = 500;
    // A font family set around the strip, as a window sets its interface font.
    std::optional<SharedString> family;
    bool with_panel = false;
    // Keys passed to on_change, in order. The callback only records them and does not write to the
    // selected field.
    std::vector<std::string> changes;
    // One "key at x" entry for each context request, with x cut to a whole number.
    std::vector<std::string> contexts;
    // Focus handle of a small box placed after the strip; it gives focus a place to rest outside
    // the strip.
    std::optional<ivra::FocusHandle> other;
    // The strip's slide state, fetched again at each build, from which tab_boxes() reads the
    // positions.
    std::optional<ivra::Entity<motion::slide::Slide>> slide;
};

// Draws the strip in a 600 by 300 window. The callback captures this, so the fixture must stay at
// the address where it was built.
struct TabsFixture : TabsData, ComponentFixture {
    TabsFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); }, { ivra::px(600), ivra::px(300) })
    {
        // Without these bindings "shift-tab" would not move focus, and the tests could not reach
        // the strip by key.
        update([](App& app) { primitives::focus::bind_focus_keys(app); });
        // Focus starts outside the strip. The handle is dereferenced here and only tree() creates
        // it, so a first build has to come before this line.
        with_window([this](Window& window, App& app) { window.focus(*other, app); });
        redraw();
        settle();
        logs("");
    }
    // Builds the strip from the current fields, so a changed field shows only after the next
    // build.
    ivra::elements::div::Div tree(Window& window, App& app)
    {
        // Created once and reused, since a new handle at each build would lose the focus held by
        // the old one.
        if (!other)
            other = app.new_focus_handle().tab_stop(true);
        auto panel = with_panel ? std::optional(ivra::ElementBox::make(testing::block(100, 40, ivra::Hsla::black()))) : std::nullopt;
        auto strip = tabs::Tabs(ElementId::name(SharedString::from_static("sheets")))
                         .tabs(list)
                         .selected(selected)
                         .placement(placement)
                         .on_change(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>(
                             [this](SharedString const& key, Window&, App&) { changes.push_back(std::string(key.view())); }))
                         .on_context(std::make_shared<std::function<void(SharedString const&, ivra::Point<ivra::Pixels>, Window&, App&)> const>(
                             [this](SharedString const& key, ivra::Point<ivra::Pixels> at, Window&, App&) {
                                 contexts.push_back(std::string(key.view()) + " at " + std::to_string(int(at.x.value)));
                             }));
        // Finds the slide by the strip's own id and its child "slide". Both names must agree with
        // those the strip uses, or tab_boxes() would read a different record.
        slide = motion::slide::Slide::entity(ElementId::named_child(ElementId::name(SharedString::from_static("sheets")), SharedString::from_static("slide")), window, app);
        if (panel)
            std::move(strip).panel(std::move(*panel));
        // The strip comes before the focusable box, so "shift-tab" from the box goes back to the
        // strip.
        auto page = primitives::focus::FocusScope(app.new_focus_handle())
                        .root()
                        .child(ivra::ElementBox::make(div()
                                                          .style([w = width, f = family](ivra::StyleRefinement& s) {
                                                              // The width is set on the box around the strip, and
                                                              // the captured copies keep the style independent of
                                                              // later field changes.
                                                              s.size.width = ivra::Length::pixels(w);
                                                              if (f)
                                                                  s.text().font_family = *f;
                                                          })
                                                          .child(std::move(strip).render(window, app))))
                        .child(ivra::ElementBox::make(div().size(ivra::Length::pixels(20), ivra::Length::pixels(20)).track_focus(*other)));
        return div().size(ivra::Length::pixels(600), ivra::Length::pixels(300)).child(ivra::ElementBox::make(std::move(page).render(window, app)));
    }
    // Runs 40 ticks of 16 ms, 640 ms in all, which is long enough for the spring and the panel's
    // fade to reach their end in these tests.
    void settle()
    {
        for (int i = 0; i < 40; ++i)
            tick(16ms);
    }
    // The accent bar under the selected tab, or none.
    std::optional<ivra::Bounds<float>> indicator()
    {
        // Matches by colour alone and returns the first hit, so it relies on no other
        // accent-filled quad being drawn before the bar.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.accent)
                return quad.bounds;
        return std::nullopt;
    }
    // Each tab's box, found by the slide's record of it.
    std::vector<ivra::Bounds<float>> tab_boxes()
    {
        std::vector<ivra::Bounds<float>> out;
        update([&](App& app) {
            float origin = app.read(*slide).origin;
            // Starts are relative to the slide's origin: an origin of 10 and a start of 90 give x
            // 100. A tab without a record yields an empty box, so indices still match the list.
            // Only x and width mean anything; y and height are zero.
            for (auto const& rect : app.read(*slide).rects)
                out.push_back(rect ? ivra::Bounds<float> { { origin + rect->start, 0 }, { rect->length, 0 } } : ivra::Bounds<float> {});
        });
        return out;
    }
    // Takes its position from the latest record, so a click aimed with it follows the current
    // layout. An index past the end throws.
    float centre_x(std::size_t i)
    {
        auto b = tab_boxes().at(i);
        return b.origin.x + b.size.width / 2;
    }
    // Counts drawn sprites, not labels: each glyph of a label adds to it, and a tab's icon counts
    // too. Tests compare two counts and do not rely on an absolute number.
    std::size_t texts()
    {
        return scene().monochrome_sprites().size();
    }
};

TEST(Tabs, ClicksSelectEnabledTabsAndRightClicksAskForTheirMenu)
{
    TabsFixture fx;
    ASSERT_EQ(fx.tab_boxes().size(), 4u);
    // Clicks the selected "a", the disabled "c" and then "b"; only the last may report a change.
    fx.click(fx.centre_x(0), 12);
    fx.click(fx.centre_x(2), 12);
    fx.click(fx.centre_x(1), 12);
    EXPECT_EQ(fx.changes, std::vector<std::string> { "b" }) << "the selected and the disabled tab take no click";
    EXPECT_EQ(ComponentFixture::logs(std::string(tabs::LOG_TARGET)), std::vector<std::string> { "INFO tabs Name(\"sheets\"): b" });
    // A right click on the disabled "c" asks for no menu, while "d" does so without being
    // selected.
    fx.click(fx.centre_x(2), 12, ivra::MouseButton::Right);
    fx.click(fx.centre_x(3), 12, ivra::MouseButton::Right);
    EXPECT_EQ(fx.contexts, std::vector<std::string> { "d at " + std::to_string(int(fx.centre_x(3))) });
    // Holds only the context line, as the earlier read of this target has already taken the change
    // line.
    EXPECT_EQ(ComponentFixture::logs(std::string(tabs::LOG_TARGET)), std::vector<std::string> { "INFO tabs: context on d" });
}

TEST(Tabs, ArrowsMoveTheSelectionOnlyWhileTheStripHasFocus)
{
    TabsFixture fx;
    // The boxes drawn with a focus-coloured edge.
    auto edged = [&] {
        // A box may be drawn by several quads with the same bounds, so repeats are left out and
        // the size gives the number of distinct boxes.
        std::vector<ivra::Bounds<float>> out;
        for (auto const& quad : fx.scene().quads())
            if (quad.border_color == fx.theme().palette.focus && quad.border_widths.left == 1 && std::ranges::find(out, quad.bounds) == out.end())
                out.push_back(quad.bounds);
        return out;
    };
    // Focus is still on the box after the strip, so the arrow must change nothing.
    fx.press("right");
    EXPECT_TRUE(fx.changes.empty());
    EXPECT_TRUE(edged().empty());
    fx.press("shift-tab");
    ASSERT_EQ(edged().size(), 1u) << "the focused strip edges its selected tab";
    EXPECT_NEAR(edged()[0].origin.x, fx.tab_boxes()[0].origin.x, 1) << "on the first tab";
    // Both keys start from "a", as the field has not changed: "left" wraps to "d" and "end" goes
    // to "d" directly.
    fx.press("left");
    fx.press("end");
    EXPECT_EQ(fx.changes, (std::vector<std::string> { "d", "d" })) << "the owner has not moved the selection yet";
    fx.selected = SharedString("b");
    fx.redraw();
    fx.press("right");
    EXPECT_EQ(fx.changes.back(), "d") << "past the disabled tab";
    fx.placement = tabs::Placement::Left;
    fx.redraw();
    fx.changes.clear();
    // "right" is not handled in a vertical strip, so the single entry comes from "down", which
    // goes from "b" past the disabled "c" to "d".
    fx.press("right");
    fx.press("down");
    EXPECT_EQ(fx.changes, std::vector<std::string> { "d" }) << "a vertical strip steps with Up and Down";
}

TEST(Tabs, TheIndicatorSpringsToTheSelectedTabOrJumpsWithReducedMotion)
{
    for (bool reduced : { false, true }) {
        TabsFixture fx;
        // Set before the selection changes, so that the move to "d" is the one affected.
        if (reduced)
            fx.reduce_motion();
        fx.settle();
        auto boxes = fx.tab_boxes();
        auto bar = fx.indicator();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->origin.x, boxes[0].origin.x);
        EXPECT_EQ(bar->size.width, boxes[0].size.width);
        EXPECT_EQ(bar->size.height, 2);
        fx.selected = SharedString("d");
        fx.redraw();
        // Two ticks, 32 ms, are enough for the bar to leave the first tab but not to reach the
        // last.
        fx.tick(16ms);
        fx.tick(16ms);
        float from = boxes[0].origin.x, to = boxes[3].origin.x;
        float x = fx.indicator()->origin.x;
        if (reduced) {
            EXPECT_EQ(x, to);
        } else {
            EXPECT_GT(x, from);
            EXPECT_LT(x, to) << "still on its way";
        }
        // After 27 ticks in all, about 432 ms, the spring must be at or past its target; settle()
        // then brings it to the exact position.
        for (int i = 0; i < 25; ++i)
            fx.tick(16ms);
        float peak = fx.indicator()->origin.x;
        fx.settle();
        EXPECT_EQ(fx.indicator()->origin.x, to);
        if (!reduced) {
            EXPECT_GE(peak, to) << "the spring overshoots a little before it settles";
        }
        // The strip must also stop asking for frames once the bar has arrived, with or without
        // motion.
        EXPECT_TRUE(fx.settles());
    }
}

TEST(Tabs, OnlyANarrowStripOfIconTabsDropsItsLabels)
{
    struct Case {
        float width;
        bool all_icons;
        bool compact;
    };
    // Three combinations show that both conditions are needed: icons at 500 px keep the labels,
    // icons at 120 px drop them, and at 120 px one tab without an icon keeps them all.
    for (auto [width, all_icons, compact] : std::initializer_list<Case> { { 500, true, false }, { 120, true, true }, { 120, false, false } }) {
        TabsFixture fx;
        std::size_t wide = fx.texts();
        fx.width = width;
        if (!all_icons)
            fx.list[3].icon = Choice::NO_ICON;
        fx.redraw();
        fx.settle();
        if (compact) {
            EXPECT_LT(fx.texts(), wide) << width;
        } else {
            // Removing the icon of "d" may take one sprite away, so the count may fall by one with
            // every label still drawn.
            EXPECT_GE(fx.texts(), wide - (all_icons ? 0 : 1)) << width;
        }
    }
    TabsFixture fx;
    fx.placement = tabs::Placement::Left;
    // Counted before the redraw, as the full set of labels that must survive at 40 px.
    std::size_t labels = fx.texts();
    fx.width = 40;
    fx.redraw();
    fx.settle();
    EXPECT_EQ(fx.texts(), labels) << "a vertical strip keeps its labels";
}

TEST(Tabs, AStripExactlyAsWideAsItsIconTabsKeepsTheirLabels)
{
    // A strip sized by its own tabs must not find itself too narrow for them: counting a gap after
    // the last tab, or icons larger than drawn, dropped the labels of every such strip. The labels
    // are weighed in the font they are drawn in, also where the elements around the strip set it
    // (the code font is wider than the interface font the window starts with).
    for (std::optional<SharedString> family : { std::optional<SharedString> {}, std::optional(SharedString("JetBrains Mono")) }) {
        std::string in = family ? std::string(family->view()) : "the window's font";
        TabsFixture fx;
        fx.family = family;
        fx.redraw();
        fx.settle();
        // Counted anew for each family, so narrow strips are compared with a wide one in the same
        // font.
        std::size_t wide = fx.texts();
        auto boxes = fx.tab_boxes();
        ASSERT_EQ(boxes.size(), 4u);
        // The slide records each tab inside its 1 px border.
        float tabs = boxes.back().origin.x + boxes.back().size.width - boxes.front().origin.x + 2;
        // Inner edges from 1 to 399 give 399 - 1 + 2 = 400 px: a 400 px strip keeps its labels and
        // a 384 px one drops them. Rounding up keeps a fractional width from making the first
        // strip too narrow.
        for (auto [width, keeps] : { std::pair { std::ceil(tabs), true }, std::pair { tabs - 16, false } }) {
            TabsFixture narrow;
            narrow.family = family;
            narrow.width = width;
            narrow.redraw();
            narrow.settle();
            if (keeps) {
                EXPECT_EQ(narrow.texts(), wide) << width << " px for tabs " << tabs << " px wide in " << in;
            } else {
                EXPECT_LT(narrow.texts(), wide) << width << " px for tabs " << tabs << " px wide in " << in;
            }
        }
    }
}

TEST(Tabs, AStripOfIconTabsWeighsItsLabelsAgainWhenTheyOrTheSizesChange)
{
    // The strip keeps its labels' width between frames: longer labels, or a larger rem, must
    // still take the labels away from a strip whose own width stayed the same.
    TabsFixture fx;
    std::size_t wide = fx.texts();
    // Only the labels change; the keys, icons and strip width stay, so a width remembered from the
    // old labels would show here.
    for (auto& tab : fx.list)
        tab.label = SharedString(std::string(tab.label.view()) + " with a much longer name");
    fx.redraw();
    fx.settle();
    EXPECT_LT(fx.texts(), wide) << "longer labels no longer fit";
    // A fresh TabsData supplies the original short labels.
    fx.list = TabsData {}.list;
    fx.redraw();
    fx.settle();
    EXPECT_GE(fx.texts(), wide) << "the short labels fit again";
    fx.with_window([](Window& window, App&) { window.set_rem_size(ivra::px(32)); });
    fx.redraw();
    fx.settle();
    EXPECT_LT(fx.texts(), wide) << "at twice the rem the labels no longer fit";
}

// A strip far wider than the window, as a workbook of many sheets makes it.
struct LongStripFixture : TabsFixture {
    // The base has already drawn the default four tabs, so the new fields need their own redraw
    // and settle. Keys run from k1 to k40, which puts the disabled k30 at index 29 and the
    // selected k35 at index 34.
    explicit LongStripFixture(std::optional<SharedString> font = {})
    {
        family = std::move(font);
        list.clear();
        for (int i = 1; i <= 40; ++i)
            list.push_back(tab(("k" + std::to_string(i)).c_str(), ("Sheet " + std::to_string(i)).c_str(), Choice::NO_ICON, i == 30));
        selected = SharedString("k35");
        width = 4000;
        redraw();
        settle();
    }
    // The right edge of the farthest glyph drawn.
    float glyphs_end()
    {
        // Stays 0 when no sprite is drawn.
        float end = 0;
        for (auto const& sprite : scene().monochrome_sprites())
            end = std::max(end, sprite.bounds.origin.x + sprite.bounds.size.width);
        return end;
    }
    struct Read {
        ivra::a11y::NodeId id {};
        std::string label;
        bool selected = false;
        // Whether the node has any description, not what it says.
        bool described = false;
        bool clickable = false;
        std::array<double, 4> bounds {};
    };
    // The tabs as a screen reader finds them, in the order of the list that holds them.
    std::vector<Read> read_tabs()
    {
        // Activation comes before the redraw so that this frame produces an update; the last one
        // in the list is then the current state.
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<Read> out;
        list_children.clear();
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes) {
            if (node.role == ivra::a11y::Role::TabList)
                list_children = node.children;
            if (node.role == ivra::a11y::Role::Tab)
                out.push_back({ id, node.label.value_or(""), node.selected.value_or(false), node.description.has_value(), node.supports(ivra::a11y::Action::Click),
                    node.bounds.value_or(std::array<double, 4> {}) });
        }
        // Nodes arrive in no order the test relies on, so they are sorted by left edge. Comparing
        // the result with list_children then checks the reading order against the order on screen.
        std::ranges::sort(out, {}, [](Read const& r) { return r.bounds[0]; });
        return out;
    }
    // Children of the tab list node from the latest read_tabs() call, left empty if no such node
    // was found.
    std::vector<ivra::a11y::NodeId> list_children;
};

TEST(Tabs, TabsPastTheWindowsEdgeKeepTheirPlaceAndWhatAScreenReaderReadsAndShowTheirLabelsOnceInView)
{
    LongStripFixture fx;
    auto boxes = fx.tab_boxes();
    ASSERT_EQ(boxes.size(), 40u);
    // The window is 600 px wide, so the last tab starts at more than twice its width.
    ASSERT_GT(boxes.back().origin.x, 1200) << "the strip runs far past the window";
    auto tabs = fx.read_tabs();
    ASSERT_EQ(tabs.size(), 40u);
    std::vector<ivra::a11y::NodeId> in_place;
    for (auto const& read : tabs)
        in_place.push_back(read.id);
    EXPECT_EQ(fx.list_children, in_place) << "the tab list holds every tab, in the strip's order";
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE("tab " + std::to_string(i + 1));
        EXPECT_EQ(tabs[i].label, "Sheet " + std::to_string(i + 1));
        EXPECT_EQ(tabs[i].selected, i == 34);
        EXPECT_EQ(tabs[i].described, i == 29) << "only the disabled tab says it is unavailable";
        EXPECT_EQ(tabs[i].clickable, i != 29);
        // Where the slide measured the tab while its label was drawn, inside its 1 px border.
        EXPECT_FLOAT_EQ(float(tabs[i].bounds[0]), boxes[i].origin.x - 1);
        EXPECT_FLOAT_EQ(float(tabs[i].bounds[2]), boxes[i].origin.x + boxes[i].size.width + 1);
    }
    // Labels must reach close to the window's edge at 600 but not past it: tabs out of view keep
    // their nodes and places while their glyphs are not drawn.
    float in_view = fx.glyphs_end();
    EXPECT_GT(in_view, 500);
    EXPECT_LE(in_view, 600);

    // A wider window shows the labels it brings into view in its first frame.
    fx.platform_window().simulate_resize({ ivra::px(1200), ivra::px(300) });
    // No settle() here, as the labels must already be present in the first frame after the resize.
    fx.redraw();
    EXPECT_GT(fx.glyphs_end(), 1100);
    EXPECT_LE(fx.glyphs_end(), 1200);

    // Tabs in a wider font take the places they take in a strip drawn in that font from the start.
    fx.platform_window().simulate_resize({ ivra::px(600), ivra::px(300) });
    fx.redraw();
    fx.settle();
    SharedString mono("JetBrains Mono");
    fx.family = mono;
    fx.redraw();
    fx.settle();
    EXPECT_TRUE(fx.settles()) << "a strip at rest asks for no frames";
    // A second strip that uses the font from its constructor gives the reference places for the
    // strip that changed fonts while running.
    LongStripFixture drawn_so(mono);
    auto expected = drawn_so.read_tabs();
    auto moved = fx.read_tabs();
    ASSERT_EQ(moved.size(), expected.size());
    // Guards the comparison below: if the font moved nothing, equal bounds would prove nothing.
    EXPECT_GT(expected.back().bounds[0], tabs.back().bounds[0] + 100) << "the font changes the places";
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ(moved[i].bounds, expected[i].bounds) << "tab " << i + 1;
}

TEST(Tabs, ThePanelFadesInAfterEachChangeOnly)
{
    TabsFixture fx;
    fx.with_panel = true;
    fx.redraw();
    // Finds the panel by its 100 by 40 size, which is that of the block made in tree(). The result
    // -1 means no panel was drawn, which no real alpha can equal.
    auto panel_alpha = [&] {
        for (auto const& quad : fx.scene().quads())
            if (quad.bounds.size.width == 100 && quad.bounds.size.height == 40)
                return quad.background.solid.a;
        return -1.0f;
    };
    EXPECT_EQ(panel_alpha(), 1) << "shown at once before any change";
    fx.selected = SharedString("b");
    fx.redraw();
    fx.tick(16ms);
    // Read one tick after the change, when the fade must have begun but not finished.
    float early = panel_alpha();
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 1);
    fx.settle();
    EXPECT_EQ(panel_alpha(), 1);
}

TEST(Tabs, ASelectionThatNamesNoTabDrawsNoIndicator)
{
    TabsFixture fx;
    // A key that matches no tab must behave like no selection at all: no bar, and none left over
    // from the earlier "a".
    fx.selected = SharedString("zz");
    fx.redraw();
    fx.settle();
    EXPECT_FALSE(fx.indicator());
    fx.selected = std::nullopt;
    fx.redraw();
    fx.settle();
    EXPECT_FALSE(fx.indicator());
    fx.press("shift-tab");
    // With no tab to start from, "left" begins at the end of the strip, where "d" is enabled.
    fx.press("left");
    EXPECT_EQ(fx.changes, std::vector<std::string> { "d" }) << "Left with nothing selected picks the last enabled tab";
}

}
}
