/*
 * Lays out small grids through LayoutTree and compares the boxes that come back with ones worked
 * out beforehand. Leaves are created first, because a parent is built from the ids of its
 * children; then the layout is computed from the root, and only after that are boxes read by id.
 * Positions are relative to the parent node. The first tests measure leaves as empty, so their
 * boxes come from styles alone, while the later ones unpack a content size from a leaf's context
 * number. No tree is shared between tests.
 */
#include "framework/layout/layout_tree.h"

#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra::layout;

namespace {

// An argument left out keeps the style's default placement on that axis, and the end lines are
// never set. Width stays unset too, so the item takes the width of its column.
NodeStyle cell(std::optional<GridPlacement> row = {}, std::optional<GridPlacement> column = {})
{
    NodeStyle s;
    s.size.height = Dimension::length(10);
    if (row)
        s.grid_location.row_start = *row;
    if (column)
        s.grid_location.column_start = *column;
    return s;
}

NodeLayout lay_out(LayoutTree& tree, NodeId root, float width)
{
    // The measure callback reports an empty size, so a leaf gets only what its style and its
    // tracks give it.
    tree.compute_layout(root, { AvailableSpace::definite(width), AvailableSpace::definite(400) }, [](auto, auto, auto) { return Size<float> {}; });
    return tree.layout(root);
}

}

TEST(Grid, PlacesItemsInRowsAndSharesTheWidth)
{
    LayoutTree tree;
    NodeStyle grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = TrackTemplate { 3, TrackSizing::Zero, TrackSizing::Fraction };
    // Width comes first: 10 between columns, 5 between rows. Two column gaps leave 320 - 20 = 300,
    // so each of the three equal columns is 100 wide and the second starts at 110.
    grid.gap = { Dimension::length(10), Dimension::length(5) };
    NodeId a = tree.new_leaf(cell());
    NodeId b = tree.new_leaf(cell());
    NodeId c = tree.new_leaf(cell());
    NodeId d = tree.new_leaf(cell());
    NodeId children[] { a, b, c, d };
    NodeId root = tree.new_with_children(grid, children);
    lay_out(tree, root, 320);
    EXPECT_EQ(tree.layout(a).location, (Point<float> { 0, 0 }));
    EXPECT_EQ(tree.layout(b).location, (Point<float> { 110, 0 }));
    EXPECT_EQ(tree.layout(c).size, (Size<float> { 100, 10 }));
    // The fourth wraps into a second row below the row gap.
    EXPECT_EQ(tree.layout(d).location, (Point<float> { 0, 15 }));
    // Two rows of 10 and one gap of 5; the height of 400 on offer does not stretch the root.
    EXPECT_EQ(tree.layout(root).size.height, 25);
}

TEST(Grid, AddsColumnsForAnItemLockedToAFullRow)
{
    LayoutTree tree;
    NodeStyle grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = TrackTemplate { 1, TrackSizing::Zero, TrackSizing::Fraction };
    NodeId first = tree.new_leaf(cell(GridPlacement::line(1), GridPlacement::line(1)));
    // Only the row is given. The single template column is already taken in that row, so the item
    // has to get an implicit column to the right instead of moving down.
    NodeId locked = tree.new_leaf(cell(GridPlacement::line(1)));
    NodeId children[] { first, locked };
    NodeId root = tree.new_with_children(grid, children);
    lay_out(tree, root, 100);
    EXPECT_EQ(tree.layout(first).location.y, tree.layout(locked).location.y);
    EXPECT_GT(tree.layout(locked).location.x, tree.layout(first).location.x);
}

TEST(Grid, HoldsStrayLinesToAThousand)
{
    LayoutTree tree;
    NodeStyle grid;
    grid.display = Display::Grid;
    // Without a template, each track up to the requested line would be an implicit one, on both
    // axes. The layout still has to finish and give the item its own height.
    NodeId far = tree.new_leaf(cell(GridPlacement::line(30000), GridPlacement::line(30000)));
    NodeId children[] { far };
    NodeId root = tree.new_with_children(grid, children);
    lay_out(tree, root, 100);
    EXPECT_EQ(tree.layout(far).size.height, 10);
}

// The cases below were laid out by a browser; the expected boxes are its answers.
namespace {

// A missing height leaves the grid as tall as its content, and a missing template leaves that axis
// to implicit tracks.
NodeStyle grid_of(float width, std::optional<float> height, std::optional<TrackTemplate> columns, std::optional<TrackTemplate> rows = {})
{
    NodeStyle s;
    s.display = Display::Grid;
    s.size.width = Dimension::length(width);
    if (height)
        s.size.height = Dimension::length(*height);
    s.grid_template_columns = columns;
    s.grid_template_rows = rows;
    return s;
}

NodeStyle sized(float width, float height)
{
    NodeStyle s;
    s.size = { Dimension::length(width), Dimension::length(height) };
    return s;
}

// The minimum is zero, so such a track may end up smaller than its content when space is short.
constexpr TrackTemplate max_content_tracks(std::uint16_t n) { return { n, TrackSizing::Zero, TrackSizing::MaxContent }; }
constexpr TrackTemplate fraction_tracks(std::uint16_t n) { return { n, TrackSizing::Zero, TrackSizing::Fraction }; }

// Leaves measure as the width and height their context packs: width * 1000 + height.
void lay_out_measured(LayoutTree& tree, NodeId root)
{
    // A context of 10'010 gives a leaf of 10 by 10, and 40 gives one with no width and a height of
    // 40. The height must stay below 1000 or it spills into the width.
    tree.compute_layout(root, { AvailableSpace::definite(1000), AvailableSpace::definite(1000) },
        [](std::uint64_t c, auto, auto) { return Size<float> { static_cast<float>(c / 1000), static_cast<float>(c % 1000) }; });
}

}

TEST(Grid, ASpanningItemGrowsOnlyTheAutoTrackItCrossesAndFreeSpaceGoesToAutoTracks)
{
    LayoutTree tree;
    // Only the first column is explicit. Two gaps of 3 leave 194 for tracks. The spanning item
    // needs 67 - 3 = 64 beyond its inner gap, all of it put on the auto second column, and the
    // third needs 50. The remaining 80 adds 40 to each auto column, so the third column starts at
    // 0 + 3 + 104 + 3 = 110.
    NodeStyle grid = grid_of(200, std::nullopt, max_content_tracks(1));
    grid.gap.width = Dimension::length(3);
    NodeStyle wide = sized(67, 10);
    wide.grid_location.column_start = GridPlacement::span(2);
    NodeStyle third = sized(50, 10);
    third.grid_location.column_start = GridPlacement::line(3);
    NodeId children[] { tree.new_leaf(wide), tree.new_leaf(third) };
    NodeId root = tree.new_with_children(grid, children);
    lay_out_measured(tree, root);
    // The first column stays empty; the two implicit ones share the 80 pixels left over.
    EXPECT_EQ(tree.layout(children[1]).location.x, 110);
}

TEST(Grid, AnAutoRowStartsFromTheItemsMinimumNotFromItsContent)
{
    LayoutTree tree;
    NodeStyle grid = grid_of(200, 40, std::nullopt, fraction_tracks(1));
    NodeStyle item;
    item.display = Display::Block;
    item.padding.top = Dimension::length(5);
    item.min_size.height = Dimension::percent(0.1f);
    // The first item fills the flexible row and the second falls into an implicit auto row.
    // Content of 40 plus padding of 5 asks for 45, so a row that started from its content would
    // overflow the grid's 40.
    NodeId children[] { tree.new_leaf(sized(200, 30)), tree.new_leaf_with_context(item, 40) };
    NodeId root = tree.new_with_children(grid, children);
    lay_out_measured(tree, root);
    // The auto row grows into the whole height, which leaves nothing for the flexible row.
    EXPECT_EQ(tree.layout(children[1]).location.y, 0);
    EXPECT_EQ(tree.layout(children[1]).size.height, 40);
}

TEST(Grid, APercentageRowGapRefersToTheHeightTheContentGave)
{
    LayoutTree tree;
    // The zero minimum matters here: it lets the rows shrink from 20 to 10 once the gap takes its
    // share.
    NodeStyle grid = grid_of(100, std::nullopt, std::nullopt, max_content_tracks(2));
    grid.gap.height = Dimension::percent(0.5f);
    NodeId children[] { tree.new_leaf(sized(100, 20)), tree.new_leaf(sized(100, 20)) };
    NodeId root = tree.new_with_children(grid, children);
    lay_out_measured(tree, root);
    // The rows sum to 40 without the gap; a gap of 20 then leaves them 10 each.
    EXPECT_EQ(tree.layout(root).size.height, 40);
    // The first row's 10 plus the gap of 20.
    EXPECT_EQ(tree.layout(children[1]).location.y, 30);
}

TEST(Grid, AnItemWithARatioAsksItsColumnForTheWidthItsRowGivesIt)
{
    LayoutTree tree;
    NodeStyle grid = grid_of(300, 100, max_content_tracks(2));
    NodeStyle ratio;
    ratio.display = Display::Block;
    // The item has no size of its own. Its row stretches to the grid's height of 100, the ratio
    // turns that into a width of 200, and the column must be sized from that width for the
    // neighbour to start at 200.
    ratio.aspect_ratio = 2;
    NodeId children[] { tree.new_leaf(ratio), tree.new_leaf(sized(40, 10)) };
    NodeId root = tree.new_with_children(grid, children);
    lay_out_measured(tree, root);
    EXPECT_EQ(tree.layout(children[0]).size, (Size<float> { 200, 100 }));
    EXPECT_EQ(tree.layout(children[1]).location.x, 200);
}

TEST(Grid, ItemsLockedToARowFollowTheOnesPlacedThereBefore)
{
    LayoutTree tree;
    NodeStyle grid = grid_of(300, std::nullopt, fraction_tracks(3));
    NodeId fixed = tree.new_leaf(cell(GridPlacement::line(1), GridPlacement::line(2)));
    NodeStyle wide = cell(GridPlacement::line(1), GridPlacement::span(2));
    NodeId spanning = tree.new_leaf(wide);
    NodeId last = tree.new_leaf(cell(GridPlacement::line(1)));
    NodeId children[] { fixed, spanning, last };
    NodeId root = tree.new_with_children(grid, children);
    lay_out_measured(tree, root);
    // The spanning item only fits past the fixed one; the last one goes after it, into a new
    // column, though the first column is free.
    EXPECT_EQ(tree.layout(spanning).location.x, 200);
    // The three flexible columns use up all 300 pixels. The spanning item covers columns 3 and 4,
    // and the implicit fourth has no width, so the fifth also starts at 300.
    EXPECT_EQ(tree.layout(last).location.x, 300);
}

TEST(Grid, ReadsEveryPairOfColumnPlacementsAsTheBrowserDoes)
{
    struct Case {
        GridPlacement start, end;
        float x, width;
    };
    for (auto [start, end, x, width] : std::initializer_list<Case> {
             { GridPlacement::line(3), GridPlacement::line(1), 0, 200 },
             { GridPlacement::line(2), GridPlacement::line(2), 100, 100 },
             { GridPlacement::span(2), GridPlacement::line(3), 0, 200 },
             { GridPlacement {}, GridPlacement::line(3), 100, 100 },
             { GridPlacement::line(2), GridPlacement::span(2), 100, 200 },
             { GridPlacement::line(-2), GridPlacement {}, 200, 100 },
             { GridPlacement::line(1), GridPlacement::line(-1), 0, 300 },
             { GridPlacement::line(-2), GridPlacement::span(2), 200, 100 },
         }) {
        LayoutTree tree;
        NodeStyle item = sized(0, 10);
        // With an automatic width the item fills its area, so its box shows which columns it was
        // given.
        item.size.width = Dimension::auto_();
        item.grid_location.column_start = start;
        item.grid_location.column_end = end;
        NodeId children[] { tree.new_leaf(item) };
        NodeId root = tree.new_with_children(grid_of(300, std::nullopt, fraction_tracks(3)), children);
        lay_out_measured(tree, root);
        EXPECT_EQ(tree.layout(children[0]).location.x, x) << static_cast<int>(start.kind) << " " << start.value << " / " << end.value;
        EXPECT_EQ(tree.layout(children[0]).size.width, width) << static_cast<int>(start.kind) << " " << start.value << " / " << end.value;
    }
}

TEST(Grid, DistributesFreeSpaceAmongTracksInsteadOfStretchingThem)
{
    LayoutTree tree;
    // The columns are 50, 60 and 20 wide, which leaves 170, or 85 in each of the two spaces. The
    // second column starts at 50 + 85 = 135 and the third at 280.
    NodeStyle between = grid_of(300, 100, max_content_tracks(3));
    between.justify_content = AlignContent::SpaceBetween;
    between.align_content = AlignContent::End;
    NodeStyle wide;
    wide.size.height = Dimension::length(10);
    wide.grid_location.column_start = GridPlacement::span(2);
    // The last item finds no room in the first row and spans two columns of the second: 50 + 85 +
    // 60 = 195. Two rows of 10 packed at the end of 100 put the first row at 80.
    NodeId spread[] { tree.new_leaf(sized(50, 10)), tree.new_leaf(sized(60, 10)), tree.new_leaf(sized(20, 10)), tree.new_leaf(wide) };
    NodeStyle evenly = grid_of(300, 100, std::nullopt);
    evenly.justify_content = AlignContent::Center;
    evenly.align_content = AlignContent::SpaceEvenly;
    // One implicit column as wide as the wider item, 60, is centred at (300 - 60) / 2 = 120. Rows
    // of 10 and 20 leave 70, split evenly into three spaces.
    NodeId centred[] { tree.new_leaf(sized(50, 10)), tree.new_leaf(sized(60, 20)) };
    NodeId grids[] { tree.new_with_children(between, spread), tree.new_with_children(evenly, centred) };
    NodeStyle column;
    column.flex_direction = FlexDirection::Column;
    lay_out_measured(tree, tree.new_with_children(column, grids));

    EXPECT_EQ(tree.layout(spread[1]).location, (Point<float> { 135, 80 }));
    EXPECT_EQ(tree.layout(spread[2]).location.x, 280);
    // The spanning item's area takes in the space put between its columns.
    EXPECT_EQ(tree.layout(spread[3]).size.width, 195);
    // The auto column keeps its content's width and sits in the middle.
    EXPECT_EQ(tree.layout(centred[1]).location.x, 120);
    EXPECT_NEAR(tree.layout(centred[0]).location.y, 70.0f / 3, 1e-3);
    EXPECT_NEAR(tree.layout(centred[1]).location.y, 10 + 2 * 70.0f / 3, 1e-3);
}

TEST(Grid, AnItemWithARatioTakesItsWidthFromAShareOfItsRowAsHeight)
{
    // Three columns of 100, one row of 100: the item overflows its column when the ratio asks.
    struct Case {
        float share;
        Size<float> size;
    };
    for (auto [share, size] : std::initializer_list<Case> { { 1.0f, { 200, 100 } }, { 0.5f, { 100, 50 } } }) {
        LayoutTree tree;
        NodeStyle item;
        item.aspect_ratio = 2;
        // The share is taken of the row's height of 100, not of the content's 10: a half gives a
        // height of 50, and the ratio then gives a width of 100.
        item.size.height = Dimension::percent(share);
        NodeStyle leaf;
        leaf.display = Display::Block;
        NodeId content[] { tree.new_leaf_with_context(leaf, 10'010) };
        NodeId children[] { tree.new_with_children(item, content), tree.new_leaf_with_context(leaf, 10'010) };
        NodeId root = tree.new_with_children(grid_of(300, 100, fraction_tracks(3), fraction_tracks(1)), children);
        lay_out_measured(tree, root);
        EXPECT_EQ(tree.layout(children[0]).size, size) << share;
    }
}
