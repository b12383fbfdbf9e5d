// A tree worker's cut pools and the shared ones: each side gets the other's
// new cuts once, the worker's LP is handed every active cut once, and the
// per-family counts of the shared set count each cut once, wherever the
// worker merged it.
#include <gtest/gtest.h>

#include "../mip_fixture.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/search/tree/worker_cut_sync.h"
#include "mip/run/solve_record.h"

namespace {

class CutSyncTest : public MipTest {
 protected:
  MipSolveRecord shared{}, own{};
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(cutpool_set_create(env, 2, CUTPOOL_SCALED, &shared.cut_pools), 0);
    // A worker copy borrows the shared pool and active list.
    ASSERT_EQ(cutpool_set_copy(env, shared.cut_pools, 0, 1, &own.cut_pools), 0);
    ASSERT_EQ(cutpool_create(env, 50, 500, CUTPOOL_SCALED, 1, nullptr, &shared.user_cut_pool), 0);
    ASSERT_EQ(cutpool_clone(env, shared.user_cut_pool, 0, 1, &own.user_cut_pool), 0);
  }
  void TearDown() override {
    cutpool_set_free(&own.cut_pools, nullptr);
    cutpool_set_free(&shared.cut_pools, nullptr);
    cutpool_free(&own.user_cut_pool);
    cutpool_free(&shared.user_cut_pool);
    MipTest::TearDown();
  }
  // The cut x0 + k x1 <= k of family `type` into a set's thread pool.
  void new_cut(CutPoolSet *set, int32_t type, double k) {
    int32_t idx[2] = {0, 1}, dup = 0, slot = -1;
    double val[2] = {1.0, k};
    ASSERT_EQ(cutpool_set_add_cut(env, set, 0, type, 0, 2, CutSense::Less, k, idx, val, &dup, &slot), 0);
  }
  void pool_cut(CutPool *pool, double k) {
    int32_t idx[2] = {0, 1}, dup = 0, slot = -1;
    double val[2] = {1.0, k};
    ASSERT_EQ(cutpool_add_cut(env, pool, 3, 0, 2, CutSense::Less, k, idx, val, &dup, &slot), 0);
  }
};

TEST_F(CutSyncTest, EachCutCrossesOnce) {
  CutSyncMarks marks;
  mip_cut_sync_marks_init(&shared, &marks);
  // The worker found a cut of family 1; the shared set holds one of family 1
  // another worker merged earlier.
  new_cut(own.cut_pools, 1, 2.0);
  new_cut(shared.cut_pools, 1, 3.0);
  int32_t position = 0;
  ASSERT_EQ(cutpool_set_merge_thread(env, shared.cut_pools, 0, &position, nullptr), 0);
  pool_cut(own.user_cut_pool, 4.0);
  pool_cut(shared.user_cut_pool, 5.0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(mip_sync_cut_pools(env, &shared, &own, &marks), 0);
    EXPECT_EQ(cutpool_live_count(shared.cut_pools->shared), 2);
    EXPECT_EQ(cutpool_set_active_list(shared.cut_pools)->count, 2);
    // Both active cuts reach the worker's LP pool, once.
    EXPECT_EQ(cutpool_live_count(own.cut_pools->to_lp[0]), 2);
    EXPECT_EQ(cutpool_live_count(own.cut_pools->new_cuts[0]), 0);
    EXPECT_EQ(cutpool_set_type_counts(shared.cut_pools)[1], 2);
    EXPECT_EQ(cutpool_live_count(own.user_cut_pool), 2);
    EXPECT_EQ(cutpool_live_count(shared.user_cut_pool), 2);
  }
  // A cut the worker's own cut loop merged between two synchronisations
  // still reaches the shared family counts, once.
  new_cut(own.cut_pools, 2, 6.0);
  int32_t own_position = 0;
  ASSERT_EQ(cutpool_set_merge_thread(env, own.cut_pools, 0, &own_position, nullptr), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(mip_sync_cut_pools(env, &shared, &own, &marks), 0);
    EXPECT_EQ(cutpool_set_type_counts(shared.cut_pools)[1], 2);
    EXPECT_EQ(cutpool_set_type_counts(shared.cut_pools)[2], 1);
  }
  // Nothing happens between a record and itself.
  EXPECT_EQ(mip_sync_cut_pools(env, &shared, &shared, &marks), 0);
  EXPECT_EQ(mip_sync_cut_pools(env, &shared, &own, nullptr), ZRVERR_NULL_POINTER);
}

}  // namespace
