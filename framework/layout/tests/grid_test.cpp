#include "framework/layout/layout_tree.h"

#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra::layout;

namespace {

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
    EXPECT_EQ(tree.layout(root).size.height, 25);
}

TEST(Grid, AddsColumnsForAnItemLockedToAFullRow)
{
    LayoutTree tree;
    NodeStyle grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = TrackTemplate { 1, TrackSizing::Zero, TrackSizing::Fraction };
    NodeId first = tree.new_leaf(cell(GridPlacement::line(1), GridPlacement::line(1)));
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
    NodeId far = tree.new_leaf(cell(GridPlacement::line(30000), GridPlacement::line(30000)));
    NodeId children[] { far };
    NodeId root = tree.new_with_children(grid, children);
    lay_out(tree, root, 100);
    EXPECT_EQ(tree.layout(far).size.height, 10);
}
