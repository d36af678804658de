/*
 * Checks how LayoutEngine turns styles in logical pixels and rems into the whole device pixels of
 * the layout tree, and turns the results back into logical bounds. A frame runs in a fixed order:
 * request nodes from the children up, compute from the root, read bounds by id, then clear, after
 * which the ids are no longer valid. The scale given to the requests, the computation and the
 * reads has to be the same. The last tests run several frames through one engine, because it keeps
 * work between frames, and compare the results with those of fresh engines or with widths worked
 * out from the style.
 */
#include "framework/layout/layout_engine.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/layout/tests/layout_test_support.h"

using namespace ivra;

namespace {

// Takes an origin and a size, not two corners: rect(10, 0, 11, 5) ends at x = 21.
Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// Width and height are logical pixels, like the styles. The scale must be the one the nodes were
// requested with, since their lengths were already converted at it.
void compute(LayoutEngine& engine, LayoutId root, float width, float height, float scale)
{
    engine.compute_layout(root, { AvailableSpace::definite(px(width)), AvailableSpace::definite(px(height)) }, scale,
        ivra_test::no_window(), ivra_test::no_app());
}

}

TEST(LayoutEngine, RoundsLengthsToWholeDevicePixels)
{
    struct Case {
        float v;
        float rounded;
    };
    // Exact halves go towards zero on both sides, so 2.5 gives 2 and -2.5 gives -2, while anything
    // past the half goes to the nearer whole number.
    for (auto [v, rounded] : std::initializer_list<Case> { { 2.5f, 2 }, { 2.51f, 3 }, { -2.5f, -2 }, { -2.51f, -3 }, { 1.5f, 1 }, { 0.49f, 0 } })
        EXPECT_EQ(round_half_towards_zero(v), rounded) << v;

    struct Conversion {
        char const* what;
        Style style;
        float scale;
        layout::Dimension expected;
    };
    // Gives a default style with the fields that the function sets, so each row of the table shows
    // just what it changes.
    auto with = [](auto f) { Style s; f(s); return s; };
    // Scaling comes before rounding: 1.25 at scale 2 is 2.5 device pixels, which rounds to 2.
    // Rounding first would give 1 and then 2 for the wrong reason, so the 1.5 and 2.51 rows pin
    // the rounding by itself. A fraction has no length until the parent's size is known, so it
    // passes through unrounded.
    for (auto const& c : std::initializer_list<Conversion> {
             { "padding 1.5 px at scale 1", with([](Style& s) { s.padding.left = DefiniteLength::pixels(1.5f); }), 1, layout::Dimension::length(1) },
             { "padding 2.51 px at scale 1", with([](Style& s) { s.padding.left = DefiniteLength::pixels(2.51f); }), 1, layout::Dimension::length(3) },
             { "padding 1.25 px at scale 2", with([](Style& s) { s.padding.left = DefiniteLength::pixels(1.25f); }), 2, layout::Dimension::length(2) },
             { "a fraction stays a share", with([](Style& s) { s.padding.left = DefiniteLength::fraction(0.25f); }), 2, layout::Dimension::percent(0.25f) },
         })
        EXPECT_EQ(to_layout_style(c.style, px(16), c.scale).padding.left, c.expected) << c.what;

    Style margin;
    // Rems go through the rem size and then the scale: 0.75 * 16 * 2 = 24.
    margin.margin.top = Length::rems(0.75f);
    EXPECT_EQ(to_layout_style(margin, px(16), 2).margin.top, layout::Dimension::length(24));
    Style automatic;
    automatic.margin.top = Length::auto_();
    EXPECT_TRUE(to_layout_style(automatic, px(16), 2).margin.top.is_auto());
}

TEST(LayoutEngine, GivesEveryBorderThatIsThereOneDevicePixel)
{
    struct Case {
        AbsoluteLength width;
        float scale;
        float device;
    };
    // A width that is not zero never disappears: 0.2 would round to 0 but is raised to 1, and -3
    // also counts as a border and gets 1. Zero stays 0 in pixels and in rems. Larger widths
    // convert as usual, as in 1.5 * 2 = 3 and 0.125 * 16 * 2 = 4.
    for (auto [width, scale, device] : std::initializer_list<Case> {
             { AbsoluteLength::pixels(0.2f), 1, 1 },
             { AbsoluteLength::pixels(0), 2, 0 },
             { AbsoluteLength::rems(0), 2, 0 },
             { AbsoluteLength::pixels(-3), 1, 1 },
             { AbsoluteLength::pixels(1.5f), 2, 3 },
             { AbsoluteLength::rems(0.125f), 2, 4 },
         }) {
        Style s;
        s.border_widths.top = width;
        EXPECT_EQ(to_layout_style(s, px(16), scale).border.top, layout::Dimension::length(device)) << width.value << " at " << scale;
    }
}

TEST(LayoutEngine, TranslatesGridTemplatesAndPlacement)
{
    Style s;
    s.grid_cols = GridTemplate { 3, GridTrackKind::MinContentFraction };
    s.grid_rows = GridTemplate { 2, GridTrackKind::MaxContent };
    // The order is row start, row end, column start, column end, so the span lands on the column
    // start.
    s.grid_location = GridLocation { GridPlacement::line(2), {}, GridPlacement::span(2), {} };
    auto out = to_layout_style(s, px(16), 1);
    // Each track kind becomes a pair of a minimum and a maximum. The first kind keeps min-content
    // as its minimum; the second has a minimum of zero, so its tracks may shrink below their
    // content.
    EXPECT_EQ(out.grid_template_columns, (layout::TrackTemplate { 3, layout::TrackSizing::MinContent, layout::TrackSizing::Fraction }));
    EXPECT_EQ(out.grid_template_rows, (layout::TrackTemplate { 2, layout::TrackSizing::Zero, layout::TrackSizing::MaxContent }));
    EXPECT_EQ(out.grid_location.row_start, GridPlacement::line(2));
    EXPECT_EQ(out.grid_location.column_start, GridPlacement::span(2));
    // A style without a grid template must give no template at all, which differs from a template
    // with zero tracks.
    EXPECT_FALSE(to_layout_style(Style {}, px(16), 1).grid_template_columns.has_value());
}

TEST(LayoutEngine, RoundsMeasuredContentUp)
{
    LayoutEngine engine;
    Style leaf;
    // The measure callback captures this by reference and runs during compute, so it has to
    // outlive that call. It records each question the layout asks.
    std::vector<std::pair<Size<std::optional<Pixels>>, Size<AvailableSpace>>> asked;
    LayoutId text = engine.request_measured_layout(
        leaf,
        [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> available, Window&, App&) {
            asked.emplace_back(known, available);
            return Size<Pixels> { px(10.2f), px(7.1f) };
        },
        px(16), 2);
    Style row;
    row.display = Display::Flex;
    // Without this the leaf would be stretched to the row's height, and the rounding of the
    // measured 7.1 could not be seen: 14.2 device pixels, up to 15, which is 7.5 logical.
    row.align_items = AlignItems::FlexStart;
    LayoutId children[] { text };
    LayoutId root = engine.request_layout(row, children, px(16), 2);
    compute(engine, root, 100, 100, 2);
    // 10.2 logical pixels are 20.4 device pixels, rounded up to 21: 10.5 logical.
    EXPECT_EQ(engine.layout_bounds(text, 2), rect(0, 0, 10.5f, 7.5f));
    // The callback works in logical pixels: once the width is fixed it hears 10.5, not 21.
    ASSERT_FALSE(asked.empty());
    // The layout may ask several times, some of them before a width is known, so one call with the
    // final width is enough.
    bool heard_final_width = false;
    for (auto const& [known, available] : asked) {
        if (known.width)
            heard_final_width = heard_final_width || *known.width == px(10.5f);
        if (available.width.kind == AvailableSpace::Kind::Definite) {
            // The offered width must not exceed the 100 logical pixels of the window; passed on
            // unconverted it would be 200.
            EXPECT_LE(available.width.value, px(100));
        }
    }
    EXPECT_TRUE(heard_final_width);
}

TEST(LayoutEngine, SnapsEdgesSoNeighboursMeet)
{
    // Device pixels at scale 1: a box at 10.4 of width 10.2 ends at 20.6, where its neighbour starts.
    LayoutEngine engine;
    // Pixel lengths are rounded when the style is converted, so boxes made here have whole sizes
    // and cannot give a fractional position by themselves.
    auto fixed = [](float w) {
        Style s;
        s.size = { Length::pixels(w), Length::pixels(5) };
        s.flex_shrink = 0;
        return s;
    };
    // Fractions reach the tree unrounded, so a share of the parent gives fractional positions.
    Style spacer;
    // Of the row's 100 pixels this takes 10.4, which puts the next box at a fractional position.
    spacer.size = { Length::fraction(0.104f), Length::pixels(5) };
    spacer.flex_shrink = 0;
    Style first;
    first.size = { Length::fraction(0.102f), Length::pixels(5) };
    first.flex_shrink = 0;
    LayoutId a = engine.request_layout(spacer, {}, px(16), 1);
    LayoutId b = engine.request_layout(first, {}, px(16), 1);
    LayoutId c = engine.request_layout(fixed(10), {}, px(16), 1);
    Style row;
    row.display = Display::Flex;
    row.size = { Length::pixels(100), Length::pixels(20) };
    LayoutId children[] { a, b, c };
    LayoutId root = engine.request_layout(row, children, px(16), 1);
    compute(engine, root, 100, 20, 1);
    Bounds<Pixels> middle = engine.layout_bounds(b, 1);
    Bounds<Pixels> last = engine.layout_bounds(c, 1);
    // The edges are rounded, not the width: 10.4 becomes 10 and 20.6 becomes 21, so the box is 11
    // wide. Rounding the width of 10.2 by itself would give 10 and leave a gap of one pixel before
    // the neighbour at 21.
    EXPECT_EQ(middle, rect(10, 0, 11, 5));
    EXPECT_EQ(last.origin.x, middle.right());
    EXPECT_EQ(last.origin.x, px(21));
}

TEST(LayoutEngine, CachesBoundsUntilTheSubtreeIsComputedAgain)
{
    LayoutEngine engine;
    Style leaf;
    leaf.size = { Length::pixels(10), Length::pixels(10) };
    LayoutId child = engine.request_layout(leaf, {}, px(16), 1);
    Style column;
    column.display = Display::Flex;
    // A padding given as a share ties the child's position to the width on offer: 50 of 100 at
    // first, then 20 of 40. Stale bounds would show at once.
    column.padding.left = DefiniteLength::fraction(0.5f);
    LayoutId children[] { child };
    LayoutId root = engine.request_layout(column, children, px(16), 1);
    compute(engine, root, 100, 50, 1);
    EXPECT_EQ(engine.layout_bounds(child, 1), rect(50, 0, 10, 10));
    // The second read may come from the cache and must equal the first.
    EXPECT_EQ(engine.layout_bounds(child, 1), rect(50, 0, 10, 10));
    // A second computation in the same frame refreshes the whole subtree.
    compute(engine, root, 40, 50, 1);
    EXPECT_EQ(engine.layout_bounds(child, 1), rect(20, 0, 10, 10));
}

// A row whose children stick out of it on every side: one too wide for it, one placed above and
// left of it, and a column whose own child hangs below. What prepaint skips by the extent must be
// the union of everything below, in logical pixels snapped as the bounds are, also in the next
// frame, whose subtrees are kept.
TEST(LayoutEngine, GivesASubtreesExtentAsTheUnionOfItsBoxes)
{
    // At scale 1.5 a logical pixel is not a whole number of device pixels, so snapping and
    // converting back are tested as well.
    for (float scale : { 1.0f, 2.0f, 1.5f }) {
        LayoutEngine engine;
        // Both frames build the same tree in one engine. The second meets whatever the engine kept
        // of the first and must give the same extents.
        for (int frame = 0; frame < 2; ++frame) {
            auto sized = [](float w, float h) {
                Style s;
                s.size = { Length::pixels(w), Length::pixels(h) };
                s.flex_shrink = 0;
                return s;
            };
            LayoutId wide = engine.request_layout(sized(150.3f, 10), {}, px(16), scale);
            Style above = sized(20, 20);
            above.position = Position::Absolute;
            // Negative insets lift the box above the row and push it out to the left, so the union
            // has to move its origin as well as grow.
            above.inset.top = Length::pixels(-10.7f);
            above.inset.left = Length::pixels(-5);
            LayoutId placed = engine.request_layout(above, {}, px(16), scale);
            // Six times as tall as the column that will hold it, and it may not shrink, so it
            // hangs below both the column and the row.
            LayoutId hanging = engine.request_layout(sized(8, 60.2f), {}, px(16), scale);
            Style column = sized(10, 10);
            column.display = Display::Flex;
            column.flex_direction = FlexDirection::Column;
            LayoutId hanging_children[] { hanging };
            LayoutId holder = engine.request_layout(column, hanging_children, px(16), scale);
            Style row = sized(100, 20.4f);
            row.display = Display::Flex;
            row.padding.left = DefiniteLength::pixels(3.3f);
            LayoutId row_children[] { wide, placed, holder };
            LayoutId root = engine.request_layout(row, row_children, px(16), scale);
            compute(engine, root, 300, 200, scale);
            std::string what = fmt::format("scale {} frame {}", scale, frame);
            // The expected union is built from the bounds of each box, which are already snapped.
            // The extent has to be equal to it exactly, not only close.
            Bounds<Pixels> all = engine.layout_bounds(root, scale);
            for (LayoutId id : { wide, placed, hanging, holder })
                all = all.union_with(engine.layout_bounds(id, scale));
            EXPECT_EQ(engine.layout_extent(root, scale), all) << what;
            // The extent is checked at the root, at a node in the middle and at a leaf, where it
            // is simply the leaf's own bounds.
            EXPECT_EQ(engine.layout_extent(holder, scale), engine.layout_bounds(holder, scale).union_with(engine.layout_bounds(hanging, scale))) << what;
            EXPECT_EQ(engine.layout_extent(wide, scale), engine.layout_bounds(wide, scale)) << what;
            // Makes sure that children really stick out. If they all lay inside the row, an extent
            // that ignored them would pass the checks above.
            EXPECT_GT(all.size.width, engine.layout_bounds(root, scale).size.width) << what;
            EXPECT_LT(all.origin.y, engine.layout_bounds(root, scale).origin.y) << what;
            // Ends the frame. The ids above must not be used after this, and the next round
            // requests new ones.
            engine.clear();
        }
    }
}

TEST(LayoutEngine, FillsOnlyTheAutoSidesOfTheRoot)
{
    LayoutEngine engine;
    Style root_style;
    root_style.size.width = Length::pixels(300);
    LayoutId root = engine.request_layout(root_style, {}, px(16), 2);
    // Has to come after the request and before the computation, since it changes the root's style
    // in the tree. The set width stays at 300, or 600 device pixels. The automatic height takes
    // the window's: 720.3 * 2 = 1440.6, rounded to 1441, which reads back as 720.5.
    engine.fill_root(root, px(1100), px(720.3f), 2);
    // The tree is indexed by the same number that a LayoutId holds, so a cast is all it takes to
    // look at the converted style.
    EXPECT_EQ(engine.tree().style(static_cast<layout::NodeId>(root.value)).size.width, layout::Dimension::length(600));
    EXPECT_EQ(engine.tree().style(static_cast<layout::NodeId>(root.value)).size.height, layout::Dimension::length(1441));
    compute(engine, root, 1100, 720.3f, 2);
    EXPECT_EQ(engine.layout_bounds(root, 2), rect(0, 0, 300, 720.5f));
}

TEST(LayoutEngine, HiddenElementsHaveNoSize)
{
    LayoutEngine engine;
    Style hidden;
    hidden.display = Display::None;
    // The fixed size shows that hiding wins over it; an element with no size set could be empty
    // anyway.
    hidden.size = { Length::pixels(40), Length::pixels(40) };
    LayoutId gone = engine.request_layout(hidden, {}, px(16), 1);
    Style root_style;
    root_style.display = Display::Flex;
    LayoutId children[] { gone };
    LayoutId root = engine.request_layout(root_style, children, px(16), 1);
    compute(engine, root, 100, 100, 1);
    EXPECT_EQ(engine.layout_bounds(gone, 1).size, (Size<Pixels> {}));
    engine.clear();
    // Clearing removes hidden nodes too, not just those that took part in the layout.
    EXPECT_EQ(engine.tree().size(), 0u);
}

TEST(LayoutEngineDeathTest, StopsOnAnIdOfAnotherFrame)
{
    LayoutEngine engine;
    // Nothing was requested, so no id belongs to the engine. The statement runs in a child
    // process, which has to end with this message on its error output.
    EXPECT_DEATH(engine.layout_bounds(LayoutId { 3 }, 1), "belongs to this frame");
}

// A chain of twenty thousand nested elements needs far more stack than 256 KiB; the layout must
// move onto fresh stack segments instead of overflowing.
TEST(LayoutEngine, LaysOutAVeryDeepTreeUnderASmallStack)
{
    // The limit is in KiB and is set in the shell that popen starts, so the test process keeps its
    // own stack. With exec the program replaces that shell, so the status read below is the
    // program's own.
    std::string command = fmt::format("ulimit -s 256 && exec '{}/deep_layout' 20000", ULVO_TEST_PROGRAMS);
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    // The output is read before pclose, which closes the stream. Whether a line came is only
    // asserted after the close, so a failure does not leave the pipe open.
    bool got = std::fgets(line, sizeof line, out) != nullptr;
    int status = pclose(out);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(got);
    // fgets keeps the line break, so the expected text ends with one.
    EXPECT_STREQ(line, "10000 0 10 10\n");
}

TEST(LayoutEngine, KeepsRoomForTheScrollBarOfAScrollingAxis)
{
    LayoutEngine engine;
    Style child;
    child.size.height = Length::pixels(10);
    LayoutId inner = engine.request_layout(child, {}, px(16), 2);
    Style scroller;
    scroller.display = Display::Flex;
    scroller.flex_direction = FlexDirection::Column;
    // Scrolling along y takes room from the width: 100 - 8 = 92. The room is kept although the
    // content, 10 high, fits into 50. The child has no width of its own, so it stretches to what
    // is left.
    scroller.overflow.y = Overflow::Scroll;
    scroller.scrollbar_width = AbsoluteLength::pixels(8);
    scroller.size = { Length::pixels(100), Length::pixels(50) };
    LayoutId children[] { inner };
    LayoutId root = engine.request_layout(scroller, children, px(16), 2);
    compute(engine, root, 100, 50, 2);
    EXPECT_EQ(engine.layout_bounds(inner, 2), rect(0, 0, 92, 10));
}

// Frame after frame the engine keeps what it converted of a style whose layout fields are as they
// were at its node's place. A style changed in any one of them, or the sizes they are converted
// at, is laid out as by an engine that never saw the last frame, and so is the style changed back.
TEST(LayoutEngine, LaysOutAStyleChangedInAnyLayoutFieldAsAnew)
{
    // What one frame is built from. Rem size and scale sit beside the style because converted
    // lengths depend on them as much as on the fields.
    struct Frame {
        Style box;
        float rem = 16;
        float scale = 1;
    };
    // A column holding the changed box, which holds two fixed leaves, and a sibling after it.
    auto build = [](LayoutEngine& engine, Frame const& f, std::vector<LayoutId>& ids) {
        // At scale 1 the leaf's 30.5 rounds to 30. At scale 2 it is 61 device pixels, which reads
        // back as 30.5.
        Style leaf;
        // Half a pixel wide more, which rounds apart at other scales.
        leaf.size = { Length::pixels(30.5f), Length::pixels(10) };
        // The order is fixed: the two leaves, the box, the sibling, then the column, which is the
        // root and so is found at the end.
        ids.clear();
        ids.push_back(engine.request_layout(leaf, {}, px(f.rem), f.scale));
        ids.push_back(engine.request_layout(leaf, {}, px(f.rem), f.scale));
        LayoutId inner[] { ids[0], ids[1] };
        ids.push_back(engine.request_layout(f.box, inner, px(f.rem), f.scale));
        Style sibling;
        // A height in rems makes a change of the rem size visible, 16 to 20, although the changed
        // box has no length in rems.
        sibling.size.height = Length::rems(1);
        ids.push_back(engine.request_layout(sibling, {}, px(f.rem), f.scale));
        Style column;
        column.display = Display::Flex;
        column.flex_direction = FlexDirection::Column;
        column.size = { Length::pixels(200), Length::pixels(150) };
        LayoutId children[] { ids[2], ids[3] };
        ids.push_back(engine.request_layout(column, children, px(f.rem), f.scale));
    };
    // Runs one whole frame but does not clear it, so a caller that reuses the engine has to clear
    // it before the next one.
    auto boxes = [&](LayoutEngine& engine, Frame const& f) {
        std::vector<LayoutId> ids;
        build(engine, f, ids);
        compute(engine, ids.back(), 400, 300, f.scale);
        std::vector<Bounds<Pixels>> out;
        for (LayoutId id : ids)
            out.push_back(engine.layout_bounds(id, f.scale));
        return out;
    };
    Frame base;
    base.box.display = Display::Flex;
    // Packing the leaves at the end makes them move when the box's width or its right padding
    // changes.
    base.box.justify_content = AlignContent::End;
    struct Change {
        char const* what;
        // A plain function pointer is enough, since none of the lambdas in the table captures
        // anything.
        void (*apply)(Frame&);
    };
    // Some entries set a second field, because the first would move nothing alone. Aligning items
    // needs spare height, and wrapping needs a width below that of the two leaves, hence 50.
    Change const changes[] {
        { "display", [](Frame& f) { f.box.display = Display::Block; } },
        { "position", [](Frame& f) {
             f.box.position = Position::Absolute;
             f.box.inset.top = Length::pixels(40);
         } },
        { "inset", [](Frame& f) { f.box.inset.left = Length::pixels(7); } },
        { "overflow and scroll bar", [](Frame& f) {
             f.box.overflow.y = Overflow::Scroll;
             f.box.scrollbar_width = AbsoluteLength::pixels(9);
         } },
        { "size", [](Frame& f) { f.box.size.width = Length::pixels(120); } },
        { "min size", [](Frame& f) { f.box.min_size.height = Length::pixels(50); } },
        { "max size", [](Frame& f) { f.box.max_size.width = Length::pixels(40); } },
        { "aspect ratio", [](Frame& f) {
             f.box.size.width = Length::pixels(100);
             f.box.aspect_ratio = 2.0f;
         } },
        { "margin", [](Frame& f) { f.box.margin.top = Length::pixels(5); } },
        { "padding", [](Frame& f) { f.box.padding.right = DefiniteLength::pixels(3); } },
        { "border", [](Frame& f) { f.box.border_widths.bottom = AbsoluteLength::pixels(2); } },
        { "align items", [](Frame& f) {
             f.box.size.height = Length::pixels(40);
             f.box.align_items = AlignItems::End;
         } },
        { "align self", [](Frame& f) { f.box.align_self = AlignItems::Center; } },
        { "align content", [](Frame& f) {
             f.box.size.height = Length::pixels(60);
             f.box.flex_wrap = FlexWrap::Wrap;
             f.box.align_content = AlignContent::End;
         } },
        { "justify content", [](Frame& f) { f.box.justify_content = AlignContent::Center; } },
        { "gap", [](Frame& f) { f.box.gap.width = DefiniteLength::pixels(6); } },
        { "flex direction", [](Frame& f) { f.box.flex_direction = FlexDirection::Column; } },
        { "flex wrap", [](Frame& f) {
             f.box.size.width = Length::pixels(50);
             f.box.flex_wrap = FlexWrap::Wrap;
         } },
        { "flex basis", [](Frame& f) { f.box.flex_basis = Length::pixels(70); } },
        { "flex grow", [](Frame& f) { f.box.flex_grow = 1; } },
        { "flex shrink", [](Frame& f) {
             // Taller than the column's 150, so the box would normally be shrunk; only then does
             // turning shrinking off show.
             f.box.size.height = Length::pixels(400);
             f.box.flex_shrink = 0;
         } },
        { "grid template", [](Frame& f) {
             f.box.display = Display::Grid;
             f.box.grid_cols = GridTemplate { 2, GridTrackKind::Fraction };
         } },
        { "grid place", [](Frame& f) {
             f.box.display = Display::Grid;
             f.box.grid_location = GridLocation { GridPlacement::line(2), {}, {}, {} };
         } },
        { "a zero of the other sign", [](Frame& f) { f.box.margin.left = Length::pixels(-0.0f); } },
        { "rem size", [](Frame& f) { f.rem = 20; } },
        { "scale", [](Frame& f) { f.scale = 2; } },
    };
    for (Change const& change : changes) {
        Frame changed = base;
        change.apply(changed);
        // Each reference comes from an engine that has seen no other frame, so nothing kept can
        // affect it.
        LayoutEngine fresh_base, fresh_changed;
        auto const expected_base = boxes(fresh_base, base);
        auto const expected_changed = boxes(fresh_changed, changed);
        // (A negative zero lays out as zero; every other change moves a box.)
        if (std::string_view(change.what) != "a zero of the other sign") {
            // Guards the table itself: if a change moved no box, an engine that missed it would
            // still pass the comparison below.
            EXPECT_NE(expected_base, expected_changed) << change.what << " changes nothing in this tree";
        }
        LayoutEngine kept;
        // The order covers each step: a first frame, the same style again, a change, the changed
        // style again, and the change undone. The last one fails if anything of the changed style
        // is left over.
        for (Frame const* f : { &base, &base, &changed, &changed, &base }) {
            auto const got = boxes(kept, *f);
            EXPECT_EQ(got, f == &base ? expected_base : expected_changed) << change.what;
            // Only ends the frame. The engine itself lives on, and what it keeps from one frame to
            // the next is what this loop tests.
            kept.clear();
        }
    }
}

TEST(LayoutEngine, LaysOutALeafOfAFixedStyleAnewWhereTheStyleOrItsSizesChange)
{
    // A leaf as wide as its fixed style says, in rems, frame after frame. Each change of the
    // frame before must move the leaf; a fixed style made in place of another takes its address.
    struct Frame {
        float width_rems;
        float rem;
        float scale;
    };
    // Holds the style outside the engine and across frames. An optional builds its value in its
    // own storage, so a replacement has the same address as the style before it.
    std::optional<FixedStyle> fixed;
    LayoutEngine engine;
    auto width = [&](Frame const& f) {
        // The style is made anew only when the width differs, so the other frames pass the very
        // same object and may use what the engine kept for it.
        if (!fixed || fixed->style().size.width.value != f.width_rems) {
            Style style;
            style.size.width = Length::rems(f.width_rems);
            fixed.reset();
            fixed.emplace(std::move(style));
        }
        // The callback reports a width of 10, but the style sets one, and the style's has to win.
        // A result of 10 would mean that it was lost.
        LayoutId leaf = engine.request_measured_layout(
            *fixed, [](Size<std::optional<Pixels>>, Size<AvailableSpace>, Window&, App&) { return Size<Pixels> { px(10), px(7) }; }, px(f.rem), f.scale);
        Style column;
        column.display = Display::Flex;
        column.flex_direction = FlexDirection::Column;
        column.align_items = AlignItems::FlexStart;
        LayoutId children[] { leaf };
        LayoutId root = engine.request_layout(column, children, px(f.rem), f.scale);
        compute(engine, root, 400, 300, f.scale);
        // Copied out before the clear, which ends the life of the id.
        float const got = engine.layout_bounds(leaf, f.scale).size.width.value;
        engine.clear();
        return got;
    };
    struct Case {
        char const* what;
        Frame frame;
    };
    // The rows are successive frames of one engine, so their order is part of the test: each
    // differs from the one before in the style, the rem size or the scale, or in nothing where it
    // says kept. The last row changes both sizes at once.
    Case const cases[] {
        { "first", { 2, 16, 1 } },
        { "kept", { 2, 16, 1 } },
        { "another style at the same address", { 3, 16, 1 } },
        { "kept again", { 3, 16, 1 } },
        { "rem size", { 3, 20, 1 } },
        { "scale", { 3, 20, 1.5f } },
        { "the first style again", { 2, 20, 1.5f } },
        { "back to the first sizes", { 2, 16, 1 } },
    };
    // The expected width is in logical pixels, so the scale drops out: 3 rems of 20 are 60, laid
    // out as 90 device pixels at scale 1.5. A kept 60 device pixels from the frame before would
    // read back as 40.
    for (Case const& c : cases)
        EXPECT_EQ(width(c.frame), c.frame.width_rems * c.frame.rem) << c.what;
}
