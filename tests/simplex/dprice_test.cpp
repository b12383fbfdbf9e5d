// Dual pricing, dual steepest-edge norms and the dual iteration on small
// hand-made LPs: norms after many pivots against a dense inverse, stored
// norms naming columns the problem no longer has, the choice rules of the
// full pricing, the kind-6 switch, the rejection chain's last resort without
// an entering column, and the re-verification of a proven infeasibility.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/workvec_lp.h"
#include "runtime/checks.h"
#include "runtime/params.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/row_copy.h"
#include "splx_fixture.h"

namespace {

class DualPricingTest : public SimplexTest {
 protected:
  Problem *lp = nullptr;
  std::string results;
  int flips = 0;  // bound flips over the iterations

  void SetUp() override {
    SimplexTest::SetUp();
    msg_add_func_destination(env, env->chan_results, &results, collect);
  }
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    SimplexTest::TearDown();
  }
  TickCounter *ticks() { return lp_ticks(env); }
  SolutionRecord *sol() { return lp->solution; }
  DualSimplexWork *dw() { return lp->dual_work; }
  int m() { return lp->data->nrows; }
  int cols() { return lp->data->ncols_slack; }

  // The model from its slack basis, factored, with duals, reduced costs,
  // basic values, phase 2 tolerances and the pricing object of the kind.
  void start(const DenseModel &mdl, int kind) {
    lp = prepared(mdl, 2);
    ASSERT_EQ(splx_slack_basis(env, lp, sol()->status_all, sol()->head), 0);
    ASSERT_EQ(dual_init_work(env, lp), 0);
    lp->simplex->partial_size = 5;
    for (int p = 0; p < m(); ++p) {
      const int v = sol()->head[p];
      sol()->basic_cost[p] = v < lp->data->ncols ? lp->data->obj[v] * lp->data->objsense : 0.0;
      sol()->basic_lower[p] = v < lp->data->ncols_total ? lp->data->lb[v] : 0.0;
      sol()->basic_upper[p] = v < lp->data->ncols_total ? lp->data->ub[v] : 1e20;
    }
    ASSERT_NO_FATAL_FAILURE(factor_basis(lp));
    DualSimplexWork *w = dw();
    w->phase = 2;
    w->feas_tol = w->opt_tol = w->opt_tol_capped[0] = w->opt_tol_capped[1] = 1e-6;
    lp->simplex->feas_tol = lp->simplex->opt_tol = 1e-6;
    price_signed_reduced_costs(lp, ticks());
    splx_recompute_duals(lp, sol()->dj, sol()->pi, ticks());
    ASSERT_EQ(splx_refresh_basic_values(lp, ticks()), 0);
    ASSERT_EQ(dual_pricing_create(env, lp, kind), 0);
    dual_norms_init(env, lp, nullptr, 0);
  }

  // Dense basis matrix of the current header.
  std::vector<std::vector<double>> basis() {
    std::vector<std::vector<double>> B(m(), std::vector<double>(m(), 0.0));
    for (int p = 0; p < m(); ++p) {
      PackedSparseVector a;
      lp_get_col_with_slacks(lp, sol()->head[p], &a);
      for (int k = 0; k < a.count; ++k) B[a.indices[k]][p] += a.values[k];
    }
    return B;
  }
  // Rows of B^-1 by Gauss-Jordan elimination with partial pivoting.
  std::vector<std::vector<double>> inverse() {
    const int n = m();
    std::vector<std::vector<double>> B = basis(), I(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) I[i][i] = 1.0;
    for (int c = 0; c < n; ++c) {
      int piv = c;
      for (int i = c + 1; i < n; ++i)
        if (std::fabs(B[i][c]) > std::fabs(B[piv][c])) piv = i;
      std::swap(B[c], B[piv]);
      std::swap(I[c], I[piv]);
      const double d = B[c][c];
      for (int k = 0; k < n; ++k) B[c][k] /= d, I[c][k] /= d;
      for (int i = 0; i < n; ++i) {
        if (i == c || B[i][c] == 0.0) continue;
        const double f = B[i][c];
        for (int k = 0; k < n; ++k) B[i][k] -= f * B[c][k], I[i][k] -= f * I[c][k];
      }
    }
    return I;  // row p of B^-1 belongs to basis position p
  }
  // The norm of each position recomputed densely: ||e_p' B^-1||^2, and for
  // the full space + ||e_p' B^-1 A_N||^2 + 1 over the nonbasic columns.
  std::vector<double> dense_norms(bool full_space) {
    std::vector<std::vector<double>> inv = inverse();
    std::vector<double> w(m(), 0.0);
    for (int p = 0; p < m(); ++p) {
      for (int i = 0; i < m(); ++i) w[p] += inv[p][i] * inv[p][i];
      if (!full_space) continue;
      w[p] += 1.0;
      for (int j = 0; j < cols(); ++j) {
        if (sol()->status_all[j] == SPLX_BASIC) continue;
        PackedSparseVector a;
        lp_get_col_with_slacks(lp, j, &a);
        double t = 0.0;
        for (int k = 0; k < a.count; ++k) t += inv[p][a.indices[k]] * a.values[k];
        w[p] += t * t;
      }
    }
    return w;
  }

  // Dual iterations until no row is chosen or the limit; returns the pivots.
  int iterate(int limit) {
    int pivots = 0;
    for (int k = 0; k < limit; ++k) {
      int32_t r, c;
      if (!dual_pricing_select_row(dw(), lp, &r, &c, ticks()) || r < 0) break;
      const int64_t before = sol()->itcnt;
      const int res = dual_iterate(env, lp, r, -1);
      if (res != 0 && res != 9003) {
        ADD_FAILURE() << "iteration result " << res;
        break;
      }
      if (lp->solstat != 0) break;
      pivots += static_cast<int>(sol()->itcnt - before);
      // The pricing values kept up to date after the pivot (bound flips move
      // basic values outside the entering column's pattern too).
      if (const DualSteepPricing *s = dw()->steep; s && !s->stale) {
        for (int p = 0; p < m(); ++p) {
          EXPECT_NEAR(s->values[p], dual_signed_square(dual_position_violation(sol(), 2, p)), 1e-9)
              << "position " << p << " after iteration " << sol()->itcnt;
        }
      }
      flips += dw()->flips.count;
    }
    return pivots;
  }
};

// min c'x over 'G' rows with nonnegative costs: the slack basis is dual
// feasible and primal infeasible, so the dual simplex pivots from the start.
// Some columns are boxed so the long steps flip bounds.
DenseModel dual_start_model(int rows, int columns, unsigned seed) {
  DenseModel mdl;
  unsigned s = seed;
  auto next = [&s] {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7fff;
  };
  for (int j = 0; j < columns; ++j) {
    mdl.obj.push_back(1.0 + next() % 9);
    mdl.lb.push_back(0.0);
    mdl.ub.push_back(j % 3 == 0 ? 2.0 + next() % 3 : 1e20);
  }
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row(columns, 0.0);
    for (int j = 0; j < columns; ++j)
      if (next() % 30 == 0) row[j] = 1.0 + next() % 5;
    // Every row has an entry of a column without upper bound, so the LP is
    // feasible.
    const int free_col = (i * 7) % columns;
    row[free_col % 3 == 0 ? (free_col + 1) % columns : free_col] = 2.0 + next() % 4;
    mdl.a.push_back(row);
    mdl.rhs.push_back(5.0 + next() % 20);
    mdl.sense.push_back('G');
  }
  return mdl;
}

// Exact row norms (kind 2) and full-space norms (kind 3) updated through many
// pivots equal their dense recomputation; fresh initial norms of the final
// (non-slack) basis equal it too.
TEST_F(DualPricingTest, UpdatedNormsMatchTheDenseInverse) {
  for (int kind : {2, 3}) {
    SCOPED_TRACE(kind);
    start(dual_start_model(120, 90, 7u + kind), kind);
    DualSteepPricing *steep = dw()->steep;
    ASSERT_NE(steep, nullptr);
    ASSERT_EQ(steep->norms_valid, 1);
    const int pivots = iterate(400);
    EXPECT_GE(pivots, 15) << "pivots";
    EXPECT_GT(flips, 0);
    std::vector<double> want = dense_norms(kind == 3);
    for (int p = 0; p < m(); ++p) EXPECT_NEAR(steep->norms[p], want[p], 1e-8 * want[p]) << "position " << p;
    for (int i = 0; i < m(); ++i) EXPECT_EQ(steep->tau[i], 0.0) << "tau entry " << i;
    dual_steep_mark_invalid(lp);
    dual_norms_init(env, lp, nullptr, 0);
    EXPECT_EQ(steep->norms_valid, 1);
    for (int p = 0; p < m(); ++p) EXPECT_NEAR(steep->norms[p], want[p], 1e-8 * want[p]) << "fresh, position " << p;
    lp_free(env, &lp);
  }
}

// Stored norms that name a column or row the problem no longer has are
// skipped: their positions are recomputed and counted, nothing else moves.
TEST_F(DualPricingTest, StoredNormsOutsideTheProblemAreSkipped) {
  start(dual_start_model(4, 5, 3u), 2);
  ASSERT_GE(iterate(3), 1);
  ASSERT_EQ(lp_start_new(lp), 0);
  StartRecord *s = lp->start;
  ASSERT_NE(s, nullptr);
  const std::vector<double> want = dense_norms(false);
  // One entry per basis position, by the stored header coding (column j, or
  // -1-row for a row's slack), then two entries outside the problem.
  std::vector<double> values;
  std::vector<int32_t> heads;
  int wrong = -1;
  for (int p = 0; p < m(); ++p) {
    const int v = sol()->head[p];
    PackedSparseVector a;
    lp_get_col_with_slacks(lp, v, &a);
    const int code = v < lp->data->ncols ? v : -1 - a.indices[0];
    if (wrong < 0) {
      wrong = p;  // this position's entry is replaced by one outside the problem
      heads.push_back(code >= 0 ? 1000000 : -1000000);
    } else {
      heads.push_back(code);
    }
    values.push_back(want[p]);
  }
  const int32_t count = static_cast<int32_t>(heads.size());
  s->dnorm = static_cast<double *>(mem_calloc(static_cast<uint64_t>(count), 8));
  s->dnorm_head = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(count), 4));
  ASSERT_TRUE(s->dnorm && s->dnorm_head);
  for (int32_t k = 0; k < count; ++k) s->dnorm[k] = values[k], s->dnorm_head[k] = heads[k];
  s->dnorm_count = count;
  dual_steep_mark_invalid(lp);
  results.clear();
  dual_norms_init(env, lp, nullptr, 1);
  EXPECT_EQ(dw()->steep->norms_valid, 1);
  for (int p = 0; p < m(); ++p) EXPECT_NEAR(dw()->steep->norms[p], want[p], 1e-9 * want[p]) << "position " << p;
  EXPECT_NE(results.find("Computed 1 new norms.\n"), std::string::npos) << results;
  for (int j = 0; j < dw()->pivot_row.dim; ++j) ASSERT_EQ(dw()->pivot_row.values[j], 0.0) << "scratch column " << j;

  const int32_t type = lp->probtype;
  lp->probtype = 3;  // the fixed problem of a MIP: nothing is killed
  EXPECT_EQ(splx_kill_dnorms(env, lp), ZRVERR_NOT_SINGLE_PROBLEM);
  EXPECT_EQ(dw()->steep->norms_valid, 1);
  EXPECT_EQ(s->dnorm_count, count);
  lp->probtype = type;
  EXPECT_EQ(splx_kill_dnorms(env, lp), 0);
  EXPECT_EQ(dw()->steep->norms_valid, 0);
  EXPECT_EQ(s->dnorm_count, 0);
}

// Full pricing: the largest violation among eligible rows (ties to the
// lowest position); a dual superbasic exactly at the tolerance is not
// taken; with every violated row rejected there is no choice.
TEST_F(DualPricingTest, FullPricingChoosesTheLargestEligibleViolation) {
  start(dual_start_model(5, 4, 11u), 1);
  ASSERT_NE(dw()->full, nullptr);
  auto set_values = [&](std::vector<double> x) {
    for (int p = 0; p < m(); ++p) {
      sol()->basic_lower[p] = 0.0;
      sol()->basic_upper[p] = 10.0;
      sol()->basic_x[p] = x[p];
    }
    dual_full_mark_stale(dw()->full);
  };
  int32_t r, c;
  set_values({-1, -3, 12, -3, 5});  // violations 1, 3, 2, 3
  EXPECT_EQ(dual_pricing_select_row(dw(), lp, &r, &c, ticks()), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, -1);
  dw()->row_marks[1] = SPLX_ROW_REJECTED;
  dual_pricing_select_row(dw(), lp, &r, &c, ticks());
  EXPECT_EQ(r, 3);
  dw()->row_marks[0] = dw()->row_marks[2] = dw()->row_marks[3] = SPLX_ROW_REJECTED;
  EXPECT_EQ(dual_pricing_select_row(dw(), lp, &r, &c, ticks()), 0);
  EXPECT_EQ(r, -1);
  for (int p = 0; p < m(); ++p) dw()->row_marks[p] = 0;

  // Phase 2 superbasics go first when their distance exceeds the tolerance.
  ASSERT_EQ(splx_idxlist_set(&sol()->superbasic_dual, 4, ticks(), 0.5), 0);
  sol()->basic_x[4] = 1e-6;  // distance to the lower bound exactly 1e-6
  dual_pricing_select_row(dw(), lp, &r, &c, ticks());
  EXPECT_EQ(r, 1) << "a superbasic exactly at the tolerance is not chosen";
  sol()->basic_x[4] = 2e-6;
  dual_pricing_select_row(dw(), lp, &r, &c, ticks());
  EXPECT_EQ(r, 4);
}

// Kind 6 gives way to kind 4 with unit norms; the full object is gone and
// later calls change nothing. Kinds outside 0..6 are refused.
TEST_F(DualPricingTest, KindSixSwitchesOnceToSteepestEdge) {
  start(dual_start_model(4, 5, 5u), 6);
  ASSERT_NE(dw()->full, nullptr);
  EXPECT_EQ(dw()->steep, nullptr);
  sol()->itcnt = 100;
  results.clear();
  dual_switch_to_steepest_edge(env, lp);
  EXPECT_EQ(dw()->pricing_kind, 4);
  EXPECT_EQ(dw()->full, nullptr);
  ASSERT_NE(dw()->steep, nullptr);
  EXPECT_EQ(dw()->steep->norms_valid, 1);
  for (int p = 0; p < m(); ++p) EXPECT_EQ(dw()->steep->norms[p], 1.0);
  EXPECT_EQ(dw()->candidates, dw()->steep->candidates);
  EXPECT_EQ(results, "Switched to steepest-edge.\n");
  DualSteepPricing *steep = dw()->steep;
  dual_switch_to_steepest_edge(env, lp);
  EXPECT_EQ(dw()->pricing_kind, 4);
  EXPECT_EQ(dw()->steep, steep);
  EXPECT_GE(iterate(20), 1);

  for (int kind : {-1, 7}) EXPECT_EQ(dual_pricing_create(env, lp, kind), ZRVERR_BAD_PRICING);
  EXPECT_EQ(dw()->pricing_kind, 4);
}

// Dual phase 1 on the box problem: the basic values stay -B^-1 N v for the
// box values v of the nonbasic columns through pivots that pass breakpoints,
// leaving columns that take a box value and boxed columns moved to their
// other bound; checked against a dense inverse after every iteration.
TEST_F(DualPricingTest, PhaseOneBasicValuesFollowTheBoxValues) {
  DenseModel mdl = dual_start_model(40, 60, 11u);
  // Wrong-signed costs: boxed columns (moved to their upper bound), columns
  // without upper bound (pivoted in) and free columns with a cost.
  for (int j = 0; j < 60; ++j) {
    if (j % 4 == 1) mdl.obj[j] = -mdl.obj[j];
    if (j % 3 == 0 && j % 2 == 0) mdl.obj[j] = -mdl.obj[j];
    if (j % 10 == 5) mdl.lb[j] = -1e20, mdl.ub[j] = 1e20;
  }
  start(mdl, 2);
  dual_set_phase(lp, 1, ticks(), 1e-6);
  ASSERT_EQ(dw()->phase, 1);
  dual_refresh_primal_values(lp, ticks());
  int pivots = 0, moves = 0;
  for (int k = 0; k < 300 && dw()->phase == 1 && lp->solstat == 0; ++k) {
    int32_t r, c;
    if (!dual_pricing_select_row(dw(), lp, &r, &c, ticks()) || (r < 0 && c < 0)) break;
    const int64_t before = sol()->itcnt;
    const int res = dual_iterate(env, lp, r, c);
    ASSERT_TRUE(res == 0 || res == 9003) << "iteration result " << res;
    if (sol()->itcnt == before || dw()->phase != 1) continue;
    (r < 0 ? moves : pivots) += 1;
    std::vector<double> rhs(m(), 0.0);
    for (int j = 0; j < cols(); ++j) {
      const double v = dw()->phase1_values[j];
      if (v == 0.0 || sol()->status_all[j] == SPLX_BASIC) continue;
      PackedSparseVector a;
      lp_get_col_with_slacks(lp, j, &a);
      for (int t = 0; t < a.count; ++t) rhs[a.indices[t]] -= v * a.values[t];
    }
    const std::vector<std::vector<double>> inv = inverse();
    for (int p = 0; p < m(); ++p) {
      double x = 0.0;
      for (int i = 0; i < m(); ++i) x += inv[p][i] * rhs[i];
      ASSERT_NEAR(sol()->basic_x[p], x, 1e-9 * (1.0 + std::fabs(x))) << "position " << p << " after iteration "
                                                                     << sol()->itcnt;
    }
  }
  EXPECT_GE(pivots, 3);
  EXPECT_GE(moves, 1);
}

// The dual feasibility test and the largest dual infeasibility agree for
// every tolerance (a strong-branching trial decides its phase from the
// latter), and both follow the column rule: basic, unpriced and fixed
// columns never count, a free structural one counts by |dj|, any other by
// -dj; the scan's ticks stop at the first violation.
TEST_F(DualPricingTest, FeasibilityTestAgreesWithTheLargestViolation) {
  DenseModel mdl = dual_start_model(30, 150, 5u);
  for (int j = 0; j < 150; ++j) {
    if (j % 4 == 1) mdl.obj[j] = -mdl.obj[j];
    if (j % 10 == 5) mdl.lb[j] = -1e20, mdl.ub[j] = 1e20;
  }
  start(mdl, 2);
  SimplexState *st = lp->simplex;
  ASSERT_NE(st->col_ints, nullptr);
  const int n = lp->data->ncols_total, N = cols();
  for (int j = 7; j < n && j < st->col_ints_len; j += 9) st->col_ints[j] = SPLX_MARK_FIXED;
  for (int j = 11; j < N; j += 23) sol()->dj[j] = 2e37;  // not priced
  auto violation = [&](int j) {
    const double v = sol()->dj[j];
    const int s = sol()->status_all[j];
    if (s == SPLX_BASIC || v >= 1e37 || (j < n && j < st->col_ints_len && st->col_ints[j] == SPLX_MARK_FIXED))
      return 0.0;
    if (j < n && s == SPLX_FREE_OR_SUPERBASIC) return std::fabs(v);
    return v < 0.0 ? -v : 0.0;
  };
  std::vector<double> values;
  double largest = 0.0;
  for (int j = 0; j < N; ++j) {
    largest = std::max(largest, violation(j));
    if (violation(j) > 0.0) values.push_back(violation(j));
  }
  ASSERT_GE(values.size(), 10u);
  EXPECT_EQ(dual_largest_violation(lp, ticks()), largest);
  for (double v : values) {
    for (double t : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) {
      int first = N;
      for (int j = 0; j < N && first == N; ++j)
        if (violation(j) > t) first = j;
      const uint64_t before = ticks()->count;
      const int feasible = dual_is_dual_feasible(lp, ticks(), t);
      EXPECT_EQ(feasible != 0, largest <= t) << "tolerance " << t;
      EXPECT_EQ(ticks()->count - before, uint64_t(first) + 1) << "tolerance " << t;
    }
  }
}

// A row rejected with no fallback that holds an entering column is never
// pivoted on: the Markowitz threshold is raised (with its message), the
// basic values are recomputed and the iteration answers 9003; the same at
// the same iteration on fresh factors ends the run with status 6.
TEST_F(DualPricingTest, NoEnteringColumnNeverPivots) {
  start(dual_start_model(4, 5, 9u), 2);
  dw()->candidate_capacity = 0;
  lp->simplex->markowitz = 0.01;
  // A position that is not violated: the ratio test is never run for it.
  int r = -1;
  for (int p = 0; p < m() && r < 0; ++p)
    if (sol()->basic_x[p] >= sol()->basic_lower[p]) r = p;
  if (r < 0) {
    r = 0;
    sol()->basic_lower[0] = sol()->basic_x[0] - 1.0;
  }
  const int64_t it = sol()->itcnt;
  warnings.clear();
  EXPECT_EQ(dual_iterate(env, lp, r, -1), 9003);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_EQ(sol()->itcnt, it);
  EXPECT_EQ(lp->simplex->markowitz, 0.1);
  EXPECT_EQ(warnings, "Markowitz threshold set to 0.1\n");
  EXPECT_EQ(dual_iterate(env, lp, r, -1), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_NON_OPTIMAL);
  EXPECT_EQ(sol()->itcnt, it);
}

// The infeasibility a ratio test proves is checked again on recomputed
// basic values before it stands: a stale violation is dropped (9003, no
// status), a real one ends with status 3 and the leaving variable as the
// diverging index; with the final-check level set it stands at once, as long
// as the row's Farkas certificate proves it on the model (a stale violation
// of a feasible model is refused there too).
TEST_F(DualPricingTest, ProvenInfeasibilityIsVerifiedFirst) {
  struct Case {
    double rhs;       // x >= rhs with 0 <= x <= 1 at its upper bound
    double shown;     // basic value of the row's slack as stored
    int check_level;  // hidden final-check level
    int result;
    int status;
  } cases[] = {
      {0.5, -1.0, 0, 9003, 0},  // stale: x - 0.5 = 0.5 >= 0 once recomputed
      {5.0, -4.0, 0, 0, 3},     // real: x cannot reach 5
      {5.0, -4.0, 1, 0, 3},     // stands without re-verification
      {0.5, -1.0, 1, 9003, 0},  // no certificate: x = 1 satisfies x >= 0.5
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rhs + k.check_level);
    DenseModel mdl;
    mdl.obj = {-1};
    mdl.lb = {0};
    mdl.ub = {1};
    mdl.rhs = {k.rhs};
    mdl.sense = {'G'};
    mdl.a = {{1}};
    start(mdl, 2);
    sol()->status_all[0] = SPLX_AT_UPPER;
    price_row_copy_flip_column(lp, 0, ticks());
    price_signed_reduced_costs(lp, ticks());
    splx_recompute_duals(lp, sol()->dj, sol()->pi, ticks());
    sol()->itcnt = 1;
    sol()->basic_x[0] = k.shown;
    dual_pricing_invalidate(dw());
    ASSERT_EQ(param_set_int(env, kParamFinalCheck.number, k.check_level), 0);
    EXPECT_EQ(dual_iterate(env, lp, 0, -1), k.result);
    EXPECT_EQ(lp->solstat, k.status);
    EXPECT_EQ(sol()->diverging_index, k.status == 3 ? sol()->head[0] : -1);
    lp_free(env, &lp);
  }
}

}  // namespace
