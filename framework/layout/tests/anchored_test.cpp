/*
 * Checks the placement arithmetic of overlays with plain numbers, calling the functions directly
 * without building a layout tree. The tests go from single steps to the whole: first the corner an
 * anchor gives and its opposites, then anchored_offset with flipping, margins and insets, then its
 * rounding, and last the union of child bounds and the style. Cases sit in tables whose failure
 * message names the row. Cases that depend on the window's edges reckon with one shared viewport
 * of 800 by 600.
 */
#include "framework/layout/anchored.h"

#include <vector>

#include <gtest/gtest.h>

using namespace ivra;

namespace {
Point<Pixels> pt(float x, float y) { return { px(x), px(y) }; }
Size<Pixels> sz(float w, float h) { return { px(w), px(h) }; }
Bounds<Pixels> rect(float x, float y, float w, float h) { return { pt(x, y), sz(w, h) }; }
Size<Pixels> const VIEWPORT = sz(800, 600);
}

TEST(Anchored, PlacesEachAnchorOnThePoint)
{
    // `origin` is the top left corner the overlay must get; the last two are the anchors expected
    // after a sideways and an up-down flip.
    struct Case {
        OverlayAnchor anchor;
        Point<Pixels> origin;
        OverlayAnchor horizontal, vertical;
    };
    // The point is (100, 100) and the overlay 40 by 20, so TopRight starts at 100 - 40 = 60 and a
    // middle anchor backs off by half, 100 - 20 = 80. A middle anchor is its own opposite along
    // the axis it is centred on.
    for (auto [anchor, origin, horizontal, vertical] : std::initializer_list<Case> {
             { OverlayAnchor::TopLeft, pt(100, 100), OverlayAnchor::TopRight, OverlayAnchor::BottomLeft },
             { OverlayAnchor::TopRight, pt(60, 100), OverlayAnchor::TopLeft, OverlayAnchor::BottomRight },
             { OverlayAnchor::BottomLeft, pt(100, 80), OverlayAnchor::BottomRight, OverlayAnchor::TopLeft },
             { OverlayAnchor::BottomRight, pt(60, 80), OverlayAnchor::BottomLeft, OverlayAnchor::TopRight },
             { OverlayAnchor::TopMiddle, pt(80, 100), OverlayAnchor::TopMiddle, OverlayAnchor::BottomMiddle },
             { OverlayAnchor::BottomMiddle, pt(80, 80), OverlayAnchor::BottomMiddle, OverlayAnchor::TopMiddle },
             { OverlayAnchor::LeftMiddle, pt(100, 90), OverlayAnchor::RightMiddle, OverlayAnchor::LeftMiddle },
             { OverlayAnchor::RightMiddle, pt(60, 90), OverlayAnchor::LeftMiddle, OverlayAnchor::RightMiddle },
         }) {
        EXPECT_EQ(overlay_origin(anchor, pt(100, 100), sz(40, 20)), origin) << int(anchor);
        EXPECT_EQ(horizontal_opposite(anchor), horizontal) << int(anchor);
        EXPECT_EQ(vertical_opposite(anchor), vertical) << int(anchor);
    }
}

TEST(Anchored, FlipsAndKeepsInside)
{
    struct Case {
        char const* what;
        AnchoredPlacement placement;
        Bounds<Pixels> element;
        Size<Pixels> content;
        std::optional<Edges<Pixels>> inset;
        Point<Pixels> top_left;
    };
    // Builds a placement that flips by default; a row passes another fit only where it tests one.
    auto placed = [](OverlayAnchor anchor, std::optional<Point<Pixels>> at, std::optional<Point<Pixels>> offset = {},
                      OverlayFit fit = OverlayFit::flip_to_fit()) {
        AnchoredPlacement p;
        p.anchor = anchor;
        p.anchor_position = at;
        p.offset = offset;
        p.fit = fit;
        return p;
    };
    // Worked rows: 750 + 100 passes 800, so the flipped box starts at 750 - 100 = 650. With a
    // width of 780 neither side has room, and the box is pushed to 800 - 780 = 20. The offset row
    // reaches 580 + 4 + 50 = 634, past 600, and flips to 580 - 50 = 530, without the 4. Margin 8
    // and inset 10 make 18; at 900 wide the left limit of 18 wins over the right one.
    std::vector<Case> cases {
        { "defaults sit on the element's origin", AnchoredPlacement {}, rect(30, 40, 10, 10), sz(100, 50), std::nullopt, pt(30, 40) },
        { "passing the right edge flips to TopRight", placed(OverlayAnchor::TopLeft, pt(750, 100)), rect(0, 0, 0, 0), sz(100, 50), std::nullopt, pt(650, 100) },
        { "no room on either side: pushed left to the edge", placed(OverlayAnchor::TopLeft, pt(50, 100)), rect(0, 0, 0, 0), sz(780, 50), std::nullopt, pt(20, 100) },
        { "BottomMiddle past the top flips to TopMiddle", placed(OverlayAnchor::BottomMiddle, pt(400, 30)), rect(0, 0, 0, 0), sz(100, 50), std::nullopt, pt(350, 30) },
        { "a middle anchor never flips sideways", placed(OverlayAnchor::TopMiddle, pt(790, 100)), rect(0, 0, 0, 0), sz(100, 50), std::nullopt, pt(700, 100) },
        { "after a flip the offset no longer applies", placed(OverlayAnchor::TopLeft, pt(100, 580), pt(0, 4)), rect(0, 0, 0, 0), sz(100, 50), std::nullopt, pt(100, 530) },
        { "margins and client inset add up", placed(OverlayAnchor::TopLeft, pt(750, 590), std::nullopt, OverlayFit::keep_inside_with_margins(Edges<Pixels>::all(px(8)))),
            rect(0, 0, 0, 0), sz(100, 50), Edges<Pixels>::all(px(10)), pt(800 - 100 - 18, 600 - 50 - 18) },
        { "wider than the viewport ends at the left margin", placed(OverlayAnchor::TopLeft, pt(100, 100), std::nullopt, OverlayFit::keep_inside_with_margins(Edges<Pixels>::all(px(8)))),
            rect(0, 0, 0, 0), sz(900, 50), Edges<Pixels>::all(px(10)), pt(18, 100) },
        { "keep inside never flips", placed(OverlayAnchor::TopLeft, pt(750, 100), std::nullopt, OverlayFit::keep_inside()), rect(0, 0, 0, 0), sz(100, 50), std::nullopt, pt(700, 100) },
    };
    AnchoredPlacement in_element = placed(OverlayAnchor::TopLeft, pt(5, 6));
    in_element.position_mode = OverlayPositionMode::ElementSpace;
    cases.push_back({ "element space adds the element's origin", in_element, rect(100, 200, 10, 10), sz(10, 10), std::nullopt, pt(105, 206) });
    for (auto const& c : cases) {
        // The result is relative to the element, so its origin is added back before comparing with
        // the expected window position.
        Point<Pixels> offset = anchored_offset(c.placement, c.element, c.content, VIEWPORT, c.inset);
        EXPECT_EQ(c.element.origin + offset, c.top_left) << c.what;
    }
}

TEST(Anchored, RoundsTheOffsetHalvesAwayFromZero)
{
    struct Case {
        float anchor_x;
        float offset;
    };
    // The element starts at 100, so the raw offsets are 2.5, -2.5 and 0.4. The first rules out
    // rounding halves to even, the second rounding them up, which would give -2. The box is far
    // from the viewport's edges, so no fitting alters the numbers.
    for (auto [anchor_x, offset] : std::initializer_list<Case> { { 102.5f, 3 }, { 97.5f, -3 }, { 100.4f, 0 } }) {
        AnchoredPlacement p;
        p.anchor_position = pt(anchor_x, 100);
        EXPECT_EQ(anchored_offset(p, rect(100, 100, 0, 0), sz(10, 10), VIEWPORT, std::nullopt).x, px(offset)) << anchor_x;
    }
}

TEST(Anchored, TakesTheUnionOfItsChildren)
{
    std::vector<Bounds<Pixels>> children { rect(10, 10, 20, 20), rect(50, 0, 10, 5) };
    // The union spans x from 10 to 60 and y from 0 to 30, taking its top from one child and its
    // bottom from the other. No children must give default bounds.
    EXPECT_EQ(union_of(children), rect(10, 0, 50, 30));
    EXPECT_EQ(union_of({}), Bounds<Pixels> {});
    Style style = anchored_style();
    EXPECT_EQ(style.position, Position::Absolute);
    EXPECT_EQ(style.display, Display::Flex);
}
