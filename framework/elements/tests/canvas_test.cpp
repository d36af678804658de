/*
 * Drives canvas elements by hand through the steps of a frame: request_layout, then measure or
 * compute_layout, then prepaint, then paint. The callables handed to canvas note the bounds they
 * receive in the test's own variables or paint a quad. The tests then read those variables, or the
 * quads in the window's next frame.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/elements/canvas.h"

namespace ivra {
namespace {

using elements::canvas::canvas;
using testing::definite;
using testing::ElementFixture;

// The hue is a fraction of the colour circle, so 0 is red and a third is green.
Hsla const RED { 0, 1, 0.5f, 1 };
Hsla const GREEN { 1 / 3.0f, 1, 0.5f, 1 };

TEST(Canvas, RunsEachCallableOnceWithTheFinalBoundsAndThePrepaintValue)
{
    ElementFixture fx;
    int prepaints = 0;
    std::vector<Bounds<Pixels>> painted;
    auto element = canvas(
        [&](Bounds<Pixels> bounds, Window&, App&) {
            ++prepaints;
            // A value that depends on the bounds, here 60 for a width of 30, lets the paint
            // callable check that it was handed on.
            return bounds.size.width.value * 2;
        },
        [&](Bounds<Pixels> bounds, float doubled, Window&, App&) {
            EXPECT_EQ(doubled, bounds.size.width.value * 2);
            painted.push_back(bounds);
        });
    element.style().size = { Length::pixels(30), Length::pixels(12) };
    auto handle = ElementBox::make(std::move(element));
    handle.request_layout(fx.window, fx.app);
    // Measuring twice with different space must neither run a callable nor change the fixed size.
    handle.measure(definite(200, 100), fx.window, fx.app);
    handle.measure(definite(300, 100), fx.window, fx.app);
    handle.prepaint(fx.window, fx.app);
    handle.paint(fx.window, fx.app);
    EXPECT_EQ(prepaints, 1);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].size, (Size<Pixels> { px(30), px(12) }));
}

TEST(Canvas, WithoutARefinementTakesItsSizeFromItsParent)
{
    ElementFixture fx;
    Bounds<Pixels> seen;
    // With a single callable there is no prepaint step, and it runs at paint.
    auto handle = ElementBox::make(canvas([&](Bounds<Pixels> bounds, Window&, App&) { seen = bounds; }));
    // The child asks for its layout first because the parent's request needs its id.
    LayoutId child = handle.request_layout(fx.window, fx.app);
    Style parent;
    parent.display = Display::Flex;
    parent.size = { Length::pixels(80), Length::pixels(20) };
    parent.align_items = AlignItems::Stretch;
    LayoutId root = fx.window.request_layout(parent, child);
    fx.window.compute_layout(root, definite(500, 500), fx.app);
    handle.prepaint(fx.window, fx.app);
    handle.paint(fx.window, fx.app);
    EXPECT_EQ(seen.size, (Size<Pixels> { px(0), px(20) })) << "no width of its own, the row's height by stretching";
}

TEST(Canvas, PaintsBetweenItsBackgroundAndItsBorder)
{
    ElementFixture fx;
    auto element = canvas([](Bounds<Pixels> bounds, Window& window, App&) {
        window.paint_quad(PaintQuad { .background = Background::solid_color(GREEN), .bounds = bounds });
    });
    element.style().size = { Length::pixels(40), Length::pixels(40) };
    element.style().background = Background::solid_color(RED);
    element.style().extras().border_color = Hsla::black();
    element.style().extras().border_widths = { AbsoluteLength::pixels(2), AbsoluteLength::pixels(2), AbsoluteLength::pixels(2), AbsoluteLength::pixels(2) };
    auto handle = ElementBox::make(std::move(element));
    handle.request_layout(fx.window, fx.app);
    handle.measure(definite(100, 100), fx.window, fx.app);
    handle.prepaint(fx.window, fx.app);
    handle.paint(fx.window, fx.app);
    auto const& quads = fx.window.next_frame().scene.quads();
    // Only a lower bound, since the number of quads a border takes does not matter here; the loop
    // below covers however many there are.
    ASSERT_GE(quads.size(), 3u);
    EXPECT_EQ(quads[0].background.solid, RED);
    EXPECT_EQ(quads[1].background.solid, GREEN);
    for (std::size_t i = 2; i < quads.size(); ++i)
        EXPECT_EQ(quads[i].border_color, Hsla::black()) << "the border comes last";
}

}
}
