// The undo trail over a caller's value array: one entry per index, the
// saved values before and after an undo, the protected prefix and the
// block-cache life cycle.
#include <gtest/gtest.h>

#include <vector>

#include "mip/prop/reversible_values.h"
#include "zarno.h"

namespace {

class RevTrail : public ::testing::Test {
 protected:
  ZRVENVptr handle = nullptr;
  Environment *env = nullptr;
  std::vector<double> values{10, 11, 12, 13, 14, 15, 16};
  RevArray r{};
  TickCounter ticks{};
  void SetUp() override {
    int st = -1;
    handle = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    env = reinterpret_cast<Environment *>(handle);
    prop_rev_clear(&r);
    ASSERT_EQ(prop_rev_create(env, &r, static_cast<int32_t>(values.size()), values.data()), 0);
  }
  void TearDown() override {
    prop_rev_free(env, &r);
    ZRVcloseZARNO(&handle);
  }
  std::vector<int32_t> order() const { return {r.trail_index, r.trail_index + r.trail_len}; }
};

TEST_F(RevTrail, RepeatedSetsKeepOneEntryWithTheFirstSavedValue) {
  prop_rev_set(&r, 3, 1.0);
  prop_rev_set(&r, 3, 2.0);
  prop_rev_set(&r, 3, 5.0);
  ASSERT_EQ(r.trail_len, 1);
  EXPECT_EQ(r.trail_saved[0], 13.0);
  EXPECT_EQ(prop_rev_before(&r, 3), 13.0);
  EXPECT_EQ(prop_rev_before(&r, 4), 14.0);  // not on the trail: the value itself
  prop_rev_undo(&r, &ticks);
  EXPECT_EQ(values[3], 13.0);
  EXPECT_EQ(r.trail_saved[0], 5.0);
  EXPECT_EQ(r.undone_len, 1);
}

TEST_F(RevTrail, FirstWriteOfAnEqualValueIsRecorded) {
  prop_rev_set(&r, 2, 12.0);
  EXPECT_EQ(r.trail_len, 1);
  EXPECT_TRUE(prop_rev_holds(&r, 2));
}

TEST_F(RevTrail, ChangeAfterMarkLeavesTheProtectedPrefix) {
  prop_rev_set(&r, 1, 0.5);
  prop_rev_set(&r, 4, 0.25);
  prop_rev_mark(&r);
  ASSERT_EQ(r.protected_len, 2);
  prop_rev_set(&r, 1, 0.75);
  EXPECT_EQ(order(), (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(r.protected_len, 1);
  EXPECT_EQ(r.trail_pos[4], 0);
  EXPECT_EQ(r.trail_pos[1], 1);
  EXPECT_EQ(r.trail_saved[0], 14.0);  // saved values travel with their entries
  EXPECT_EQ(r.trail_saved[1], 11.0);
  // The same value again changes nothing further; an equal write to a
  // protected entry keeps it protected.
  prop_rev_set(&r, 1, 0.75);
  prop_rev_set(&r, 4, 0.25);
  EXPECT_EQ(order(), (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(r.protected_len, 1);
  // An entry first set after the mark goes behind the prefix; the undo
  // keeps the prefix so the direct changes stay readable.
  prop_rev_set(&r, 6, 3.0);
  EXPECT_EQ(order(), (std::vector<int32_t>{4, 1, 6}));
  prop_rev_undo(&r, &ticks);
  EXPECT_EQ(r.protected_len, 1);
  EXPECT_EQ(r.trail_index[0], 4);
  EXPECT_EQ(r.trail_saved[0], 0.25);
  EXPECT_EQ(values, (std::vector<double>{10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(RevTrail, UndoOfFiveEntriesKeepsTheTrialValues) {
  const int32_t idx[5] = {6, 0, 3, 5, 2};
  for (int k = 0; k < 5; ++k) prop_rev_set(&r, idx[k], -1.0 - k);
  prop_rev_undo(&r, &ticks);
  EXPECT_EQ(ticks.count, 2u * 5 + 1);
  EXPECT_EQ(r.trail_len, 0);
  EXPECT_EQ(r.undone_len, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(prop_rev_before(&r, idx[k]), values[idx[k]]);
    EXPECT_EQ(values[idx[k]], 10.0 + idx[k]);
    EXPECT_EQ(r.trail_index[k], idx[k]);
    EXPECT_EQ(r.trail_saved[k], -1.0 - k);
  }
  // A new trial starts a fresh trail over the stale positions.
  prop_rev_set(&r, 0, 7.0);
  EXPECT_EQ(r.trail_len, 1);
  EXPECT_FALSE(prop_rev_holds(&r, 6));
}

TEST_F(RevTrail, EmptyUndoChargesOneAndResetAcceptsTheChanges) {
  prop_rev_undo(&r, &ticks);
  EXPECT_EQ(ticks.count, 1u);
  EXPECT_EQ(r.undone_len, 0);
  prop_rev_set(&r, 0, 1.0);
  prop_rev_mark(&r);
  prop_rev_reset(&r);
  EXPECT_EQ(r.trail_len, 0);
  EXPECT_EQ(r.protected_len, 0);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_FALSE(prop_rev_holds(&r, 0));
}

TEST_F(RevTrail, FreeingAClearedRecordOnlyZeroesCounts) {
  RevArray c;
  prop_rev_clear(&c);
  c.trail_len = 3;
  prop_rev_free(env, &c);
  EXPECT_EQ(c.trail_len, 0);
  EXPECT_EQ(c.trail_index, nullptr);
  // Reused cache blocks come back zero-filled for the index arrays.
  for (int32_t i = 0; i < 7; ++i) prop_rev_set(&r, 6 - i, 1.0);
  prop_rev_free(env, &r);
  EXPECT_EQ(r.trail_index, nullptr);
  ASSERT_EQ(prop_rev_create(env, &r, 7, values.data()), 0);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r.trail_index[i], 0);
    EXPECT_EQ(r.trail_pos[i], 0);
  }
}

}  // namespace
