/*
 * Exercises a window's services by calling them directly, with no element tree behind them. The
 * element state tests store values under a path and a type, then end the frame with `finish_frame`
 * to see which values the next lookup still finds. The text style, content mask, offset and view
 * tests nest `with_...` scopes, whose callbacks read the value in force while they run. The
 * rounding tests need no window and check plain functions, whose results also explain the line
 * heights and offsets expected further down.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/value/tests/allocation_counter.h"
#include "framework/window/window.h"

namespace ivra {
namespace {

GlobalElementId path(std::initializer_list<char const*> names)
{
    std::vector<ElementId> ids;
    for (auto name : names)
        ids.push_back(ElementId::name(name));
    return GlobalElementId(ids);
}

// One visit of an element to its state: the value it found (-1 when fresh, -2 when absent), then
// the value it stores.
int visit(Window& window, GlobalElementId const* id, int store)
{
    // The callback's pair is split: the first half comes back to the caller, the second is stored
    // for the key. One call therefore reads the old value and replaces it. -1 and -2 work as
    // markers only because the tests store no negative numbers.
    return window.with_element_state<int>(id, [&](Window&, ElementStateInput<int> input) {
        int seen = input.kind == ElementStateInput<int>::Kind::Absent ? -2 : input.state.value_or(-1);
        return std::pair { seen, std::optional(store) };
    });
}

TEST(ElementState, CarriesStateIntoTheNextFrameOnlyWhenLookedUp)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    auto cell = path({ "grid", "cell" });
    EXPECT_EQ(visit(window, &cell, 1), -1);
    EXPECT_EQ(visit(window, &cell, 2), 1) << "a second step of the same frame sees the first step's state";
    window.finish_frame();
    EXPECT_EQ(visit(window, &cell, 3), 2) << "frame N+1 sees frame N's state";
    window.finish_frame();
    // The first finish ends the frame that stored 3; the second ends a frame with no lookup of the
    // key, which is enough to lose it.
    window.finish_frame();
    EXPECT_EQ(visit(window, &cell, 4), -1) << "a frame that did not look it up dropped it";
}

TEST(ElementState, KeepsStatesOfDifferentTypesApartAndGivesNoStateWithoutAnId)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    auto cell = path({ "cell" });
    visit(window, &cell, 5);
    // The path already holds the int 5, yet the string lookup must be `Fresh`: the type is part of
    // the key.
    auto text = window.with_element_state<std::string>(&cell, [](Window&, ElementStateInput<std::string> input) {
        return std::pair { input.kind == ElementStateInput<std::string>::Kind::Fresh, std::optional<std::string>("text") };
    });
    EXPECT_TRUE(text);
    EXPECT_EQ(visit(window, nullptr, 9), -2);
    // Still 5, so neither the string stored at the same path nor the 9 passed without an id
    // replaced the int.
    EXPECT_EQ(visit(window, &cell, 6), 5);
}

TEST(ElementState, StateOfAReusedSubtreeMovesForwardThroughItsAccessedKeys)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    auto cell = path({ "view", "cell" });
    // The value 7 is stored in the first frame and not visited in the second. Only the key pushed
    // there by hand, with the type `visit` uses, keeps it for the third; without that key the last
    // visit would give -1.
    visit(window, &cell, 7);
    window.finish_frame();
    // A reused view copies the keys its elements looked up instead of visiting them again.
    window.next_frame().accessed_element_states.push_back({ cell, type_id<int>() });
    window.finish_frame();
    EXPECT_EQ(visit(window, &cell, 8), 7);
}

TEST(ElementState, ANestedStepForTheSameKeyStartsFreshAndTheOuterResultWins)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    auto cell = path({ "cell" });
    visit(window, &cell, 1);
    int inner_seen = 0;
    // The outer step finds 1. While it runs, its state is not there for the nested step, which
    // sees -1 and stores 100. The outer step then returns 1 + 1 = 2, and as it is stored last it
    // replaces the 100.
    window.with_element_state<int>(&cell, [&](Window& w, ElementStateInput<int> input) {
        inner_seen = visit(w, &cell, 100);
        // Dereferencing the state relies on the earlier visit having stored 1.
        return std::pair { 0, std::optional(*input.state + 1) };
    });
    EXPECT_EQ(inner_seen, -1);
    EXPECT_EQ(visit(window, &cell, 0), 2);
}

TEST(ElementState, ASteadyFrameAllocatesNothingForExistingState)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    // The ids are built ahead of the frames, so that making paths does not count as allocation in
    // the measured one.
    std::vector<GlobalElementId> ids;
    for (int i = 0; i < 100; ++i)
        ids.push_back(GlobalElementId(std::vector { ElementId::integer(i) }));
    auto frame = [&] {
        for (auto const& id : ids)
            for (int step = 0; step < 3; ++step)
                visit(window, &id, step);
        window.finish_frame();
    };
    // Two frames run before the counter exists: the first creates the states and the second
    // carries them over, so one-time growth stays out of the measurement.
    frame();
    frame();
    ivra_test::AllocationCounter counter;
    frame();
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(DeviceRounding, SnapsHalvesTowardZeroAndLineHeightsAwayFromZero)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        float scale;
        float snapped;
    };
    // The value is scaled, rounded to a whole device pixel with halves going toward zero, and
    // scaled back: 10.25 at scale 2 is 20.5, becomes 20 and gives 10, while 10.3 is 20.6, becomes
    // 21 and gives 10.5. Results too large for a 32-bit integer stop at its limits, and NaN gives
    // 0.
    for (auto [value, scale, snapped] : std::initializer_list<Case> {
             { 2.5f, 1, 2 }, { 2.51f, 1, 3 }, { -2.5f, 1, -2 }, { -2.51f, 1, -3 }, { 10.25f, 2, 10 }, { 10.3f, 2, 10.5f },
             { 0.25f, 2, 0 }, { 1.75f, 2, 1.5f }, { 1.8f, 2, 2 }, { 3e12f, 1, 2147483647.0f }, { -3e12f, 1, -2147483648.0f }, { nan, 1, 0 } })
        EXPECT_EQ(snap_to_device(px(value), scale), px(snapped)) << value << " at scale " << scale;
    struct LineCase {
        float value;
        float rounded;
    };
    // Halves go the other way here: 22.5 becomes 23 and -2.5 becomes -3.
    for (auto [value, rounded] : std::initializer_list<LineCase> {
             { 22.5f, 23 }, { 25.888544f, 26 }, { 24.4f, 24 }, { -2.5f, -3 }, { 0.5f, 1 }, { 3e12f, 2147483647.0f }, { nan, 0 } })
        EXPECT_EQ(round_line_height(px(value)), px(rounded)) << value;
}

TEST(TextStyleService, LineHeightFollowsTheStyleAndTheRemSize)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    EXPECT_EQ(window.text_style().font_family, ".SystemUIFont");
    EXPECT_EQ(window.line_height(), px(26));
    TextStyleRefinement rems;
    rems.line_height = DefiniteLength::rems(1.5f);
    // The rems resolve against the rem size in force: 1.5 * 15 = 22.5, which rounds up to 23.
    auto height = window.with_rem_size(px(15), [&] { return window.with_text_style(rems, [&] { return window.line_height(); }); });
    EXPECT_EQ(height, px(23));
    TextStyleRefinement big;
    big.font_size = AbsoluteLength::pixels(20);
    TextStyleRefinement colour;
    colour.color = Hsla { 0.5f, 1, 0.5f, 1 };
    window.with_text_style(big, [&] {
        window.with_text_style(colour, [&] {
            auto style = window.text_style();
            EXPECT_EQ(style.font_size, AbsoluteLength::pixels(20)) << "later entries refine earlier ones field by field";
            EXPECT_EQ(style.color, colour.color);
            // No line height is set in either refinement, yet it rises from 26 to 32 with the 20
            // pixel font: the default is relative to the font size.
            EXPECT_EQ(window.line_height(), px(32));
        });
    });
    EXPECT_EQ(window.text_style().font_size, AbsoluteLength::rems(1));
}

// Each level's style is worked out once and kept while the level stands: a sibling that takes a
// popped level's place, or the outer level read again, must not see what the popped one set.
TEST(TextStyleService, AStyleAskedUnderAPoppedLevelIsTheOneOfTheLevelsThatStand)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    TextStyleRefinement big;
    big.font_size = AbsoluteLength::pixels(20);
    TextStyleRefinement red;
    red.color = Hsla { 0, 1, 0.5f, 1 };
    TextStyleRefinement bold;
    bold.font_weight = 700;
    window.with_text_style(big, [&] {
        EXPECT_EQ(window.text_style().font_size, AbsoluteLength::pixels(20));
        // Reading the style here matters: it makes the window work out a red style at this depth,
        // which the bold sibling at the same depth must not be given.
        window.with_text_style(red, [&] { EXPECT_EQ(window.text_style().color, red.color); });
        window.with_text_style(bold, [&] {
            auto style = window.text_style();
            EXPECT_EQ(style.font_weight, 700);
            EXPECT_EQ(style.color, Hsla::black()) << "the sibling before it was popped";
            EXPECT_EQ(style.font_size, AbsoluteLength::pixels(20));
        });
        auto outer = window.text_style();
        EXPECT_EQ(outer.font_weight, 400);
        EXPECT_EQ(outer.color, Hsla::black());
    });
    EXPECT_EQ(window.text_style().font_size, AbsoluteLength::rems(1));
}

TEST(ContentMaskService, NeverGrowsInsideAnElement)
{
    testing::ElementFixture fx(testing::WindowSetup { .viewport_size = { px(200), px(100) } });
    auto& window = fx.window;
    EXPECT_EQ(window.content_mask().bounds, (Bounds<Pixels> { { px(0), px(0) }, { px(200), px(100) } }));
    ContentMask inner { { { px(10), px(10) }, { px(50), px(50) } } };
    ContentMask larger { { { px(0), px(0) }, { px(500), px(500) } } };
    ContentMask disjoint { { { px(100), px(80) }, { px(10), px(10) } } };
    window.with_content_mask(inner, [&] {
        window.with_content_mask(larger, [&] { EXPECT_EQ(window.content_mask(), inner); });
        window.with_content_mask(disjoint, [&] {
            // The inner mask ends at 60, 60, before this one starts at 100, 80. The intersection
            // keeps the later origin and its size stops at zero instead of going negative.
            EXPECT_EQ(window.content_mask().bounds, (Bounds<Pixels> { { px(100), px(80) }, { px(0), px(0) } }));
        });
    });
}

TEST(ElementOffsetService, AddsNestedOffsetsAndSnapsThemIntoLayoutBounds)
{
    testing::ElementFixture fx({ .scale_factor = 2 });
    auto& window = fx.window;
    auto leaf = window.request_layout(Style {}, std::span<LayoutId const>());
    window.compute_layout(leaf, testing::definite(100, 100), fx.app);
    window.with_element_offset({ px(0), px(0) }, [&] { EXPECT_EQ(window.element_offset(), (Point<Pixels> { px(0), px(0) })); });
    window.with_element_offset({ px(10.25f), px(10.3f) }, [&] {
        EXPECT_EQ(window.layout_bounds(leaf).origin, (Point<Pixels> { px(10), px(10.5f) }));
        // The offset itself stays unsnapped: 10.25 + 1 = 11.25. Adding to the snapped 10 would
        // give 11, and rounding errors would pile up with depth.
        window.with_element_offset({ px(1), px(2) }, [&] { EXPECT_EQ(window.element_offset(), (Point<Pixels> { px(11.25f), px(12.3f) })); });
    });
    EXPECT_EQ(window.element_offset(), (Point<Pixels> { px(0), px(0) }));
}

TEST(LayoutService, UnitesTheBoundsOfNodes)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    auto sized = [&](float w, float h) {
        Style style;
        style.size = { Length::pixels(w), Length::pixels(h) };
        return window.request_layout(style, std::span<LayoutId const>());
    };
    std::vector<LayoutId> children { sized(30, 10), sized(20, 40) };
    Style row;
    row.display = Display::Flex;
    auto root = window.request_layout(row, std::span<LayoutId const>(children));
    window.compute_layout(root, testing::definite(300, 300), fx.app);
    Bounds<Pixels> start { { px(5), px(5) }, { px(1), px(1) } };
    // With no nodes to unite, the start bounds come back unchanged.
    EXPECT_EQ(window.layout_bounds_union({}, start), start);
    // The row puts the children side by side, at x 0 to 30 and 30 to 50, the taller being 40 high.
    // The start bounds lie inside that area and add nothing.
    EXPECT_EQ(window.layout_bounds_union(children, start), (Bounds<Pixels> { { px(0), px(0) }, { px(50), px(40) } }));
}

TEST(ViewService, NamesTheViewBeingRendered)
{
    testing::ElementFixture fx;
    auto& window = fx.window;
    EntityId outer { 1, 1 };
    EntityId inner { 2, 3 };
    window.with_rendered_view(outer, [&] {
        window.with_rendered_view(inner, [&] { EXPECT_EQ(window.current_view(), inner); });
        // Leaving the inner scope brings back the outer view, so work done after a nested view
        // still counts for its parent.
        EXPECT_EQ(window.current_view(), outer);
    });
}

}
}
