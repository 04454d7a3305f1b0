/*
 * Checks the rules for filling a titration store: a first point starts the curve, later points add
 * a volume increment to the last total, and clearing empties it. Apart from the check of the
 * global store's initial state, the tests work on a fresh store from the fixture, so none depends
 * on points left by another.
 */
#include "titration/titration_data.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TitrationDataTest : public testing::Test {
protected:
    // Heap-allocated: each store is 1 MiB.
    std::unique_ptr<TitrationData> store_ = std::make_unique<TitrationData>();
    // Must stay declared after store_: members are initialised in declaration order, and this
    // reference binds to the object store_ owns.
    TitrationData& data = *store_;
};

TEST_F(TitrationDataTest, StartsEmpty) {
    EXPECT_EQ(g_titrationData.count, 0);
    EXPECT_EQ(g_titrationData.drawnCount, 0);
}

TEST_F(TitrationDataTest, FirstPointOnlyIntoAnEmptyStore) {
    ASSERT_TRUE(StoreFirstPoint(data, 40.0, 153.2));
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(data.volume[0], 40.0);
    EXPECT_EQ(data.potential[0], 153.2);

    EXPECT_FALSE(StoreFirstPoint(data, 7.0, 8.0));
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(data.volume[0], 40.0);
}

TEST_F(TitrationDataTest, AppendKeepsARunningTotalOfVolume) {
    ASSERT_TRUE(StoreFirstPoint(data, 0.0, 10.0));
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(AppendPoint(data, 0.0125, 10.0 + i), AppendResult::kAppended);
    }
    EXPECT_EQ(data.count, 9);
    // Summed step by step instead of computed as i * 0.0125, because EXPECT_EQ compares doubles
    // exactly and the rounding of repeated additions can differ from that of one product.
    double expected = 0.0;
    for (int i = 1; i < data.count; ++i) {
        expected = 0.0125 + expected;  // the order in which the cycle adds
        EXPECT_EQ(data.volume[i], expected) << i;
        EXPECT_EQ(data.potential[i], 10.0 + i) << i;
    }
}

TEST_F(TitrationDataTest, AppendRefusesAnEmptyStore) {
    EXPECT_EQ(AppendPoint(data, 1.0, 2.0), AppendResult::kNoFirstPoint);
    EXPECT_EQ(data.count, 0);
}

TEST_F(TitrationDataTest, AFullStoreRefusesThePointAndStaysAsItWas) {
    ASSERT_TRUE(StoreFirstPoint(data, 0.0, 0.0));
    while (data.count < MAX_POINTS) {
        ASSERT_EQ(AppendPoint(data, 1.0, -1.0), AppendResult::kAppended);
    }
    EXPECT_EQ(data.volume[MAX_POINTS - 1], MAX_POINTS - 1.0);

    // The potential 99.0 differs from the stored -1.0, so overwriting the last slot would show up
    // below.
    EXPECT_EQ(AppendPoint(data, 1.0, 99.0), AppendResult::kStoreFull);
    EXPECT_EQ(data.count, MAX_POINTS);
    EXPECT_EQ(data.volume[MAX_POINTS - 1], MAX_POINTS - 1.0);
    EXPECT_EQ(data.potential[MAX_POINTS - 1], -1.0);
}

TEST_F(TitrationDataTest, ClearLeavesDrawnCountSoTheViewRedrawsOnceMore) {
    ASSERT_TRUE(StoreFirstPoint(data, 5.0, 1.0));
    ASSERT_EQ(AppendPoint(data, 1.0, 2.0), AppendResult::kAppended);
    NoteRedraw(data);
    EXPECT_EQ(data.drawnCount, 2);

    ClearPoints(data);
    EXPECT_EQ(data.count, 0);
    // The counts now differ, 2 drawn against 0 stored.
    EXPECT_EQ(data.drawnCount, 2);

    // The next first point overwrites index 0; index 1 is stale and not counted.
    ASSERT_TRUE(StoreFirstPoint(data, 9.0, 3.0));
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(data.volume[0], 9.0);
}

}  // namespace
