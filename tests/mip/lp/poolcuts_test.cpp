// Local cut lists and moving pending cuts into the node LP: the list names
// the shared cut of every row, duplicates add no row, and the packed form.
#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_selection.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "model/cache.h"

namespace {

class PoolCutsTest : public MipTest {
 protected:
  CutPoolSet *set = nullptr;
  CutPool *pending = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    add_cols(4);
    std::vector<char> types(4, 'I');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    double rhs = 10;
    char sense = 'L';
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_SCALED, &set), 0);
    ASSERT_EQ(cutpool_set_add_threads(env, set, 1), 0);
    // The pending pool keeps duplicates as they come.
    ASSERT_EQ(cutpool_create(env, 8, 32, CUTPOOL_NO_INDEX, 0, nullptr, &pending), 0);
  }
  void TearDown() override {
    cutpool_free(&pending);
    mip_control_free(&lp->mip->control, 4, nullptr);
    cutpool_set_free(&set, nullptr);
    MipTest::TearDown();
  }
  static int add(Environment *e, CutPool *pool, std::vector<int32_t> idx, std::vector<double> val, double rhs) {
    int32_t dup = 0, slot = -1;
    return cutpool_add_cut(e, pool, 1, 0, static_cast<int32_t>(idx.size()), CutSense::Less, rhs, idx.data(),
                           val.data(), &dup, &slot);
  }
  double shared_rhs(int32_t slot) {
    Cut *c = nullptr;
    EXPECT_EQ(cutpool_get_cut(set->shared, slot, &c), 0);
    return c ? c->rhs : -1;
  }
};

TEST_F(PoolCutsTest, RowsAndListNameTheRightCuts) {
  // The thread's pool already holds a cut; the pending pool holds a
  // duplicate pair and a third cut.
  ASSERT_EQ(add(env, cutpool_set_get_pool(set, 0), {2, 3}, {1, 1}, 1), 0);
  ASSERT_EQ(add(env, pending, {0, 1}, {1, 1}, 1), 0);
  ASSERT_EQ(add(env, pending, {0, 1}, {1, 1}, 1), 0);
  ASSERT_EQ(add(env, pending, {1, 2}, {1, 1}, 0.5), 0);
  ASSERT_EQ(cutpool_live_count(pending), 3);
  const int32_t rows = lp_num_rows(lp);
  MipControl *control = lp->mip->control;
  ASSERT_EQ(mip_add_pool_cuts_to_lp(env, control, lp, pending, set, 0), 0);
  ASSERT_EQ(mipdata_local_cut_count(control->node_cuts), 2);
  EXPECT_EQ(lp_num_rows(lp), rows + 2);
  const LocalCutList *l = control->node_cuts;
  EXPECT_EQ(l->rows[0], rows);
  EXPECT_EQ(l->rows[1], rows + 1);
  EXPECT_EQ(shared_rhs(l->cut_indices->entries[0]), 1.0);
  EXPECT_EQ(shared_rhs(l->cut_indices->entries[1]), 0.5);
  // The row added holds the cut x1 + x2 <= 0.5.
  double rhs = 0;
  ASSERT_EQ(ZRVgetrhs(env, lp, &rhs, rows + 1, rows + 1), 0);
  EXPECT_EQ(rhs, 0.5);

  // Moving the same cuts again adds no row, the cuts being in the list.
  ASSERT_EQ(mip_add_pool_cuts_to_lp(env, control, lp, pending, set, 0), 0);
  EXPECT_EQ(lp_num_rows(lp), rows + 2);
  EXPECT_EQ(mipdata_local_cut_count(control->node_cuts), 2);

  // The list's packed form comes back whole.
  std::vector<char> buf(mipdata_local_cut_list_packed_size(l));
  EXPECT_EQ(mipdata_local_cut_list_pack(l, buf.data(), nullptr), buf.data() + buf.size());
  const char *pos = buf.data();
  int st = -1;
  LocalCutList *back = mipdata_local_cut_list_unpack(&pos, &st, nullptr);
  ASSERT_NE(back, nullptr);
  mipdata_local_cut_list_attach(back, set);
  EXPECT_EQ(mipdata_local_cut_count(back), 2);
  EXPECT_EQ(back->rows[1], rows + 1);
  EXPECT_EQ(back->cut_indices->entries[1], l->cut_indices->entries[1]);
  mipdata_local_cut_list_free(&back);
}

TEST_F(PoolCutsTest, EveryRowAddedKeepsItsListEntryWhenAnAllocationFails) {
  ASSERT_EQ(add(env, pending, {0, 1}, {1, 1}, 1), 0);
  ASSERT_EQ(add(env, pending, {1, 2}, {1, 1}, 1), 0);
  ASSERT_EQ(add(env, pending, {2, 3}, {1, 1}, 1), 0);
  MipControl *control = lp->mip->control;
  const int32_t base = lp_num_rows(lp);
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    mipdata_local_cut_list_free(&control->node_cuts);
    cutpool_set_free(&set, nullptr);
    ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_SCALED, &set), 0);
    if (lp_num_rows(lp) > base) {
      ASSERT_EQ(ZRVdelrows(env, lp, base, lp_num_rows(lp) - 1), 0);
    }
    int st = -1;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = mip_add_pool_cuts_to_lp(env, control, lp, pending, set, 0);
      fired = f.fired();
    }
    const int32_t listed = mipdata_local_cut_count(control->node_cuts);
    EXPECT_EQ(lp_num_rows(lp), base + listed) << st;
    for (int32_t i = 0; i < listed; ++i) EXPECT_EQ(control->node_cuts->rows[i], base + i);
    if (!fired) {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(listed, 3);
      break;
    }
  }
}

TEST(LocalCutList, EmptyPacksAsFourBytesAndRowTest) {
  char buf[4];
  EXPECT_EQ(mipdata_local_cut_list_packed_size(nullptr), 4);
  EXPECT_EQ(mipdata_local_cut_list_pack(nullptr, buf, nullptr), buf + 4);
  int fewer = -1, some = -1;
  mipdata_local_cut_rows_test(nullptr, 10, 7, &fewer, &some);
  EXPECT_EQ(some, 0);
  EXPECT_EQ(fewer, 1);
  mipdata_local_cut_rows_test(nullptr, 7, 7, &fewer, &some);
  EXPECT_EQ(fewer, 0);

  // Cuts at rows 3, 8, 9 of an LP of 11 rows; rows from 7 on: two cuts and
  // two other rows. Renumbering puts the cuts at 7 and 8.
  LocalCutList *l = nullptr;
  ASSERT_EQ(mipdata_local_cut_list_create(1, nullptr, &l), 0);
  for (int32_t row : {3, 8, 9}) ASSERT_EQ(mipdata_local_cut_list_add(l, row * 10, row), 0);
  EXPECT_EQ(mipdata_local_cut_list_contains(l, 80, nullptr), 1);
  EXPECT_EQ(mipdata_local_cut_list_contains(l, 8, nullptr), 0);
  mipdata_local_cut_rows_test(l, 11, 7, &fewer, &some);
  EXPECT_EQ(some, 1);
  EXPECT_EQ(fewer, 1);
  std::vector<int32_t> marks(11, 1);
  mipdata_local_cut_rows_renumber(l, marks.data(), 11, 7, nullptr);
  EXPECT_EQ(l->rows[0], 3);
  EXPECT_EQ(l->rows[1], 7);
  EXPECT_EQ(l->rows[2], 8);
  EXPECT_EQ(marks[8], 0);
  EXPECT_EQ(marks[9], 0);
  EXPECT_EQ(marks[10], 1);
  mipdata_local_cut_list_free(&l);
  EXPECT_EQ(l, nullptr);
}

}  // namespace

namespace {

// Selection over a real pool: the discarded cuts move to the discard pool,
// the pool is compacted and its index rebuilt, so a kept cut added again is
// a duplicate.
TEST(PoolSelection, KeptCutsStayIndexedAndDiscardsMove) {
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  CutPool *pool = nullptr, *discard = nullptr;
  ASSERT_EQ(cutpool_create(env, 8, 32, CUTPOOL_SCALED, 0, nullptr, &pool), 0);
  ASSERT_EQ(cutpool_create(env, 8, 32, CUTPOOL_SCALED, 0, nullptr, &discard), 0);
  struct Row {
    std::vector<int32_t> idx;
    std::vector<double> val;
    double rhs;
  };
  // At x = 0.5: violated by 0.5, parallel to the first and weaker, hardly
  // violated, violated on other columns.
  const Row rows[] = {{{0, 1}, {1, 1}, 0.5}, {{0, 1}, {1, 1}, 0.7}, {{2}, {1}, 0.499}, {{3, 4}, {1, -1}, -0.4}};
  for (const Row &r : rows) {
    Row c = r;
    int32_t dup = 0, slot = -1;
    ASSERT_EQ(cutpool_add_cut(env, pool, 1, 0, int32_t(c.idx.size()), CutSense::Less, c.rhs, c.idx.data(),
                              c.val.data(), &dup, &slot),
              0);
  }
  const std::vector<double> x(5, 0.5), l(5, 0.0), u(5, 1.0);
  const CutSelectSettings s{x.data(), nullptr, l.data(), u.data(), nullptr, 0.005, 0.01, -1e75, 0.5, 5, 10, 10, 100,
                            kSupportUnlimited};
  ASSERT_EQ(cutpool_select_cuts(env, pool, &s, discard, nullptr), 0);
  EXPECT_EQ(cutpool_live_count(pool), 2);
  EXPECT_EQ(pool->count, 2);
  EXPECT_EQ(cutpool_live_count(discard), 2);
  for (int k : {0, 3}) {
    Row c = rows[k];
    int32_t dup = 0, slot = -1;
    ASSERT_EQ(cutpool_add_cut(env, pool, 1, 0, int32_t(c.idx.size()), CutSense::Less, c.rhs, c.idx.data(),
                              c.val.data(), &dup, &slot),
              0);
    EXPECT_EQ(dup, 1) << k;
  }
  EXPECT_EQ(cutpool_live_count(pool), 2);
  cutpool_free(&pool);
  cutpool_free(&discard);
  ZRVcloseZARNO(&env);
}

}  // namespace
