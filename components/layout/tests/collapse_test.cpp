/*
 * Draws a collapsible section and an app shell through a ComponentFixture and checks where their
 * parts land. In FoldFixture a column holds the section with the marker right below it, and the
 * marker's callback stores its top on each frame, so a test reads the section's height as one
 * number. The fold tests call toggle, which redraws at once, and then tick to move the clock along
 * the animation. The shell test instead collects the bounds of its four parts in locals.
 */
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "components/layout/collapse.h"
#include "components/layout/page.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::layout {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementBox;
using ivra::Length;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::Block;
using ivra::testing::sized;
using testing::block;
using testing::ComponentFixture;

// A section of 80 px of content above a marker whose top tells the section's height.
struct FoldState {
    bool shown;
    std::optional<float> marker;
};

// FoldState stands first because bases are built in order: the tree given to ComponentFixture
// reads `shown` and writes `marker` through `this`, so both must exist before that base and
// outlive it.
struct FoldFixture : FoldState, ComponentFixture {
    explicit FoldFixture(bool open)
        : FoldState { open, std::nullopt }
        , ComponentFixture([this](Window&, App&) {
            auto section = collapse::Collapsible(ivra::ElementId::name(ivra::SharedString::from_static("section")), this->shown).child(ElementBox::make(block(100, 80)));
            auto column = div().style([](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
            });
            return std::move(column)
                .child(ivra::into_element(std::move(section)))
                .child(ElementBox::make(Block { sized(10, 10), std::nullopt, {}, {}, [this](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) {
                                                   marker = bounds.origin.y.value;
                                               } }));
        })
    {
        // Fills `marker` before a test looks at it; the tests dereference it without checking.
        redraw();
    }
    void toggle(bool to)
    {
        shown = to;
        redraw();
    }
};

TEST(Collapsible, AFirstRenderShowsItsStateAtOnce)
{
    FoldFixture open(true);
    EXPECT_EQ(open.marker, 80);
    EXPECT_TRUE(open.settles()) << "no animation";
    FoldFixture shut(false);
    EXPECT_EQ(shut.marker, 0) << "closed takes no height";
}

TEST(Collapsible, FoldsWithEaseInOutOver200MsBothWays)
{
    FoldFixture fx(true);
    fx.toggle(false);
    // The redraw inside toggle falls at time zero of the animation, so the full height still
    // stands.
    EXPECT_EQ(fx.marker, 80);
    fx.tick(50ms);
    // 50 of 200 ms is t = 0.25; the first half of the curve is 4t³ = 0.0625, which leaves 80 ×
    // 0.9375 = 75 px.
    EXPECT_NEAR(*fx.marker, 80 * (1 - 4 * 0.25f * 0.25f * 0.25f), 1e-3);
    fx.tick(50ms);
    EXPECT_NEAR(*fx.marker, 40, 1e-3) << "h/2 at 100 ms";
    fx.tick(100ms);
    EXPECT_EQ(fx.marker, 0);
    EXPECT_TRUE(fx.settles()) << "settled and shut: no more frames";

    fx.toggle(true);
    fx.tick(100ms);
    EXPECT_NEAR(*fx.marker, 40, 1e-3) << "opening from its measured height";
    fx.tick(100ms);
    EXPECT_EQ(fx.marker, 80);
}

TEST(Collapsible, WithReducedMotionAToggleTakes1Ms)
{
    FoldFixture fx(true);
    fx.reduce_motion();
    fx.toggle(false);
    fx.tick(1ms);
    EXPECT_EQ(fx.marker, 0);
}

TEST(AppShell, BarsKeepToTheEdgesAndTheSideKeepsItsWidth)
{
    // The bars leave 300 - 30 - 20 = 250 px for the middle, so one page is shorter than that room
    // and the other far taller; neither may push the bottom bar away from 280.
    for (float page : { 50.0f, 2000.0f }) {
        // Declared before the fixture, because the callbacks from `seen` keep references to these
        // for as long as the fixture can draw.
        ivra::Bounds<ivra::Pixels> top, side, bottom, main;
        auto seen = [](ivra::Bounds<ivra::Pixels>& into) { return [&into](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) { into = bounds; }; };
        ComponentFixture fx([&](Window&, App&) {
            auto shell = page::AppShell(ElementBox::make(Block { sized(400, 30), std::nullopt, {}, {}, seen(top) }),
                ElementBox::make(Block { sized(60, 10), std::nullopt, {}, {}, seen(side) }), ElementBox::make(Block { sized(400, 20), std::nullopt, {}, {}, seen(bottom) }))
                             .child(ElementBox::make(Block { [&] {
                                                                ivra::Style style;
                                                                style.size.height = Length::pixels(page);
                                                                return style;
                                                            }(),
                                 std::nullopt, {}, {}, seen(main) }));
            return div().size(Length::pixels(400), Length::pixels(300)).child(ivra::into_element(std::move(shell)));
        });
        fx.redraw();
        EXPECT_EQ(top.origin.y.value, 0) << page;
        EXPECT_EQ(bottom.origin.y.value, 280) << page;
        EXPECT_EQ(side.origin.x.value, 0);
        EXPECT_EQ(side.size.width.value, 60);
        EXPECT_EQ(main.origin.x.value, 60);
        EXPECT_EQ(main.size.width.value, 340);
    }
}

}
}
