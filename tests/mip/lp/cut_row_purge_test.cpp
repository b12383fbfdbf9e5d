// The purge of cut rows on a hand-made MIP whose node LP holds nine cut rows
// taken from the run's main cut-pool set the way the root loop adds them:
// which rows leave under the slack rule and under the basis rule, which cuts
// the reserve pool takes back, the per-type counters and the active list in
// step with the rows that stay, the re-solve, and the bad-input statuses.
#include "mip/lp/cut_row_purge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"

namespace {

// min -(x0 + ... + x7) over [0, 1]^8 with the model row sum <= 100: every
// column sits at 1 except where the binding cut x6 + x7 <= 1.5 holds them;
// the optimum is -7.5 with or without the slack cuts. The slacks of the cut
// rows at the optimum are exact: activity 2 on the pairs of x0..x5.
struct CutCase {
  const char *what;
  std::vector<int32_t> columns;
  double rhs;
  CutType type;
  bool leaves_by_slack;
  bool leaves_by_basis;
  bool back_to_pool;  // when it leaves
};
const CutCase kCuts[] = {
    {"slack 1", {0, 1}, 3.0, CutType::Mir, true, true, true},
    {"slack just below 1e-5", {0, 2}, 2.0 + 0.99e-5, CutType::Mir, false, true, true},
    {"slack just above 1e-5", {0, 3}, 2.0 + 1.01e-5, CutType::Mir, true, true, true},
    {"user cut with slack", {1, 2}, 2.5, CutType::User, false, false, false},
    {"implied bound with slack", {1, 3}, 2.5, CutType::ImpliedBounds, true, true, false},
    {"BQP cut with slack", {2, 3}, 2.5, CutType::Bqp, true, true, false},
    {"McCormick cut with slack", {0, 4}, 2.5, CutType::McCormick, false, true, true},
    {"binding clique cut", {6, 7}, 1.5, CutType::Cliques, false, false, false},
    {"Gomory cut with slack", {1, 4}, 2.5, CutType::Gomory, true, true, true},
};
constexpr int32_t kCutCount = sizeof kCuts / sizeof kCuts[0];
constexpr int32_t kCols = 8;

class CutRowPurgeTest : public MipTest {
 protected:
  ZRVLPptr node_lp = nullptr;
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  CutPoolSet *set = nullptr;
  MipLpContext ctx{};

  void SetUp() override {
    MipTest::SetUp();
    int st = 0;
    node_lp = ZRVcreateprob(env, &st, "node");
    ASSERT_NE(node_lp, nullptr);
    for (ZRVLPptr q : {lp, node_lp}) {
      std::vector<double> obj(kCols, -1.0), lb(kCols, 0.0), ub(kCols, 1.0), val(kCols, 1.0);
      std::vector<int> ind(kCols);
      for (int j = 0; j < kCols; ++j) ind[j] = j;
      ASSERT_EQ(ZRVnewcols(env, q, kCols, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
      int beg = 0;
      double rhs = 100;
      char sense = 'L';
      ASSERT_EQ(ZRVaddrows(env, q, 0, 1, kCols, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
      ASSERT_EQ(lp_flush_pending(env, q), 0);
    }
    std::vector<char> types(kCols, 'B');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    rec = lp->mip->solve;
    control = lp->mip->control;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    set = rec->cut_pools;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->nrows, 1);
    ASSERT_NE(rec->reserve_cut_pool, nullptr);
    ASSERT_EQ(cutpool_set_add_threads(env, set, 1), 0);
    mipdata_lpctx_init(&ctx, lp, lp, rec, env, node_lp, lp->mip, lp->data->ctype, nullptr, 0, 0);
  }
  void TearDown() override {
    mipdata_lpctx_free_buffer(&ctx);
    ZRVfreeprob(env, &node_lp);
    MipTest::TearDown();
  }

  // The cuts enter the set on thread 0, are merged and become rows 1..9 of
  // the node LP, which is then solved.
  void cut_rows() {
    for (const CutCase &c : kCuts) {
      std::vector<int32_t> ind = c.columns;
      std::vector<double> val(ind.size(), 1.0);
      int32_t dup = 0, slot = -1;
      ASSERT_EQ(cutpool_set_add_cut(env, set, 0, cut_type_code(c.type), 0, int32_t(ind.size()), CutSense::Less, c.rhs,
                                    ind.data(), val.data(), &dup, &slot),
                0);
      ASSERT_EQ(dup, 0) << c.what;
    }
    int32_t position = 0;
    ASSERT_EQ(cutpool_set_merge_thread(env, set, 0, &position, nullptr), 0);
    ASSERT_EQ(cutpool_set_add_rows_to_lp(env, node_lp, set, 0), 0);
    ASSERT_EQ(ZRVgetnumrows(env, node_lp), 1 + kCutCount);
    ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
    ASSERT_EQ(ZRVgetstat(env, node_lp), ZRV_STAT_OPTIMAL);
  }

  // The cut rows of the node LP and the active list agree: row 1 + j holds
  // the cut of entry j, and the per-type counters count the entries.
  void expect_in_step() {
    const CutIndexList *active = cutpool_set_active_list(set);
    const int rows = ZRVgetnumrows(env, node_lp);
    ASSERT_EQ(active->count, rows - 1);
    int32_t counts[CUT_TYPE_COUNT] = {};
    for (int32_t j = 0; j < active->count; ++j) {
      Cut *cut = nullptr;
      ASSERT_EQ(cutpool_list_get_cut(active, j, &cut), 0);
      ASSERT_NE(cut, nullptr);
      ++counts[cut->type];
      int nz = 0, beg = 0, surplus = 0, ind[kCols];
      double val[kCols], rhs = 0;
      ASSERT_EQ(ZRVgetrows(env, node_lp, &nz, &beg, ind, val, kCols, &surplus, 1 + j, 1 + j), 0);
      ASSERT_EQ(ZRVgetrhs(env, node_lp, &rhs, 1 + j, 1 + j), 0);
      ASSERT_EQ(nz, cut->nnz) << "row " << 1 + j;
      EXPECT_EQ(rhs, cut->rhs) << "row " << 1 + j;
      for (int k = 0; k < nz; ++k) {
        EXPECT_EQ(ind[k], cut->indices[k]) << "row " << 1 + j;
        EXPECT_EQ(val[k], cut->values[k]) << "row " << 1 + j;
      }
    }
    for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) EXPECT_EQ(set->type_counts[t], counts[t]) << "type " << t;
  }

  // The cases still in the LP, in order, by their right-hand sides and
  // column pairs.
  std::vector<std::string> rows_left() {
    std::vector<std::string> left;
    const int rows = ZRVgetnumrows(env, node_lp);
    for (int r = 1; r < rows; ++r) {
      int nz = 0, beg = 0, surplus = 0, ind[kCols];
      double val[kCols], rhs = 0;
      EXPECT_EQ(ZRVgetrows(env, node_lp, &nz, &beg, ind, val, kCols, &surplus, r, r), 0);
      EXPECT_EQ(ZRVgetrhs(env, node_lp, &rhs, r, r), 0);
      for (const CutCase &c : kCuts)
        if (nz == 2 && ind[0] == c.columns[0] && ind[1] == c.columns[1] && rhs == c.rhs) left.push_back(c.what);
    }
    return left;
  }
};

TEST_F(CutRowPurgeTest, SlackAndBasisRules) {
  for (int use_basis : {0, 1}) {
    SCOPED_TRACE(use_basis ? "by the basis" : "by the slacks");
    if (use_basis) {
      // A fresh run of the same cuts.
      ASSERT_EQ(ZRVdelrows(env, node_lp, 1, ZRVgetnumrows(env, node_lp) - 1), 0);
      int32_t zero = 0;
      cutpool_set_clear(env, set, &zero);
      std::memset(set->type_counts, 0, sizeof set->type_counts);
      cutpool_clear(env, rec->reserve_cut_pool);
    }
    cut_rows();
    expect_in_step();
    std::vector<std::string> stay, returned;
    int32_t leave = 0;
    for (const CutCase &c : kCuts) {
      const bool leaves = use_basis ? c.leaves_by_basis : c.leaves_by_slack;
      if (!leaves) stay.push_back(c.what);
      else if (c.back_to_pool) returned.push_back(c.what);
      leave += leaves ? 1 : 0;
    }
    control->active_cuts = -1;
    CutRowPurge purge{};
    purge.use_basis = use_basis;
    EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0) << errors;
    EXPECT_EQ(purge.deleted, leave);
    EXPECT_EQ(purge.returned, int32_t(returned.size()));
    EXPECT_EQ(purge.resolved, 1);
    EXPECT_EQ(rows_left(), stay);
    expect_in_step();
    EXPECT_EQ(control->active_cuts, int32_t(stay.size()));
    // The re-solve: the same optimum, in the control record.
    EXPECT_EQ(ZRVgetstat(env, node_lp), ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(control->node_obj, -7.5, 1e-9);
    // The reserve pool holds the returned cuts, no implied-bound or BQP cut.
    CutPool *reserve = rec->reserve_cut_pool;
    EXPECT_EQ(cutpool_live_count(reserve), int32_t(returned.size()));
    EXPECT_EQ(reserve->live_per_type[cut_type_code(CutType::ImpliedBounds)], 0);
    EXPECT_EQ(reserve->live_per_type[cut_type_code(CutType::Bqp)], 0);
    EXPECT_EQ(reserve->live_per_type[cut_type_code(CutType::User)], 0);
  }
}

// With nothing to purge the LP is not solved again; the count of active
// cuts is refreshed all the same, and the caller's arrays are not touched.
TEST_F(CutRowPurgeTest, NothingSelectedNoResolve) {
  cut_rows();
  CutRowPurge purge{};
  ASSERT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0);
  const int32_t left = ZRVgetnumrows(env, node_lp) - 1;
  control->active_cuts = -1;
  double obj = 123, x[kCols];
  for (double &v : x) v = 123;
  purge = CutRowPurge{};
  purge.obj = &obj;
  purge.x = x;
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0);
  EXPECT_EQ(purge.deleted, 0);
  EXPECT_EQ(purge.resolved, 0);
  EXPECT_EQ(purge.iterations, 0);
  EXPECT_EQ(control->active_cuts, left);
  EXPECT_EQ(obj, 123);
  EXPECT_EQ(x[0], 123);
  EXPECT_EQ(ZRVgetnumrows(env, node_lp) - 1, left);
  expect_in_step();
}

// The caller's arrays take the re-solve's point when given.
TEST_F(CutRowPurgeTest, ResolveIntoTheCallersArrays) {
  cut_rows();
  double obj = 0, x[kCols] = {};
  CutRowPurge purge{};
  purge.obj = &obj;
  purge.x = x;
  ASSERT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0);
  EXPECT_NEAR(obj, -7.5, 1e-9);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x[j], 1.0, 1e-9) << j;
  EXPECT_NEAR(x[6] + x[7], 1.5, 1e-9);
}

TEST_F(CutRowPurgeTest, BadInput) {
  cut_rows();
  CutRowPurge purge{};
  EXPECT_EQ(mipnodelp_purge_cut_rows(nullptr, lp, node_lp, &ctx, &purge), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, nullptr, node_lp, &ctx, &purge), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, nullptr, &ctx, &purge), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetnumrows(env, node_lp), 1 + kCutCount);
  // A set made for fewer rows than the working MIP has: its first rows would
  // be model rows, so nothing is purged.
  set->nrows = 0;
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0);
  EXPECT_EQ(purge.deleted, 0);
  set->nrows = 1;
  // An active list shorter than the cut rows: rows without an entry stay.
  CutIndexList *active = cutpool_set_active_list(set);
  const int32_t full = active->count;
  active->count = 0;
  EXPECT_EQ(mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge), 0);
  EXPECT_EQ(purge.deleted, 0);
  EXPECT_EQ(control->active_cuts, 0);
  active->count = full;
  // No LP solution to read slacks from: the status of the read, nothing
  // deleted.
  double one = 1;
  int row = 0;
  ASSERT_EQ(ZRVchgrhs(env, node_lp, 1, &row, &one), 0);
  const int st = mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge);
  EXPECT_NE(st, 0);
  EXPECT_EQ(purge.deleted, 0);
  EXPECT_EQ(ZRVgetnumrows(env, node_lp), 1 + kCutCount);
  expect_in_step();
}

// Every allocation of a purge, failed in turn: 0 or 1001 (negative when
// printed already); the rows either all stay or all selected rows leave; the
// active list and the counters always match the rows that stay, and a cut
// reaches the reserve pool only with its row gone.
TEST_F(CutRowPurgeTest, FailedAllocationsKeepTheListInStep) {
  cut_rows();
  // The fixture as it stands, to rebuild after each attempt.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    if (n > 1) {
      ASSERT_EQ(ZRVdelrows(env, node_lp, 1, ZRVgetnumrows(env, node_lp) - 1), 0);
      int32_t zero = 0;
      cutpool_set_clear(env, set, &zero);
      std::memset(set->type_counts, 0, sizeof set->type_counts);
      cutpool_clear(env, rec->reserve_cut_pool);
      cut_rows();
    }
    CutRowPurge purge{};
    int st = -1;
    bool fired = false;
    {
      FailAllocation fail(n);
      st = mipnodelp_purge_cut_rows(env, lp, node_lp, &ctx, &purge);
      fired = fail.fired();
    }
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY) << st;
    const int32_t left = ZRVgetnumrows(env, node_lp) - 1;
    EXPECT_TRUE(left == kCutCount || left == 4) << left;
    EXPECT_EQ(purge.deleted, kCutCount - left);
    expect_in_step();
    EXPECT_LE(cutpool_live_count(rec->reserve_cut_pool), left == 4 ? 3 : 0);
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(left, 4);
      EXPECT_EQ(purge.returned, 3);
      break;
    }
    ASSERT_LT(n, 10000);
  }
}

}  // namespace
