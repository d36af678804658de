// A styled box paints shadows, background and inset shadows below its contents and the border
// above them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/window/paint_style.h"

namespace ivra {
namespace {

Hsla const RED { 0, 1, 0.5f, 1 };
Hsla const BLUE { 2 / 3.0f, 1, 0.5f, 1 };
// Kept for the contents' marker: `layers` and the radius test recognise the marker by this solid
// colour, so a style under test must not fill its background with it.
Hsla const GREEN { 1 / 3.0f, 1, 0.5f, 1 };

Bounds<Pixels> box(float x, float y, float w, float h)
{
    return { { px(x), px(y) }, { px(w), px(h) } };
}

// The scene's log as letters: S outer shadow, I inset shadow, Q quad, C the contents' marker quad.
std::string layers(Scene const& scene)
{
    std::string out;
    for (auto const& operation : scene.paint_operations()) {
        auto const* primitive = std::get_if<scene::Primitive>(&operation);
        // The log also holds entries that are not primitives; they are passed over and leave no
        // letter.
        if (!primitive)
            continue;
        // A primitive that is neither shadow nor quad becomes a question mark, so an unexpected
        // one breaks the comparison instead of going unnoticed.
        if (auto const* s = std::get_if<scene::Shadow>(primitive))
            out += s->inset ? 'I' : 'S';
        else if (auto const* q = std::get_if<scene::Quad>(primitive))
            out += q->background.solid == GREEN ? 'C' : 'Q';
        else
            out += '?';
    }
    return out;
}

struct Painted {
    testing::ElementFixture fx;
    // Paints the style around a callback that adds one green quad, which marks the point in the
    // log where the contents ran.
    void paint(Style const& style, Bounds<Pixels> bounds = box(10, 10, 60, 40))
    {
        style.paint(bounds, fx.window, fx.app, [&](Window& window, App&) {
            window.paint_quad(PaintQuad { .background = Background::solid_color(GREEN), .bounds = box(20, 20, 10, 10) });
        });
    }
    Scene& scene() { return fx.window.next_frame().scene; }
};

Style boxed()
{
    Style style;
    style.background = Background::solid_color(RED);
    style.border_color = BLUE;
    style.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::pixels(1));
    // The inset shadow stands between two outer ones, so a result that starts with SS shows that
    // the list is sorted by kind and not painted straight through.
    style.box_shadow = { BoxShadow { .color = Hsla::black().with_alpha(0.5f), .offset = { px(0), px(2) }, .blur_radius = px(4) },
        BoxShadow { .color = Hsla::black(), .blur_radius = px(2), .inset = true },
        BoxShadow { .color = Hsla::black(), .offset = { px(1), px(1) } } };
    return style;
}

TEST(StylePaint, PaintsShadowsBackgroundInsetShadowsContentsThenTheBorder)
{
    struct Case {
        char const* what;
        void (*change)(Style&);
        char const* expected;
    };
    // The full string reads as two outer shadows, the background, the inset shadow, the contents,
    // then four quads for the border. The border's fill is transparent, so it is painted as strips
    // around its interior. A fill or border colour with zero alpha is left out just like a missing
    // one.
    for (auto const& [what, change, expected] : std::initializer_list<Case> {
             { "everything", [](Style&) {}, "SSQICQQQQ" },
             { "no fill", [](Style& s) { s.background.reset(); }, "SSICQQQQ" },
             { "a transparent fill", [](Style& s) { s.background = Background::solid_color(RED.with_alpha(0)); }, "SSICQQQQ" },
             { "a transparent border colour", [](Style& s) { s.border_color = BLUE.with_alpha(0); }, "SSQIC" },
             { "no border colour", [](Style& s) { s.border_color.reset(); }, "SSQIC" },
             { "zero border widths", [](Style& s) { s.border_widths = {}; }, "SSQIC" },
             { "no shadows", [](Style& s) { s.box_shadow.clear(); }, "QCQQQQ" },
         }) {
        Painted p;
        Style style = boxed();
        change(style);
        p.paint(style);
        EXPECT_EQ(layers(p.scene()), expected) << what;
    }
}

TEST(StylePaint, HoldsCornerRadiiToHalfTheSmallerSide)
{
    struct Case {
        AbsoluteLength radius;
        Bounds<Pixels> bounds;
        float expected;
    };
    // Half the smaller side is the limit: 30 × 10 holds a radius of 20 to 5, and 10 × 4 holds 8 to
    // 2. Half a rem at 16 pixels gives 8, well under the limit of 50, so it stays.
    for (auto const& [radius, bounds, expected] : std::initializer_list<Case> {
             { AbsoluteLength::pixels(20), box(0, 0, 30, 10), 5 },
             { AbsoluteLength::pixels(8), box(0, 0, 10, 4), 2 },
             { AbsoluteLength::rems(0.5f), box(0, 0, 100, 100), 8 },
         }) {
        Painted p;
        Style style = boxed();
        style.corner_radii = Corners<AbsoluteLength>::all(radius);
        p.paint(style, bounds);
        // The marker quad is let through because it is painted without the style's radii.
        for (auto const& quad : p.scene().quads())
            EXPECT_TRUE(quad.background.solid == GREEN || quad.corner_radii.top_left == expected) << bounds;
        // Compares the element's own radii, which a shadow carries beside those of its cast shape.
        for (auto const& shadow : p.scene().shadows())
            EXPECT_EQ(shadow.element_corner_radii.bottom_left, expected) << bounds;
    }
}

TEST(StylePaint, GivesTheBackgroundQuadAnInvisibleBorderOfItsOwnColour)
{
    Painted p;
    Style style;
    // The gradient's first stop is half-transparent red, and the expected border colour is that
    // red at alpha 0, so a gradient lends its first stop's colour.
    style.background = Background::linear_gradient(90, { RED.with_alpha(0.5f), 0 }, { BLUE, 1 });
    style.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::rems(0.25f));
    p.paint(style);
    // The background and the marker. Widths without a border colour draw no border, and the fill
    // does not take them on either.
    ASSERT_EQ(p.scene().quads().size(), 2u);
    auto const& fill = p.scene().quads()[0];
    EXPECT_EQ(fill.border_color, RED.with_alpha(0));
    EXPECT_EQ(fill.border_widths, Edges<float> {});

    Painted bordered;
    style = boxed();
    style.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::rems(0.25f));
    bordered.paint(style);
    // The border comes after the contents, so the last quad is one of its strips. Each strip keeps
    // the widths of the whole border: 0.25 rem × 16 is 4.
    auto const& border = bordered.scene().quads().back();
    EXPECT_EQ(border.border_widths, Edges<float>::all(4)) << "rems times the rem size";
    EXPECT_EQ(border.background.solid, BLUE.with_alpha(0));
    EXPECT_EQ(border.border_color, BLUE);
}

TEST(StylePaint, RunsTheContentsUnderTheTextStyleOnlyWhenItSetsAField)
{
    Painted p;
    Style style;
    std::vector<Hsla> seen;
    std::vector<std::size_t> depth;
    // Records the colour in force while the contents run, not the one before or after them.
    auto look = [&](Window& window, App&) { seen.push_back(window.text_style().color); };
    style.paint(box(0, 0, 10, 10), p.fx.window, p.fx.app, look);
    style.text.color = RED;
    style.paint(box(0, 0, 10, 10), p.fx.window, p.fx.app, look);
    // A style with no text field set leaves the window's black in place; the second paint, with a
    // colour set, shows red.
    EXPECT_EQ(seen, (std::vector<Hsla> { Hsla::black(), RED }));
    EXPECT_EQ(p.fx.window.text_style().color, Hsla::black()) << "popped after the contents";
}

}
}
