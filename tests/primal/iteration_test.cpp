// The primal iteration on small hand-made LPs: the bound range of an
// entering variable, the fallback when no candidate of a list could be
// tried, and an unbounded LP with the ray's entering column recorded.
#include <gtest/gtest.h>

#include "model/ivlist.h"
#include "primal_fixture.h"
#include "simplex/primal/primal_iteration.h"
#include "simplex/pricing/primal_pricing.h"

namespace {

// Columns x0 in [0, 5], x1 in (-inf, 4], x2 free; one 'L' row (slack 3).
TEST_F(PrimalTest, EnteringRangeByStatusAndDirection) {
  Problem *lp = model(lp_model(1, {1, 1, 1}, {{1, 1, 1}}, {'L'}, {9}, {0, -1e30, -1e30}, {5, 4, 1e30}));
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_PRIMAL, lp_ticks(env)), 0);
  SolutionRecord *s = lp->solution;
  ASSERT_EQ(splx_idxlist_set(&s->superbasic_primal, 0, lp_ticks(env), 3.0), 0);
  ASSERT_EQ(splx_idxlist_set(&s->superbasic_primal, 1, lp_ticks(env), 3.0), 0);
  struct Case {
    int32_t col, status;
    char dir;
    double range, value;
  } cases[] = {
      {0, SPLX_FREE_OR_SUPERBASIC, 'I', 2.0, 3.0},   // up to its upper bound 5
      {0, SPLX_FREE_OR_SUPERBASIC, 'D', 3.0, 3.0},   // down to 0
      {1, SPLX_FREE_OR_SUPERBASIC, 'D', 1e75, 3.0},  // no lower bound
      {1, SPLX_FREE_OR_SUPERBASIC, 'I', 1.0, 3.0},
      {2, SPLX_FREE_OR_SUPERBASIC, 'I', 1e75, 0.0},  // not listed: value 0
      {0, SPLX_AT_LOWER, 'I', 5.0, 0.0},             // boxed: the width
      {1, SPLX_AT_UPPER, 'D', 1e75, 0.0},
      {3, SPLX_AT_LOWER, 'I', 1e75, 0.0},            // a slack
  };
  for (const Case &c : cases) {
    s->status_all[c.col] = c.status;
    double range = -1;
    EXPECT_EQ(primal_entering_range(lp, c.col, c.dir, &range), c.value) << c.col << c.dir;
    EXPECT_EQ(range, c.range) << c.col << " " << c.dir << " status " << c.status;
  }
  lp_free(env, &lp);
}

// Direction of an entering variable and its reduced cost signed for it.
TEST_F(PrimalTest, EnteringDirectionFollowsStatusAndSign) {
  Problem *lp = model(lp_model(1, {1}, {{1}}, {'L'}, {9}, {0}, {5}));
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_PRIMAL, lp_ticks(env)), 0);
  struct Case {
    int32_t status;
    double dj;
    char dir;
    double signed_dj;
  } cases[] = {{SPLX_AT_LOWER, -2, 'I', -2}, {SPLX_AT_UPPER, -2, 'D', -2},
               {SPLX_FREE_OR_SUPERBASIC, 2, 'D', -2}, {SPLX_FREE_OR_SUPERBASIC, -2, 'I', -2}};
  for (const Case &c : cases) {
    lp->solution->status_all[0] = c.status;
    lp->solution->dj[0] = c.dj;
    char dir = 0;
    double d = 0;
    EXPECT_EQ(primal_entering_direction(lp, 0, &dir, &d), c.signed_dj);
    EXPECT_EQ(dir, c.dir) << c.status << " " << c.dj;
    EXPECT_EQ(d, c.signed_dj);
  }
  lp_free(env, &lp);
}

// When every candidate of a list is passed over (its reduced cost lies
// within the drift of the duals) there is nothing to pivot on: the
// iteration refactors a factor with updates and chooses again, and with a
// fresh factor ends with status 6, never pivoting on a missing column.
TEST_F(PrimalTest, NoCandidateToTryRefactorsThenGivesUp) {
  Problem *lp = model(lp_model(1, {-1, -2, -3, 1}, {{1, 1, 1, 1}, {1, -1, 2, 0}, {0, 1, 1, 3}}, {'L', 'L', 'L'},
                               {10, 8, 9}, {0, 0, 0, 0}, {6, 6, 6, 6}));
  set_int(ZRV_PARAM_PPRIIND, 4);
  ASSERT_EQ(param_set_long(env, ZRV_PARAM_ITLIM, 1), 0);
  ASSERT_EQ(solve(lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT);
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  const int64_t itcnt = s->itcnt;
  std::vector<int32_t> head(s->head, s->head + lp->data->nrows);
  int32_t q = -1;
  for (int32_t j = 0; j < lp->data->ncols_slack && q < 0; ++j)
    if (s->status_all[j] != SPLX_BASIC && s->dj[j] < -1e-6) q = j;
  ASSERT_GE(q, 0) << "an attractive column remains after one pivot";
  ASSERT_GT(lu_update_count(reinterpret_cast<LuFactorBase *>(lp->factor)), 0);
  st->opt_accum = 1e30;
  EXPECT_EQ(primal_iterate(env, lp, q), SPLX_REFUSED);
  EXPECT_EQ(lu_update_count(reinterpret_cast<LuFactorBase *>(lp->factor)), 0);
  EXPECT_NE(lp->solstat, ZRV_STAT_NON_OPTIMAL);
  st->opt_accum = 1e30;
  EXPECT_EQ(primal_iterate(env, lp, q), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_NON_OPTIMAL);
  EXPECT_EQ(s->itcnt, itcnt);
  EXPECT_EQ(std::vector<int32_t>(s->head, s->head + lp->data->nrows), head);
  lp_free(env, &lp);
}

// min -x0 - x1 with x0 - x1 <= 1, -x0 + x1 <= 1: the direction (1, 1) is
// unbounded. Status 2, primal feasible, not dual feasible, and the diverging
// index names a column that was entering.
TEST_F(PrimalTest, UnboundedLpRecordsTheEnteringColumn) {
  for (int kind : {-1, 1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    Problem *lp = model(lp_model(1, {-1, -1}, {{1, -1}, {-1, 1}}, {'L', 'L'}, {1, 1}, {0, 0}, {1e30, 1e30}));
    set_int(ZRV_PARAM_PPRIIND, kind);
    ASSERT_EQ(solve(lp), 0);
    EXPECT_EQ(lp->solstat, ZRV_STAT_UNBOUNDED);
    EXPECT_EQ(lp->solution->primal_feasible, 1);
    EXPECT_EQ(lp->solution->dual_feasible, 0);
    const int32_t j = lp->solution->diverging_index;
    ASSERT_GE(j, 0);
    ASSERT_LT(j, lp->data->ncols_slack);
    EXPECT_NE(lp->solution->status_all[j], SPLX_BASIC) << "the ray's column did not enter";
    lp_free(env, &lp);
  }
}

}  // namespace
