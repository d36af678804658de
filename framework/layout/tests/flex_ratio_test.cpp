#include "framework/layout/layout_tree.h"

#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra::layout;

// Flex items and containers with an aspect ratio, and the sizes they count as definite; the
// expected boxes are a browser's answers.
namespace {

// Leaves measure as the width and height their context packs: width * 1000 + height.
void lay_out_measured(LayoutTree& tree, NodeId root)
{
    tree.compute_layout(root, { AvailableSpace::definite(1000), AvailableSpace::definite(1000) },
        [](std::uint64_t c, auto, auto) { return Size<float> { static_cast<float>(c / 1000), static_cast<float>(c % 1000) }; });
}

// Lays out `child` in a 300 by 300 row that aligns it as asked.
void lay_out_in_square(LayoutTree& tree, NodeId child, AlignItems align)
{
    NodeStyle root;
    root.size = { Dimension::length(300), Dimension::length(300) };
    root.align_items = align;
    NodeId children[] { child };
    lay_out_measured(tree, tree.new_with_children(root, children));
}

void set_length(Dimension& dimension, std::optional<float> value)
{
    if (value)
        dimension = Dimension::length(*value);
}

NodeStyle column()
{
    NodeStyle s;
    s.flex_direction = FlexDirection::Column;
    return s;
}

NodeStyle block()
{
    NodeStyle s;
    s.display = Display::Block;
    return s;
}

}

TEST(FlexRatio, AColumnItemTakesItsWidthFromItsFlexedHeightThroughItsRatio)
{
    // A column of ratio 1 whose content (50 by 120) is taller than its content width gives.
    for (bool known_width : { true, false }) {
        LayoutTree tree;
        NodeStyle item = column();
        item.aspect_ratio = 1;
        NodeId content[] { tree.new_leaf_with_context(block(), 50'120) };
        NodeId ratio = tree.new_with_children(item, content);
        NodeStyle outer = column();
        outer.align_items = AlignItems::End;
        if (known_width)
            outer.size.width = Dimension::length(300);
        else
            outer.align_self = AlignItems::Start;
        NodeId items[] { ratio };
        NodeId container = tree.new_with_children(outer, items);
        lay_out_in_square(tree, container, AlignItems::Stretch);
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 120, 120 })) << known_width;
        // Where the column's own width is unknown it comes from the content alone, and the item
        // overflows it.
        EXPECT_EQ(tree.layout(container).size.width, known_width ? 300 : 50);
        EXPECT_EQ(tree.layout(ratio).location.x, known_width ? 180 : -70);
    }
}

TEST(FlexRatio, AContainerWithARatioTakesItsHeightFromTheWidthItsContentGives)
{
    // A row of ratio 0.5 in a column, its content 161 wide: 322 high, more than the column has,
    // and it does not shrink below that.
    LayoutTree tree;
    NodeStyle row;
    row.aspect_ratio = 0.5f;
    row.flex_grow = 1;
    NodeId content[] { tree.new_leaf_with_context(block(), 161'010) };
    NodeId ratio = tree.new_with_children(row, content);
    NodeStyle outer = column();
    outer.size = { Dimension::length(300), Dimension::length(300) };
    outer.align_items = AlignItems::Start;
    NodeId items[] { ratio };
    lay_out_measured(tree, tree.new_with_children(outer, items));
    EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 161, 322 }));
    EXPECT_EQ(tree.layout(content[0]).size, (Size<float> { 161, 322 }));
}

TEST(FlexRatio, AColumnOfUnknownWidthTakesItFromItsItemsContentThoughItsHeightIsKnown)
{
    // The item's flexed height (half the column's) gives it a width of 100 through its ratio, but
    // the column is only as wide as the item's content, and the item overflows it.
    LayoutTree tree;
    NodeStyle item = block();
    item.aspect_ratio = 2;
    item.flex_basis = Dimension::percent(0.5f);
    NodeId content[] { tree.new_leaf_with_context(block(), 10'010) };
    NodeId ratio = tree.new_with_children(item, content);
    NodeStyle outer = column();
    outer.size.height = Dimension::length(100);
    outer.align_items = AlignItems::End;
    NodeId items[] { ratio };
    NodeId container = tree.new_with_children(outer, items);
    lay_out_in_square(tree, container, AlignItems::Start);
    EXPECT_EQ(tree.layout(container).size, (Size<float> { 10, 100 }));
    EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 100, 50 }));
    EXPECT_EQ(tree.layout(ratio).location.x, -90);
}

TEST(FlexRatio, AWrappingColumnBreaksItsLinesAtTheHeightItsRatioGives)
{
    // 70 wide with ratio 1: lines break at 70, and the three lines share the width.
    LayoutTree tree;
    NodeStyle wrapping = column();
    wrapping.flex_wrap = FlexWrap::Wrap;
    wrapping.size.width = Dimension::length(70);
    wrapping.aspect_ratio = 1;
    NodeId items[] { tree.new_leaf_with_context(block(), 10'050), tree.new_leaf_with_context(block(), 10'050),
        tree.new_leaf_with_context(block(), 10'020), tree.new_leaf_with_context(block(), 10'020) };
    NodeId container = tree.new_with_children(wrapping, items);
    lay_out_in_square(tree, container, AlignItems::Start);
    EXPECT_EQ(tree.layout(container).size, (Size<float> { 70, 70 }));
    struct Case {
        std::size_t item;
        float x, y;
    };
    for (auto [item, x, y] : std::initializer_list<Case> { { 0, 0, 0 }, { 1, 70.0f / 3, 0 }, { 2, 70.0f / 3, 50 }, { 3, 140.0f / 3, 0 } }) {
        EXPECT_NEAR(tree.layout(items[item]).location.x, x, 1e-3) << item;
        EXPECT_EQ(tree.layout(items[item]).location.y, y) << item;
    }
}

TEST(FlexRatio, ChildrenOfARatioItemTallerThanItsRatioTakeSharesOfTheRatioHeight)
{
    // 100 wide with ratio 2: 50 high by the ratio, 165 by its content (150 and a child of 30 %
    // of 50). The row does not stretch it.
    LayoutTree tree;
    NodeStyle share = block();
    share.size.height = Dimension::percent(0.3f);
    NodeId content[] { tree.new_leaf_with_context(block(), 10'150), tree.new_leaf(share) };
    NodeStyle item = block();
    item.aspect_ratio = 2;
    item.flex_basis = Dimension::length(100);
    item.flex_shrink = 0;
    NodeId ratio = tree.new_with_children(item, content);
    lay_out_in_square(tree, ratio, AlignItems::Start);
    EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 100, 165 }));
    EXPECT_FLOAT_EQ(tree.layout(content[1]).size.height, 15);
}

TEST(FlexRatio, AGridItemWithARatioSharesOutTheRatioHeightAmongItsRows)
{
    // 60 wide with ratio 1, one flexible row: the row takes the 60, not the 136 of the tall item.
    LayoutTree tree;
    NodeStyle tall = block();
    tall.size.height = Dimension::length(136);
    NodeId cells[] { tree.new_leaf_with_context(block(), 10'010), tree.new_leaf(tall) };
    NodeStyle grid;
    grid.display = Display::Grid;
    grid.grid_template_columns = TrackTemplate { 2, TrackSizing::Zero, TrackSizing::Fraction };
    grid.grid_template_rows = TrackTemplate { 1, TrackSizing::Zero, TrackSizing::Fraction };
    grid.size.width = Dimension::length(60);
    grid.aspect_ratio = 1;
    NodeId ratio = tree.new_with_children(grid, cells);
    lay_out_in_square(tree, ratio, AlignItems::Start);
    EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 60, 60 }));
    EXPECT_EQ(tree.layout(cells[0]).size, (Size<float> { 30, 60 }));
}

TEST(FlexRatio, AContainerWithARatioInABlockIsNoNarrowerThanItsContent)
{
    // Both 40 high with ratio 1: the one with content 100 wide is 100 wide, the other 40; a
    // maximum width still holds.
    struct Case {
        std::uint64_t content;
        std::optional<float> max_width;
        Size<float> size;
    };
    for (auto [content, max_width, size] : std::initializer_list<Case> {
             { 100'010, std::nullopt, { 100, 40 } }, { 10'010, std::nullopt, { 40, 40 } }, { 100'010, 80.0f, { 80, 40 } } }) {
        LayoutTree tree;
        NodeStyle ratio;
        ratio.size.height = Dimension::length(40);
        ratio.aspect_ratio = 1;
        set_length(ratio.max_size.width, max_width);
        NodeId leaves[] { tree.new_leaf_with_context(block(), content) };
        NodeId container = tree.new_with_children(ratio, leaves);
        NodeStyle root = block();
        root.size = { Dimension::length(300), Dimension::length(300) };
        NodeId children[] { container };
        lay_out_measured(tree, tree.new_with_children(root, children));
        EXPECT_EQ(tree.layout(container).size, size) << content;
    }
}

TEST(FlexRatio, AMaximumHeightHoldsTheContentMinimumOfARatioItemOnlyWhereItsHeightIsNotSet)
{
    // Ratio 1, content 94 wide, in a row 20 wide that would shrink it.
    struct Case {
        std::optional<float> height, max_height, max_width;
        float width;
    };
    for (auto [height, max_height, max_width, width] : std::initializer_list<Case> {
             { 80.0f, 49.0f, 60.0f, 60 }, { std::nullopt, 49.0f, 60.0f, 49 }, { 80.0f, 49.0f, std::nullopt, 94 },
             { std::nullopt, 49.0f, std::nullopt, 49 } }) {
        LayoutTree tree;
        NodeStyle item;
        item.aspect_ratio = 1;
        set_length(item.size.height, height);
        set_length(item.max_size.height, max_height);
        set_length(item.max_size.width, max_width);
        NodeId content[] { tree.new_leaf_with_context(block(), 94'005) };
        NodeId ratio = tree.new_with_children(item, content);
        NodeStyle narrow;
        narrow.size.width = Dimension::length(20);
        narrow.align_items = AlignItems::Start;
        NodeId items[] { ratio };
        lay_out_in_square(tree, tree.new_with_children(narrow, items), AlignItems::Start);
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { width, 49 })) << height.has_value() << max_width.has_value();
    }
}

TEST(FlexRatio, AStretchedHeightGivesARatioItemItsWidthOnlyWhereTheRowsHeightIsDefinite)
{
    // A row 100 wide holds a leaf 14 high and a stretched item with ratio 1.5, empty or with
    // content 5 wide; a row 20 high gives the item a width of 30, one of content height does not.
    struct Case {
        std::optional<float> row_height;
        bool content;
        float width;
    };
    for (auto [row_height, content, width] : std::initializer_list<Case> {
             { std::nullopt, false, 0 }, { std::nullopt, true, 5 }, { 20.0f, false, 30 } }) {
        LayoutTree tree;
        NodeStyle item;
        item.aspect_ratio = 1.5f;
        NodeId inside[] { tree.new_leaf_with_context(block(), 5'005) };
        NodeId ratio = content ? tree.new_with_children(item, inside) : tree.new_leaf(item);
        NodeStyle row;
        row.size.width = Dimension::length(100);
        set_length(row.size.height, row_height);
        NodeId items[] { tree.new_leaf_with_context(block(), 10'014), ratio };
        lay_out_in_square(tree, tree.new_with_children(row, items), AlignItems::Start);
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { width, row_height.value_or(14) })) << content;
    }
}

TEST(FlexRatio, AColumnItemWithARatioHasItsContentHeightAsItsMinimumUnlessItsHeightIsAShare)
{
    // Ratio 1, content 28 by 47 (measured, or in a child), in a column of content height.
    struct Case {
        Dimension height;
        Dimension basis;
        float size;
    };
    for (bool measured : { false, true })
        for (auto [height, basis, size] : std::initializer_list<Case> {
                 { Dimension::auto_(), Dimension::length(0), 47 },
                 { Dimension::length(41), Dimension::length(0), 41 },
                 { Dimension::length(60), Dimension::length(12), 47 },
                 { Dimension::percent(0.1f), Dimension::length(0), 28 },
                 { Dimension::percent(0.1f), Dimension::auto_(), 28 } }) {
            LayoutTree tree;
            NodeStyle item;
            item.aspect_ratio = 1;
            item.size.height = height;
            item.flex_basis = basis;
            NodeId content[] { tree.new_leaf_with_context(block(), 28'047) };
            NodeId ratio = measured ? tree.new_leaf_with_context(item, 28'047) : tree.new_with_children(item, content);
            NodeStyle outer = column();
            outer.align_items = AlignItems::Start;
            NodeId items[] { ratio };
            lay_out_in_square(tree, tree.new_with_children(outer, items), AlignItems::Start);
            EXPECT_EQ(tree.layout(ratio).size, (Size<float> { size, size })) << measured << " " << static_cast<int>(height.kind) << " " << height.value;
        }
}

TEST(FlexRatio, HeightLimitsReachAWidthFromContentOrRoomThroughTheRatio)
{
    // A container with ratio 1 and content 100 wide, its height held to 40 or at least 140, in a
    // row (not stretched), placed absolutely, or in a block 300 wide.
    enum class Parent { Row,
        Placed,
        Block };
    struct Case {
        Parent parent;
        std::optional<float> max_height, min_height;
        float size;
    };
    for (auto [parent, max_height, min_height, size] : std::initializer_list<Case> {
             { Parent::Row, 40.0f, std::nullopt, 40 }, { Parent::Placed, 40.0f, std::nullopt, 40 },
             { Parent::Placed, std::nullopt, 140.0f, 140 }, { Parent::Block, 40.0f, std::nullopt, 40 } }) {
        LayoutTree tree;
        NodeStyle item;
        item.aspect_ratio = 1;
        set_length(item.max_size.height, max_height);
        set_length(item.min_size.height, min_height);
        if (parent == Parent::Placed) {
            item.position = Position::Absolute;
            item.inset.top = item.inset.left = Dimension::length(10);
        }
        NodeId content[] { tree.new_leaf_with_context(block(), 100'010) };
        NodeId ratio = tree.new_with_children(item, content);
        NodeStyle root = parent == Parent::Block ? block() : NodeStyle {};
        root.size = { Dimension::length(300), Dimension::length(300) };
        root.align_items = AlignItems::Start;
        NodeId children[] { ratio };
        lay_out_measured(tree, tree.new_with_children(root, children));
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { size, size })) << static_cast<int>(parent);
    }
}

TEST(FlexRatio, ABlockOfContentWidthIsAsWideAsItsChildsRatioMakesAShareOfItsHeight)
{
    // The child is all of the block's height with ratio 2: a block 100 high is 200 wide; one of
    // content height leaves the share unresolved, and the child is its content's 10 wide.
    for (std::optional<float> height : { std::optional(100.0f), std::optional<float>() }) {
        LayoutTree tree;
        NodeStyle child;
        child.aspect_ratio = 2;
        child.size.height = Dimension::percent(1);
        NodeId content[] { tree.new_leaf_with_context(block(), 10'010) };
        NodeId ratio = tree.new_with_children(child, content);
        NodeStyle outer = block();
        set_length(outer.size.height, height);
        NodeId children[] { ratio };
        NodeId container = tree.new_with_children(outer, children);
        lay_out_in_square(tree, container, AlignItems::Start);
        EXPECT_EQ(tree.layout(container).size.width, height ? 200 : 10);
        EXPECT_EQ(tree.layout(ratio).size, (height ? Size<float> { 200, 100 } : Size<float> { 10, 5 }));
    }
}

TEST(FlexRatio, ARatioWorksFromTheWidthThePaddingGivesWhereTheRoomIsNarrower)
{
    // Padding of 18 across in a block 14 wide: ratio 0.5 makes the box 18 by 36, and a child that
    // fills it is 36 high, whatever kind of box it is.
    for (Display display : { Display::Flex, Display::Block, Display::Grid })
        for (bool with_child : { false, true }) {
            LayoutTree tree;
            NodeStyle style;
            style.display = display;
            style.aspect_ratio = 0.5f;
            style.padding.left = Dimension::length(13);
            style.padding.right = Dimension::length(5);
            if (display == Display::Grid)
                style.grid_template_columns = TrackTemplate { 1, TrackSizing::Zero, TrackSizing::Fraction };
            NodeId content[] { tree.new_leaf(block()) };
            NodeId ratio = with_child ? tree.new_with_children(style, content) : tree.new_leaf(style);
            NodeStyle narrow = block();
            narrow.size.width = Dimension::length(14);
            NodeId children[] { ratio };
            lay_out_in_square(tree, tree.new_with_children(narrow, children), AlignItems::Start);
            EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 18, 36 })) << static_cast<int>(display) << with_child;
            if (with_child && display != Display::Block) {
                EXPECT_EQ(tree.layout(content[0]).size.height, 36) << static_cast<int>(display);
            }
        }
}

TEST(FlexRatio, AChildWithARatioInABlockIsWideEnoughForItsPaddingOrMinimumHeight)
{
    // Ratio 2 in a block 100 wide: a height of 80 from padding or a minimum asks for 160.
    struct Case {
        float padding_top;
        std::optional<float> min_height, width, max_width;
        float expected;
    };
    for (auto [padding_top, min_height, width, max_width, expected] : std::initializer_list<Case> {
             { 80, std::nullopt, std::nullopt, std::nullopt, 160 }, { 80, std::nullopt, std::nullopt, 120.0f, 120 },
             { 80, std::nullopt, 50.0f, std::nullopt, 50 }, { 0, 80.0f, std::nullopt, std::nullopt, 160 },
             { 0, 80.0f, std::nullopt, 130.0f, 130 } }) {
        LayoutTree tree;
        NodeStyle child = block();
        child.aspect_ratio = 2;
        child.padding.top = Dimension::length(padding_top);
        set_length(child.min_size.height, min_height);
        set_length(child.size.width, width);
        set_length(child.max_size.width, max_width);
        NodeId ratio = tree.new_leaf(child);
        NodeStyle outer = block();
        outer.size.width = Dimension::length(100);
        NodeId children[] { ratio };
        lay_out_in_square(tree, tree.new_with_children(outer, children), AlignItems::Start);
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { expected, 80 })) << padding_top << " " << expected;
    }
}

TEST(FlexRatio, APlacedBoxWithARatioKeepsASetWidthUnlessItsHeightIsSetToo)
{
    // Ratio 1, content 100 wide, placed absolutely.
    struct Case {
        std::optional<float> width, height;
        Size<float> size;
    };
    for (auto [width, height, size] : std::initializer_list<Case> {
             { 50.0f, std::nullopt, { 50, 50 } }, { 50.0f, 30.0f, { 100, 30 } }, { std::nullopt, 30.0f, { 100, 30 } } }) {
        LayoutTree tree;
        NodeStyle placed;
        placed.aspect_ratio = 1;
        placed.position = Position::Absolute;
        placed.inset.top = placed.inset.left = Dimension::length(10);
        set_length(placed.size.width, width);
        set_length(placed.size.height, height);
        NodeId content[] { tree.new_leaf_with_context(block(), 100'010) };
        NodeId ratio = tree.new_with_children(placed, content);
        lay_out_in_square(tree, ratio, AlignItems::Stretch);
        EXPECT_EQ(tree.layout(ratio).size, size) << width.has_value() << height.has_value();
    }
}

TEST(FlexRatio, AColumnItemIsNoNarrowerThanItsContentOnlyWhereItsHeightIsSet)
{
    // In a column 300 wide: ratio 1.5 at a set height of 136 makes 204, the content 227 wins; ratio
    // 1 at a height shrunk to the column's 100 (it clips, so may shrink) makes 100 though the
    // content is 150.
    struct Case {
        float ratio;
        std::optional<float> height, column_height;
        std::uint64_t content;
        Size<float> size;
    };
    for (auto [ratio, height, column_height, content, size] : std::initializer_list<Case> {
             { 1.5f, 136.0f, std::nullopt, 227'010, { 227, 136 } }, { 1, std::nullopt, 100.0f, 150'010, { 100, 100 } } }) {
        LayoutTree tree;
        NodeStyle item = block();
        item.aspect_ratio = ratio;
        set_length(item.size.height, height);
        item.overflow = { Overflow::Clip, Overflow::Hidden };
        NodeId inside[] { tree.new_leaf_with_context(block(), content) };
        NodeId ratio_item = tree.new_with_children(item, inside);
        NodeStyle outer = column();
        outer.align_items = AlignItems::End;
        outer.size.width = Dimension::length(300);
        set_length(outer.size.height, column_height);
        NodeId items[] { ratio_item };
        lay_out_in_square(tree, tree.new_with_children(outer, items), AlignItems::Start);
        EXPECT_EQ(tree.layout(ratio_item).size, size) << ratio;
    }
}

TEST(FlexRatio, AColumnItemWithALengthAsBasisIsADefiniteHeightForItsChildren)
{
    // A column of content height; the item holds content 100 high and a child of 20 % height
    // with 3 of padding. With a length as basis its flexed height (100 or 150) counts.
    struct Case {
        Display display;
        Dimension basis;
        float child;
    };
    for (auto [display, basis, child] : std::initializer_list<Case> {
             { Display::Flex, Dimension::length(61), 20 }, { Display::Flex, Dimension::auto_(), 3 },
             { Display::Flex, Dimension::length(150), 30 }, { Display::Block, Dimension::length(150), 30 } }) {
        LayoutTree tree;
        NodeStyle share = block();
        share.size.height = Dimension::percent(0.2f);
        share.padding.bottom = Dimension::length(3);
        NodeId inside[] { tree.new_leaf_with_context(block(), 10'100), tree.new_leaf(share) };
        NodeStyle item;
        item.display = display;
        item.flex_basis = basis;
        NodeId items[] { tree.new_with_children(item, inside) };
        NodeStyle outer = column();
        outer.size.width = Dimension::length(200);
        lay_out_in_square(tree, tree.new_with_children(outer, items), AlignItems::Start);
        EXPECT_FLOAT_EQ(tree.layout(inside[1]).size.height, child) << static_cast<int>(display) << " " << basis.value;
    }
}

TEST(FlexRatio, AShareOfAHeightWorkedOutFromContentIsNoGap)
{
    // Two leaves 50 high with a row gap of 50 %, in a column or a wrapping row 100 wide: none where
    // the height comes from the content, 100 where the column is 200 high.
    struct Case {
        FlexDirection direction;
        std::optional<float> height;
        float second_y;
    };
    for (auto [direction, height, second_y] : std::initializer_list<Case> {
             { FlexDirection::Column, std::nullopt, 50 }, { FlexDirection::Column, 200.0f, 150 }, { FlexDirection::Row, std::nullopt, 50 } }) {
        LayoutTree tree;
        NodeStyle container;
        container.flex_direction = direction;
        container.flex_wrap = FlexWrap::Wrap;
        container.gap.height = Dimension::percent(0.5f);
        if (direction == FlexDirection::Row)
            container.size.width = Dimension::length(100);
        set_length(container.size.height, height);
        NodeId items[] { tree.new_leaf_with_context(block(), 80'050), tree.new_leaf_with_context(block(), 80'050) };
        lay_out_in_square(tree, tree.new_with_children(container, items), AlignItems::End);
        EXPECT_EQ(tree.layout(items[1]).location.y, second_y) << static_cast<int>(direction) << height.has_value();
    }
}
