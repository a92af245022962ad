/*
 * Checks how TZEBIntegerArray, a growable array of 32-bit integers, changes capacity: growth when
 * Append runs out of room, Delete closing the gap while keeping capacity, and SetSize handing
 * memory back once the array shrinks far enough.
 */
#include "engine/core/integer_array.h"

#include <gtest/gtest.h>

#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

TEST(IntegerArray, CapacityGrowsByADoublingDeltaUpToItsMaximum) {
    TZEBIntegerArray items(0, 10, 100);
    std::vector<std::int32_t> capacities;
    for (int i = 0; i < 250; ++i) {
        items.Append(i);
        if (capacities.empty() || capacities.back() != items.Capacity())
            capacities.push_back(items.Capacity());
    }
    // From an empty array the capacity steps 0, 20, 60, 140, 240, 340. Each growth adds twice the
    // previous step (20, 40, 80) until the step reaches its cap of 100.
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{20, 60, 140, 240, 340}));
    EXPECT_EQ(items.Count(), 250);
    EXPECT_EQ(items[249], 249);
}

TEST(IntegerArray, DeleteMovesLaterItemsDownAndKeepsCapacity) {
    TZEBIntegerArray items(0, 10, 100);
    items.Append(7);
    EXPECT_EQ(items.Capacity(), 20);
    items.Delete(0);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.Capacity(), 20);
    for (int v : {1, 2, 3}) items.Append(v);
    items.Delete(1);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 3);
    EXPECT_TRUE(items.Contains(3));
    EXPECT_FALSE(items.Contains(2));  // gone, although still in the spare capacity
    // Index 2 is past the two remaining items. Delete and operator[] both raise engine error 10413
    // for out-of-range indexes, negatives included.
    EXPECT_EQ(test::EngineErrorCode([&] { items.Delete(2); }), 10413);
    EXPECT_EQ(test::EngineErrorCode([&] { items[-1]; }), 10413);
}

TEST(IntegerArray, ShrinkingGivesMemoryBackPastTheShrinkDelta) {
    TZEBIntegerArray items(100, 10, 100);
    EXPECT_EQ(items.Capacity(), 100);
    items.SetSize(95);  // within the shrink delta: capacity stays
    EXPECT_EQ(items.Capacity(), 100);
    // Dropping from 100 to 50 goes past the shrink delta, so capacity is cut to the new size.
    items.SetSize(50);
    EXPECT_EQ(items.Capacity(), 50);
    items.SetSize(0);
    EXPECT_EQ(items.Capacity(), 0);
}

}  // namespace
}  // namespace zeb
