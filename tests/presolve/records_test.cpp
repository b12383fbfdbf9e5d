// The postsolve record pool and the column pushes: arenas never move and are
// replaced exactly as their sizes say, and column removals and fixings write
// the fates that crushing and unpresolve read.
#include <gtest/gtest.h>

#include <vector>

#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"

namespace {

class RecordsTest : public ::testing::Test {
 protected:
  PresolveData pd{};
  std::vector<double> olb = {0, -1e20, 1}, oub = {4, 1e20, 1}, lb = olb, ub = oub;
  std::vector<int32_t> status = {0, 0, 0};
  void SetUp() override {
    pd.orig_lb = olb.data();
    pd.orig_ub = oub.data();
    pd.col_lb = lb.data();
    pd.col_ub = ub.data();
    pd.col_status = status.data();
    pd.orig_col_count = pd.col_count = 3;
  }
  void TearDown() override { presolve_pool_release(&pd); }
  int blocks() const {
    int n = 0;
    for (PresolveBlockNode *b = pd.block_list; b; b = b->next) ++n;
    return n;
  }
};

// Arenas of 10 entries (nnz 20 at factor 0.1 gives int(2) + 8): a request
// that would fill the rest exactly starts a new arena, one larger than an
// arena gets its own of exactly that size, and nothing handed out moves.
TEST_F(RecordsTest, ArenasAreReplacedNeverGrown) {
  ASSERT_EQ(presolve_pool_create(&pd, 5, 5, 20, 0.1), 0);
  ASSERT_EQ(pd.record_pool->f64_capacity, 10);
  ASSERT_EQ(pd.record_pool->rec_capacity, 2);
  ASSERT_EQ(blocks(), 3);
  PostsolveRecord *r1 = nullptr, *r2 = nullptr, *r3 = nullptr, *r4 = nullptr;
  ASSERT_EQ(presolve_push_record(&pd, 4, &r1, PSR_COL_FIXED, 0, 4, 1, 2, 3), 0);
  for (int k = 0; k < 4; ++k) r1->val[k] = k;
  // 4 + 6 = 10 would fill the arena: a new one.
  ASSERT_EQ(presolve_push_record(&pd, 6, &r2, PSR_COL_FIXED, 1, 6, 0, 0, 0), 0);
  EXPECT_NE(r2->val, r1->val + 4);
  EXPECT_EQ(pd.record_pool->f64_used, 6);
  // More than an arena holds: exactly that many; the next small one starts anew.
  ASSERT_EQ(presolve_push_record(&pd, 25, &r3, PSR_COL_FIXED, 2, 25, 0, 0, 0), 0);
  EXPECT_EQ(pd.record_pool->f64_used, 25);
  ASSERT_EQ(presolve_push_record(&pd, 1, &r4, PSR_COL_FIXED, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(pd.record_pool->f64_used, 1);
  // The stack runs newest first; earlier records kept their place and data.
  EXPECT_EQ(pd.postsolve_stack, r4);
  EXPECT_EQ(r4->next, r3);
  EXPECT_EQ(r2->next, r1);
  EXPECT_EQ(r1->val[3], 3.0);
  EXPECT_EQ(r1->value3, 3.0);
  presolve_pool_release(&pd);
  EXPECT_EQ(pd.block_list, nullptr);
  EXPECT_EQ(pd.postsolve_stack, nullptr);
}

// A failed allocation reports 1001 and leaves the stack as it was.
TEST_F(RecordsTest, OutOfMemoryLeavesTheStack) {
  ASSERT_EQ(presolve_pool_create(&pd, 5, 5, 20, 0.1), 0);
  PostsolveRecord *r = nullptr;
  ASSERT_EQ(presolve_push_record(&pd, 2, &r, PSR_COL_FIXED, 0, 2, 0, 0, 0), 0);
  mem_fail_after(1);
  PostsolveRecord *big = nullptr;
  EXPECT_EQ(presolve_push_record(&pd, 100, &big, PSR_COL_FIXED, 0, 100, 0, 0, 0), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(pd.postsolve_stack, r);
}

TEST_F(RecordsTest, FixingsSetFates) {
  ASSERT_EQ(presolve_pool_create(&pd, 5, 5, 20, 0.1), 0);
  // Within 1e-10 of the original lower bound: no record, the bound exact.
  ASSERT_EQ(presolve_fix_column(&pd, 0, 1e-11), 0);
  EXPECT_EQ(status[0], -1);
  EXPECT_EQ(lb[0], 0.0);
  EXPECT_EQ(pd.light_stack, nullptr);
  // Elsewhere: fate -3 and a light record; a fate -5 stays.
  ASSERT_EQ(presolve_fix_column(&pd, 1, 2.5), 0);
  EXPECT_EQ(status[1], -3);
  ASSERT_NE(pd.light_stack, nullptr);
  EXPECT_EQ(pd.light_stack->col, 1);
  EXPECT_EQ(pd.light_stack->count, -1);
  EXPECT_EQ(pd.light_stack->value, 2.5);
  status[2] = -5;
  ASSERT_EQ(presolve_fix_column(&pd, 2, 1.0), 0);
  EXPECT_EQ(status[2], -5);
  EXPECT_EQ(pd.light_stack->col, 2);
}

// Removing column 0 (entries in rows 0 and 2, row 1 removed) at its upper
// bound 4, which is its original upper bound: fate -7 and the kept entries.
TEST_F(RecordsTest, RemovedColumnRecordsKeptEntries) {
  ASSERT_EQ(presolve_pool_create(&pd, 5, 5, 20, 0.1), 0);
  const int64_t beg[3] = {0, 3, 3}, end[3] = {3, 3, 3};
  const int32_t ind[3] = {0, 1, 2}, row_active[3] = {2, -1, 1};
  const double val[3] = {1.5, 2, -1};
  ASSERT_EQ(presolve_remove_column(&pd, 0, PSR_COL_AT_UPPER, 3, row_active, beg, 7, 0, 4, end, ind, val, 1, nullptr), 0);
  EXPECT_EQ(status[0], -7);
  PostsolveRecord *r = pd.postsolve_stack;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, PSR_COL_AT_UPPER);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(r->ind[0], 0);
  EXPECT_EQ(r->ind[1], 2);
  EXPECT_EQ(r->val[1], -1.0);
  EXPECT_EQ(r->value1, 7.0);
  // At a value equal to neither original bound: fate -3.
  ASSERT_EQ(presolve_remove_column(&pd, 2, PSR_COL_AT_LOWER, 0, row_active, beg, 0, 2, 3, end, ind, val, 0, nullptr), 0);
  EXPECT_EQ(status[2], -3);
}

}  // namespace
