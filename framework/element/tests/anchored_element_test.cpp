/*
 * Checks where an anchored overlay puts its children and that it takes no room in the row around
 * it. Each case builds a row of probes, runs it through request layout, prepaint and paint in a
 * 200×100 window, and reads the bounds the probes noted. A probe notes one visit for each step, so
 * index 1 is prepaint and index 2 is paint.
 */
#include "framework/element/anchored_element.h"

#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"

namespace ivra {
namespace {

Point<Pixels> pt(float x, float y) { return { px(x), px(y) }; }

// A row holding a 30×10 probe and, after it, the overlay under test; laid out in a 200×100
// window and driven through prepaint and paint. Returns what each probe saw.
struct Frame {
    std::vector<testing::ProbeVisit> before, inside, second;
};

Frame run(Anchored overlay, bool two_children)
{
    // The expected flips and pushes in the cases are worked out from this viewport size.
    testing::ElementFixture fx(testing::WindowSetup { .viewport_size = { px(200), px(100) } });
    Frame frame;
    Anchored filled = std::move(overlay).child(ElementBox::make(testing::Probe { .content = { px(40), px(10) }, .visits = &frame.inside }));
    // The result is dropped: child adds to the overlay it is called on, so filled then holds both
    // probes.
    if (two_children)
        std::move(filled).child(ElementBox::make(testing::Probe { .content = { px(30), px(20) }, .visits = &frame.second }));
    testing::Row row;
    row.children.push_back(ElementBox::make(testing::Probe { .content = { px(30), px(10) }, .visits = &frame.before }));
    row.children.push_back(ElementBox::make(std::move(filled)));
    auto root = ElementBox::make(std::move(row));
    root.request_layout(fx.window, fx.app);
    // The layout requested above is used as it stands; a second request would add a visit and
    // break the count of three.
    root.prepaint_as_root(pt(0, 0), testing::definite(200, 100), fx.window, fx.app);
    root.paint(fx.window, fx.app);
    return frame;
}

TEST(AnchoredElement, PlacesItsChildrenOutOfFlowAgainstTheAnchorInsideTheViewport)
{
    struct Case {
        char const* what;
        Anchored overlay;
        bool two_children;
        Point<Pixels> first_child;
    };
    // The first child is 40×10. At x 190 it would end at 230, past 200, so it flips to 190 - 40 =
    // 150; with the second child the union is 70 wide and starts at 120. A bottom-right anchor at
    // (100, 50) gives (100 - 40, 50 - 10). Keeping inside with a right margin of 8 and a bottom
    // margin of 3 gives 200 - 40 - 8 = 152 and 100 - 10 - 3 = 87.
    Case cases[] = {
        // The overlay's own node sits at the row's start: out of flow, it takes no room there.
        { "defaults put the overlay on the element's own origin", anchored(), false, pt(0, 0) },
        { "a window-space anchor position", anchored().position(pt(50, 20)), false, pt(50, 20) },
        { "the offset moves the first choice", anchored().position(pt(50, 20)).offset(pt(3, 4)), false, pt(53, 24) },
        { "element space adds the position to the element's origin", anchored().position(pt(5, 6)).position_mode(OverlayPositionMode::ElementSpace),
            false, pt(5, 6) },
        { "passing the right edge flips to the other side of the anchor", anchored().position(pt(190, 20)), false, pt(150, 20) },
        { "the children's union decides: 70 wide, flipped", anchored().position(pt(190, 20)), true, pt(120, 20) },
        { "a bottom-right anchor that fits", anchored().anchor(OverlayAnchor::BottomRight).position(pt(100, 50)), false, pt(60, 40) },
        { "keep inside pushes back from the right edge, margins kept",
            anchored().position(pt(190, 95)).fit(OverlayFit::keep_inside_with_margins({ px(2), px(8), px(3), px(0) })), false,
            pt(152, 87) },
    };
    for (auto& c : cases) {
        // The overlay is moved out of its case, so a case can run only once; the array is not
        // const for that reason.
        Frame frame = run(std::move(c.overlay), c.two_children);
        ASSERT_EQ(frame.inside.size(), 3u) << c.what << ": request layout, prepaint and paint reach the child";
        EXPECT_EQ(frame.inside[1].bounds.origin, c.first_child) << c.what;
        // The overlay lays its children out as flex items: the shorter one stretches to the line.
        EXPECT_EQ(frame.inside[1].bounds.size, (Size<Pixels> { px(40), px(c.two_children ? 20 : 10) })) << c.what;
        EXPECT_EQ(frame.inside[2].bounds, frame.inside[1].bounds) << c.what << ": paint sees the prepainted bounds";
        EXPECT_EQ(frame.before[1].bounds.origin, pt(0, 0)) << c.what << ": the row's own child keeps its place";
        if (c.two_children)
            EXPECT_EQ(frame.second[1].bounds.origin, c.first_child + pt(40, 0)) << c.what;
    }
}

TEST(AnchoredElement, WithoutChildrenTakesNoRoom)
{
    testing::ElementFixture fx(testing::WindowSetup { .viewport_size = { px(200), px(100) } });
    std::vector<testing::ProbeVisit> after;
    testing::Row row;
    row.children.push_back(ElementBox::make(anchored().position(pt(10, 10))));
    row.children.push_back(ElementBox::make(testing::Probe { .content = { px(30), px(10) }, .visits = &after }));
    auto root = ElementBox::make(std::move(row));
    root.request_layout(fx.window, fx.app);
    root.prepaint_as_root(pt(0, 0), testing::definite(200, 100), fx.window, fx.app);
    root.paint(fx.window, fx.app);
    ASSERT_EQ(after.size(), 3u);
    // The overlay comes first in the row, so any width it took, or its position of (10, 10), would
    // show in the origin of the probe after it.
    EXPECT_EQ(after[1].bounds.origin, pt(0, 0));
}

}
}
