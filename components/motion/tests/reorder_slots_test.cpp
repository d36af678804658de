/*
 * Checks how a pointer position becomes the lifted row's top and how that top selects a slot.
 */
#include <gtest/gtest.h>

#include "components/motion/reorder_slots.h"

namespace ulvo_ivra_component::motion::reorder {
namespace {

TEST(ReorderSlots, ThreeRowsOf40PxTargetTheirSlotsByCentre)
{
    float heights[] = { 40, 40, 40 };
    struct Case {
        float pointer;
        std::size_t slot;
    };
    // The first row lifted, grabbed 20 px below its top: its centre follows the pointer.
    for (auto c : std::initializer_list<Case> { { 0, 0 }, { 19, 0 }, { 21, 1 }, { 59, 1 }, { 61, 2 }, { 500, 2 } }) {
        // Pointer 21 gives top 1 and centre 21, just past the next row's centre at 20, hence slot
        // 1.
        float top = lifted_top(c.pointer, 20, heights, 0);
        EXPECT_EQ(target_slot(heights, 0, top), c.slot) << c.pointer;
    }
    EXPECT_EQ(lifted_top(500, 20, heights, 0), 80.0f) << "held inside the list";
    EXPECT_EQ(lifted_top(-500, 20, heights, 0), 0.0f);
    EXPECT_EQ(target_slot(heights, 2, 0), 0u);
}

TEST(ReorderSlots, RowsOfDifferentHeightsUseTheirOwnCentres)
{
    float heights[] = { 10, 100, 30 };
    // The lifted centre is 15, between the other centres at 5 and 60; top 80 moves it to 95, past
    // both.
    EXPECT_EQ(target_slot(heights, 2, 0), 1u) << "above the tall row's centre, below the short one's";
    EXPECT_EQ(target_slot(heights, 2, 80), 2u);
}

}
}
