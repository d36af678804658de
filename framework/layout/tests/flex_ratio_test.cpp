#include "framework/layout/layout_tree.h"

#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra::layout;

// Flex items and containers with an aspect ratio; the expected boxes are a browser's answers.
namespace {

// Leaves measure as the width and height their context packs: width * 1000 + height.
void lay_out_measured(LayoutTree& tree, NodeId root)
{
    tree.compute_layout(root, { AvailableSpace::definite(1000), AvailableSpace::definite(1000) },
        [](std::uint64_t c, auto, auto) { return Size<float> { static_cast<float>(c / 1000), static_cast<float>(c % 1000) }; });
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
        NodeId containers[] { container };
        NodeStyle root;
        root.size = { Dimension::length(300), Dimension::length(300) };
        lay_out_measured(tree, tree.new_with_children(root, containers));
        EXPECT_EQ(tree.layout(ratio).size, (Size<float> { 120, 120 })) << known_width;
        // Where the column's own width is unknown it comes from the content alone, and the item
        // overflows it.
        EXPECT_EQ(tree.layout(container).size.width, known_width ? 300 : 50);
        EXPECT_EQ(tree.layout(ratio).location.x, known_width ? 180 : -70);
    }
}
