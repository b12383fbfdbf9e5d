// Pivots of small hand-solved LPs through the ratio tests and the basis
// update, checked after every pivot against a dense recomputation of the
// basic values, duals, reduced costs and objective: a dual simplex with
// bound flips and an 'R' row, and a primal simplex on a maximization with a
// free column.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "factor/lu_record.h"
#include "model/workvec_lp.h"
#include "runtime/params.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_work.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/basis/superbasic_cleanup.h"
#include "simplex/update/basis_update.h"
#include "dense_basis.h"
#include "splx_fixture.h"

namespace {

class PivotTest : public SimplexTest {
 protected:
  Problem *lp = nullptr;
  RatioTestRecord *rec = nullptr;
  int flipped = 0;  // columns flipped over all pivots

  void TearDown() override {
    ratio_record_free(&rec);
    if (lp) lp_free(env, &lp);
    SimplexTest::TearDown();
  }
  TickCounter *ticks() { return lp_ticks(env); }
  SolutionRecord *sol() { return lp->solution; }
  int m() { return lp->data->nrows; }
  int cols() { return std::max(lp->data->ref_cols, lp->data->ncols_slack); }
  LuFactorBase *factor() { return reinterpret_cast<LuFactorBase *>(lp->factor); }

  double lower(int j) { return j < lp->data->ncols_total ? lp->data->lb[j] : 0.0; }
  double upper(int j) {
    if (j < lp->data->ncols_total) return lp->data->ub[j];
    return j < lp->data->ncols_slack ? 1e20 : 0.0;
  }
  double cost(int j) { return j < lp->data->ncols ? lp->data->objsense * lp->data->obj[j] : 0.0; }
  std::vector<double> column(int j) { return dense_column(lp, j); }
  double value(int j) {
    const int st = sol()->status_all[j];
    if (st == 0) return lower(j);
    if (st == 2) return upper(j);
    const int s = splx_idxlist_find(&sol()->superbasic_primal, j);
    return s >= 0 ? sol()->superbasic_primal.value[s] : 0.0;
  }

  // Solves B x = b (transposed: B^T x = b) densely.
  std::vector<double> solve(std::vector<double> b, bool transposed) {
    return dense_basis_solve(lp, std::move(b), transposed);
  }

  // Basic data of the header, the factor, the pricing row copy, the basic
  // values and (from the dense reference) the duals and reduced costs.
  void start(int method) {
    ASSERT_EQ(splx_slack_basis(env, lp, sol()->status_all, sol()->head), 0);
    for (int p = 0; p < m(); ++p) basic_data(p);
    ASSERT_EQ(method == 2 ? dual_init_work(env, lp) : primal_init_work(env, lp), 0);
    int st = 0;
    rec = ratio_record_create(env, cols() + m(), &st);
    ASSERT_EQ(st, 0);
    ASSERT_NO_FATAL_FAILURE(factor_basis(lp));
    ASSERT_EQ(splx_refresh_basic_values(lp, ticks()), 0);
    Reference r = reference();
    for (int i = 0; i < m(); ++i) sol()->pi[i] = r.pi[i];
    for (int j = 0; j < cols(); ++j) sol()->dj[j] = sol()->status_all[j] == 1 ? 1e37 : r.d[j];
    sol()->objective = r.objective;
    if (lp->dual_work) price_signed_reduced_costs(lp, ticks());
  }
  void basic_data(int p) {
    const int v = sol()->head[p];
    sol()->basic_cost[p] = cost(v);
    sol()->basic_lower[p] = lower(v);
    sol()->basic_upper[p] = upper(v);
  }

  struct Reference {
    std::vector<double> x, pi, d;
    double objective;
  };
  Reference reference() {
    Reference r;
    std::vector<double> rhs(lp->data->rhs, lp->data->rhs + m());
    for (int j = 0; j < cols(); ++j) {
      if (sol()->status_all[j] == 1) continue;
      std::vector<double> a = column(j);
      for (int i = 0; i < m(); ++i) rhs[i] -= a[i] * value(j);
    }
    r.x = solve(rhs, false);
    std::vector<double> cb(m());
    for (int p = 0; p < m(); ++p) cb[p] = cost(sol()->head[p]);
    r.pi = solve(cb, true);
    r.d.assign(cols(), 0.0);
    for (int j = 0; j < cols(); ++j) {
      std::vector<double> a = column(j);
      double dj = cost(j);
      for (int i = 0; i < m(); ++i) dj -= r.pi[i] * a[i];
      r.d[j] = sol()->status_all[j] == 2 ? -dj : dj;
    }
    r.objective = 0;
    std::vector<double> xs(cols());
    for (int j = 0; j < cols(); ++j) xs[j] = value(j);
    for (int p = 0; p < m(); ++p) xs[sol()->head[p]] = r.x[p];
    for (int j = 0; j < lp->data->ncols; ++j) r.objective += lp->data->obj[j] * xs[j];
    return r;
  }
  void expect_consistent(const char *where, bool objective = true) {
    SCOPED_TRACE(where);
    Reference r = reference();
    for (int p = 0; p < m(); ++p) EXPECT_NEAR(sol()->basic_x[p], r.x[p], 1e-9) << "position " << p;
    for (int i = 0; i < m(); ++i) EXPECT_NEAR(sol()->pi[i], r.pi[i], 1e-9) << "row " << i;
    for (int j = 0; j < cols(); ++j) {
      if (sol()->status_all[j] == 1) {
        EXPECT_EQ(sol()->dj[j], 1e37) << "column " << j;
      } else if (j < lp->data->ncols_slack) {
        EXPECT_NEAR(sol()->dj[j], r.d[j], 1e-9) << "column " << j;
      }
    }
    if (objective) {
      EXPECT_NEAR(sol()->objective, r.objective, 1e-9);
    }
  }

  // min x1 + x2 + 2 x3 with x1 + x2 + x3 >= 2.5, x1 - x3 <= 1,
  // 1 <= x2 + x3 <= 3 (ranged, else x2 + x3 <= 1) and 0 <= x <= 1.
  static DenseModel flips_model(bool ranged) {
    DenseModel mdl;
    mdl.obj = {1, 1, 2};
    mdl.lb = {0, 0, 0};
    mdl.ub = {1, 1, 1};
    mdl.rhs = {2.5, 1, 1};
    mdl.sense = {'G', 'L', ranged ? 'R' : 'L'};
    if (ranged) mdl.rng = {0, 0, 2};
    mdl.a = {{1, 1, 1}, {1, 0, -1}, {0, 1, 1}};
    return mdl;
  }
  // max 3 x1 + 2 x2 with x1 + x2 <= 4, x1 + 3 x2 <= 6, 0 <= x1 <= 3 and the
  // given bounds of x2.
  static DenseModel maximization_model(double lb2, double ub2) {
    DenseModel mdl;
    mdl.objsense = -1;
    mdl.obj = {3, 2};
    mdl.lb = {0, lb2};
    mdl.ub = {3, ub2};
    mdl.rhs = {4, 6};
    mdl.sense = {'L', 'L'};
    mdl.a = {{1, 1}, {1, 3}};
    return mdl;
  }

  // min x1 + x2 with x1 + x2 <= 4, x2 <= 3 and 0 <= x <= 5 from the slack
  // basis (primal work), made singular: column 0, which has no entry in row
  // 1, takes the place of the slack basic there. The pricing row copy
  // follows the exchange when asked. Returns that slack.
  int singular_exchange(bool row_copy) {
    DenseModel mdl;
    mdl.obj = {1, 1};
    mdl.lb = {0, 0};
    mdl.ub = {5, 5};
    mdl.rhs = {4, 3};
    mdl.sense = {'L', 'L'};
    mdl.a = {{1, 1}, {0, 1}};
    lp = prepared(mdl, 1);
    start(1);
    const int l = sol()->head[1];
    if (row_copy) {
      price_row_copy_remove_column(lp, 0, ticks());
      price_row_copy_add_column(lp, l, ticks());
    }
    sol()->head[1] = 0;
    sol()->status_all[0] = 1;
    sol()->status_all[l] = 0;
    return l;
  }

  // Dual simplex: the most violated basic variable leaves.
  int dual_pivots(int limit) {
    DualSimplexWork *dw = lp->dual_work;
    int pivots = 0;
    for (; pivots < limit; ++pivots) {
      int p = -1;
      double worst = 1e-9;
      char dir = 0;
      for (int i = 0; i < m(); ++i) {
        const double x = sol()->basic_x[i];
        if (sol()->basic_lower[i] - x > worst) worst = sol()->basic_lower[i] - x, p = i, dir = 'I';
        if (x - sol()->basic_upper[i] > worst) worst = x - sol()->basic_upper[i], p = i, dir = 'D';
      }
      if (p < 0) break;
      btran_unit(factor(), &dw->rho, p, ticks());
      util_svec_clear(&dw->pivot_row, ticks());
      price_row_times_matrix(&dw->pivot_row, &dw->rho, lp->row_copy, sol()->status_all, nullptr, ticks());
      EXPECT_EQ(ratio_record_reset_dual(env, rec, lp), 0);
      rec->harris_tol = 1e-9;
      EXPECT_EQ(ratio_dual_phase2(env, rec, lp, dir, &dw->rho, &dw->pivot_row, 1e75, worst, nullptr, ticks()), 0);
      if (rec->entering < 0) return -1;
      dw->flips.count = ratio_record_flipped_columns(rec, dw->flips.indices, ticks());
      flipped += dw->flips.count;
      const double change = rec->objective_change;
      EXPECT_EQ(splx_basis_update(env, lp, p, dir == 'I' ? 0 : 2, rec->entering, &dw->flips, &change, nullptr,
                                  &dw->rho, &dw->pivot_row),
                0);
      expect_consistent("dual pivot");
    }
    return pivots;
  }

  // Primal simplex: the most negative signed reduced cost enters.
  int primal_pivots(int limit) {
    const int N = lp->data->ncols_slack;
    std::vector<int32_t> col_pattern(m()), rho_index(m()), row_pattern(N);
    std::vector<double> col_values(m()), rho_values(m()), row_values(N, 0.0);
    DenseWorkVector col{m(), 0, col_pattern.data(), col_values.data()};
    PackedSparseVector rho{0, rho_index.data(), rho_values.data()};
    DenseWorkVector row{N, 0, row_pattern.data(), row_values.data()};
    int pivots = 0;
    for (; pivots < limit; ++pivots) {
      int q = -1;
      double best = -1e-9;
      for (int j = 0; j < N; ++j) {
        const int st = sol()->status_all[j];
        if (st == 1) continue;
        const double v = st == 3 ? -std::fabs(sol()->dj[j]) : sol()->dj[j];
        if (v < best) best = v, q = j;
      }
      if (q < 0) break;
      const int st = sol()->status_all[q];
      const char dir = st == 2 || (st == 3 && sol()->dj[q] > 0) ? 'D' : 'I';
      const double slope = st == 3 && dir == 'D' ? -sol()->dj[q] : sol()->dj[q];
      double max_step = upper(q) - lower(q);
      if (st == 3) max_step = dir == 'I' ? upper(q) - value(q) : value(q) - lower(q);
      if (q < lp->data->ncols_total && (upper(q) >= 1e20 || lower(q) <= -1e20) &&
          (st == 3 || (dir == 'I' ? upper(q) >= 1e20 : lower(q) <= -1e20)))
        max_step = 1e75;
      PackedSparseVector a;
      lp_get_col_with_slacks(lp, q, &a);
      ftran_spike(factor(), &col, &a, ticks());
      EXPECT_EQ(ratio_record_reset_primal(env, rec, lp), 0);
      rec->harris_tol = 1e-9;
      EXPECT_EQ(ratio_primal_phase2(env, rec, lp, dir, &col, q, slope, max_step, ticks()), 0);
      const int r = rec->entering;
      if (r < 0 && rec->step >= 1e75) return -1;
      const double change = rec->objective_change;
      if (r >= 0) {
        btran_unit(factor(), &rho, r, ticks());
        util_svec_clear(&row, ticks());
        price_row_times_matrix(&row, &rho, lp->row_copy, sol()->status_all, nullptr, ticks());
      }
      EXPECT_EQ(splx_basis_update(env, lp, r, rec->leaving_status, q, nullptr, &change, &col,
                                  r >= 0 ? &rho : nullptr, r >= 0 ? &row : nullptr),
                0);
      expect_consistent("primal pivot");
    }
    return pivots;
  }
};

// min x1 + x2 + 2 x3 with x1 + x2 + x3 >= 2.5, x1 - x3 <= 1, 1 <= x2 + x3 <= 3
// and 0 <= x <= 1: optimum 3 at (1, 1, 0.5), reached with bound flips.
TEST_F(PivotTest, DualSimplexWithFlipsAndRangedRow) {
  lp = prepared(flips_model(true), 2);
  start(2);
  expect_consistent("start");
  const int pivots = dual_pivots(10);
  ASSERT_GT(pivots, 0);
  ASSERT_LT(pivots, 10);
  EXPECT_NEAR(reference().objective, 3.0, 1e-9);
  EXPECT_GT(flipped, 0);
  EXPECT_EQ(sol()->itcnt, pivots);
}

}  // namespace

// max 3 x1 + 2 x2 with x1 + x2 <= 4, x1 + 3 x2 <= 6, 0 <= x1 <= 3 and x2
// free: optimum 11 at (3, 1), where x1 stops at its own bound.
TEST_F(PivotTest, PrimalSimplexMaximizationWithFreeColumn) {
  lp = prepared(maximization_model(-1e20, 1e20), 1);
  start(1);
  lp->primal_work->phase = 2;
  ASSERT_EQ(sol()->status_all[1], 3);  // the free column starts at zero
  expect_consistent("start");
  const int pivots = primal_pivots(10);
  ASSERT_GT(pivots, 0);
  ASSERT_LT(pivots, 10);
  EXPECT_NEAR(reference().objective, 11.0, 1e-9);
  EXPECT_EQ(sol()->itcnt, pivots);
}

// A column enters while only bound shifts are in effect: the update gives it
// back its own bounds (a slack: its row's right-hand side) first. After the
// optimum (3, 1) of max 3 x1 + 2 x2, x1 + x2 <= 4, x1 + 3 x2 <= 6,
// 0 <= x <= 3, a nonbasic slack or a nonbasic column is shifted and pivoted
// in; the basic values then equal those of the problem's
// own data.
TEST_F(PivotTest, PrimalPivotRemovesTheEnteringShift) {
  for (bool slack : {true, false}) {
    SCOPED_TRACE(slack ? "slack" : "structural");
    if (lp) lp_free(env, &lp);
    ratio_record_free(&rec);
    lp = prepared(maximization_model(0, 3), 1);
    start(1);
    PrimalSimplexWork *pw = lp->primal_work;
    pw->phase = 2;
    ASSERT_GT(primal_pivots(10), 0);
    const LpData *d = lp->data;
    // The first nonbasic slack, or the first nonbasic column (at a bound).
    int q = slack ? d->ncols_total : 0;
    while (q < d->ncols_slack && sol()->status_all[q] == 1) ++q;
    ASSERT_LT(q, slack ? d->ncols_slack : d->ncols_total);
    const int row = slack ? d->ineq_rows[q - d->ncols_total] : -1;
    if (slack) pw->work_rhs[row] += 0.25;
    else if (sol()->status_all[q] == 2) pw->work_upper[q] += 0.25;
    else pw->work_lower[q] -= 0.25;
    pw->perturb.shifts = 1;
    ASSERT_EQ(splx_refresh_basic_values(lp, ticks()), 0);

    std::vector<int32_t> pattern(m());
    std::vector<double> values(m());
    DenseWorkVector col{m(), 0, pattern.data(), values.data()};
    PackedSparseVector a;
    lp_get_col_with_slacks(lp, q, &a);
    ftran_spike(factor(), &col, &a, ticks());
    int r = 0;
    for (int p = 1; p < m(); ++p)
      if (std::fabs(values[p]) > std::fabs(values[r])) r = p;
    ASSERT_GT(std::fabs(values[r]), 1e-9);
    ASSERT_EQ(splx_basis_update(env, lp, r, 0, q, nullptr, nullptr, &col, nullptr, nullptr), 0);
    EXPECT_EQ(sol()->head[r], q);
    for (int i = 0; i < m(); ++i) EXPECT_EQ(pw->work_rhs[i], d->rhs[i]);
    for (int j = 0; j < d->ncols_total; ++j) {
      EXPECT_EQ(pw->work_lower[j], d->lb[j]);
      EXPECT_EQ(pw->work_upper[j], d->ub[j]);
    }
    EXPECT_EQ(sol()->basic_lower[r], lower(q));
    EXPECT_EQ(sol()->basic_upper[r], upper(q));
    expect_consistent("after the shifted column entered");
  }
}

// A bound flip solves the entering column with the spike kept for an update
// that never comes: the update drops it (and any leaving row), so the next
// exchange cannot take it for another column.
TEST_F(PivotTest, UpdateLeavesNoHeldVectorsInTheFactor) {
  lp = prepared(maximization_model(0, 3), 1);
  start(1);
  lp->primal_work->phase = 2;
  auto held = [&] {
    return with_build(factor(), [](auto *f) { return f->spike.count + f->leaving_row.count; });
  };
  ASSERT_EQ(splx_basis_update(env, lp, -1, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(sol()->status_all[0], 2);
  EXPECT_EQ(held(), 0);
  expect_consistent("after the bound flip");
}

// min x1 + x2 with x1 + x2 >= 1, x1 - x2 <= 2 and 0 <= x <= 4, started from
// the slack basis with superbasic variables.
class CleanupTest : public PivotTest {
 protected:
  void make(int method) {
    DenseModel mdl;
    mdl.obj = {1, 1};
    mdl.lb = {0, 0};
    mdl.ub = {4, 4};
    mdl.rhs = {1, 2};
    mdl.sense = {'G', 'L'};
    mdl.a = {{1, 1}, {1, -1}};
    lp = prepared(mdl, method);
    start(method);
  }
  void superbasic(int j, double v) {
    sol()->status_all[j] = 3;
    ASSERT_EQ(splx_idxlist_set(&sol()->superbasic_primal, j, ticks(), v), 0);
  }
  // Values, duals and reduced costs of the current statuses.
  void settle() {
    ASSERT_EQ(splx_refresh_basic_values(lp, ticks()), 0);
    Reference r = reference();
    for (int i = 0; i < m(); ++i) sol()->pi[i] = r.pi[i];
    for (int j = 0; j < cols(); ++j) sol()->dj[j] = sol()->status_all[j] == 1 ? 1e37 : r.d[j];
  }
};

TEST_F(CleanupTest, PrimalListEmptiesAndValuesStayExact) {
  make(1);
  superbasic(0, 0.5);
  superbasic(1, 3.0);
  settle();
  const int32_t method = sol()->method;
  ASSERT_EQ(sbclean_primal(env, lp, nullptr, -1e75), 0);
  EXPECT_EQ(sol()->superbasic_primal.count, 0);
  EXPECT_NE(sol()->status_all[0], 3);
  EXPECT_NE(sol()->status_all[1], 3);
  EXPECT_GT(sol()->itcnt, 0);
  EXPECT_EQ(sol()->method, method);
  expect_consistent("after the clean-up", false);
}

// With a least step no ratio test reaches, the passes remove nothing and
// exactly one step is forced.
TEST_F(CleanupTest, PrimalForcesOneStepWhenNothingMoves) {
  make(1);
  superbasic(0, 0.5);
  superbasic(1, 0.75);  // the slack basis stays feasible: phase 2
  settle();
  ASSERT_EQ(sbclean_primal(env, lp, nullptr, 100.0), 0);
  EXPECT_EQ(sol()->itcnt, 1);
  EXPECT_EQ(sol()->superbasic_primal.count, 1);
  expect_consistent("after the forced step", false);
}

// An empty list is left at once, the solution record untouched.
TEST_F(CleanupTest, EmptyListsReturnAtOnce) {
  make(1);
  lp->solstat = 1;
  EXPECT_EQ(sbclean_primal(env, lp, nullptr, -1e75), 0);
  EXPECT_EQ(sbclean_dual(env, lp, nullptr, -1e75), 0);
  EXPECT_EQ(lp->solstat, 1);
  EXPECT_EQ(sol()->method, 1);
  EXPECT_EQ(sol()->itcnt, 0);
}

// A basic slack that keeps a reduced cost: the dual clean-up drives it to
// zero and the duals end equal to the plain basic costs' duals.
TEST_F(CleanupTest, DualListEmpties) {
  make(2);
  const double v = 0.5;
  ASSERT_EQ(splx_idxlist_set(&sol()->superbasic_dual, 0, ticks(), v), 0);
  sol()->basic_cost[0] -= v;
  settle();
  // Duals of the lowered cost: pi = B^-T (c_B - v e_0).
  Reference r = reference();
  std::vector<double> cb(m());
  for (int p = 0; p < m(); ++p) cb[p] = sol()->basic_cost[p];
  std::vector<double> pi = solve(cb, true);
  for (int i = 0; i < m(); ++i) sol()->pi[i] = pi[i];
  for (int j = 0; j < cols(); ++j) {
    if (sol()->status_all[j] == 1) continue;
    std::vector<double> a = column(j);
    double dj = cost(j);
    for (int i = 0; i < m(); ++i) dj -= pi[i] * a[i];
    sol()->dj[j] = sol()->status_all[j] == 2 ? -dj : dj;
  }
  (void)r;
  ASSERT_EQ(sbclean_dual(env, lp, nullptr, -1e75), 0);
  EXPECT_EQ(sol()->superbasic_dual.count, 0);
  expect_consistent("after the dual clean-up", false);
}

// An exchange that makes the basis singular, on a factor that allows no
// update: the refactorization repairs the basis. With the simplex's view the
// update refreshes the basic values of the repaired basis and reports
// success; a bare view of the factorization answers 9002. Either way the
// problem learns that its duals are stale.
TEST_F(PivotTest, RepairedRefactorizationRefreshesTheSolution) {
  for (bool simplex_view : {true, false}) {
    SCOPED_TRACE(simplex_view ? "simplex view" : "bare view");
    if (lp) lp_free(env, &lp);
    ratio_record_free(&rec);
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_REINV, 1), 0);
    const int r = 1, q = 0, l = singular_exchange(false);
    sol()->duals_current = 1;
    SplxFactorView view;
    ASSERT_EQ(splx_factor_view(lp, &view), 0);
    if (!simplex_view) view.lu.refresh_after_repair = nullptr;
    const int st = lu_update_or_refactor(&view.lu, r, q, l, 0.0, 4.0);
    splx_factor_view_store(lp, &view);
    EXPECT_EQ(st, simplex_view ? 0 : 9002);
    EXPECT_EQ(sol()->duals_current, 0);
    if (simplex_view) {
      Reference ref = reference();
      for (int p = 0; p < m(); ++p) EXPECT_NEAR(sol()->basic_x[p], ref.x[p], 1e-12);
    }
  }
}

// The primal refactorization repairs a singular basis through the simplex's
// view: the pricing row copy follows the columns the repair exchanges.
TEST_F(PivotTest, PrimalRefactorRepairKeepsTheRowCopyInStep) {
  const int q = 0, l = singular_exchange(true);
  ASSERT_EQ(primal_refactor(env, lp), 0);
  EXPECT_NE(sol()->status_all[q], 1);
  EXPECT_EQ(sol()->status_all[l], 1);
  const int N = lp->data->ncols_slack;
  std::vector<int32_t> rho_index(m()), row_pattern(N);
  std::vector<double> rho_values(m()), row_values(N, 0.0);
  PackedSparseVector rho{0, rho_index.data(), rho_values.data()};
  for (int i = 0; i < m(); ++i) util_spvec_push(&rho, i, 1.0 + i);
  DenseWorkVector row{N, 0, row_pattern.data(), row_values.data()};
  price_row_times_matrix(&row, &rho, lp->row_copy, sol()->status_all, nullptr, ticks());
  for (int j = 0; j < N; ++j) {
    double ref = 0;
    if (sol()->status_all[j] != 1) {
      std::vector<double> a = column(j);
      for (int i = 0; i < m(); ++i) ref -= (1.0 + i) * a[i];  // the product is -rho A
    }
    EXPECT_NEAR(row_values[j], ref, 1e-12) << "column " << j;
  }
  expect_consistent("after the repair", false);
}

// Phase-1 marks of single columns, and the box changes of a dual phase-1
// pivot in its three cases. Columns 0, 1, 2 of the flips model at lower
// bounds with d = -1, -1 (moved to the upper bound) and +1 give the box values
// +1, -1 and 0.
TEST_F(PivotTest, DualPhase1MarksAndBoxChanges) {
  lp = prepared(flips_model(false), 2);
  start(2);
  DualSimplexWork *dw = lp->dual_work;
  const double c = 1e-9;
  int32_t *status = sol()->status_all;
  double *dj = sol()->dj;
  const double *v = dw->phase1_values;
  {
    SCOPED_TRACE("single columns");
    struct Case {
      int status;
      double d;
      bool fixed;
      double value;
      int feasible, infeasible;
    } cases[] = {
        {0, -1, false, 1, 0, 1},  {2, -1, false, -1, 0, 1}, {0, -c, false, 0, 1, 0}, {3, -c, false, -1, 1, 0},
        {3, -1, false, 1, 0, 1},  {1, -1, false, 0, 0, 0},  {0, -1, true, 0, 0, 0},
    };
    for (const Case &k : cases) {
      status[0] = k.status;
      dj[0] = k.d;
      lp->simplex->col_ints[0] = k.fixed ? SPLX_MARK_FIXED : 0;
      dw->phase1_values[0] = 7;
      dual_mark_column_infeasibility(lp, 0, c);
      EXPECT_EQ(v[0], k.value) << k.status << " " << k.d;
      EXPECT_EQ(dw->dual_feasible[0], k.feasible) << k.status << " " << k.d;
      EXPECT_EQ(dw->dual_infeasible[0], k.infeasible) << k.status << " " << k.d;
    }
    lp->simplex->col_ints[0] = 0;
  }
  status[0] = status[1] = status[2] = 0;
  status[1] = 2;
  dj[0] = dj[1] = -1;
  dj[2] = 1;
  std::vector<int32_t> index(cols());
  std::vector<double> value(cols());
  PackedSparseVector list{0, index.data(), value.data()};
  auto run = [&](int r, double step) {
    for (int j = 0; j < 3; ++j) dw->phase1_values[j] = 0;
    list.count = 0;
    dual_phase1_box_changes(&list, lp, r, 0, ticks(), step, c);
    std::vector<std::pair<int, double>> out;
    for (int k = 0; k < list.count; ++k) out.push_back({index[k], value[k]});
    return out;
  };
  using Changes = std::vector<std::pair<int, double>>;
  // No leaving position: the entering column alone.
  EXPECT_EQ(run(-1, 0.0), (Changes{{0, 1.0}}));
  // A step below -10 tol: every column of the pivot row, in its order.
  util_svec_clear(&dw->pivot_row, ticks());
  for (int j : {2, 1, 0}) util_svec_push(&dw->pivot_row, j, 1.0);
  EXPECT_EQ(run(0, -11 * c), (Changes{{1, -1.0}, {0, 1.0}}));
  // Otherwise the passed columns of the phase-1 ratio test, ascending.
  RatioTestRecord *pr = dw->ratio;
  pr->candidates[0] = 2;
  pr->candidates[1] = 1;
  pr->candidates[2] = 0;
  pr->passed[0] = 1;
  pr->passed[1] = 0;
  pr->passed[2] = 2;
  pr->passed_end = 3;
  EXPECT_EQ(run(0, -9 * c), (Changes{{0, 1.0}, {1, -1.0}}));
  pr->passed_end = 0;

  // A pivot of the basis update in dual phase 1: column 0 enters in place of
  // the slack of row 0; the dual work's flip list receives the change of
  // every re-marked column, the entering's loss of its box value first.
  dw->phase = 1;
  dw->opt_tol_capped[1] = c;
  std::vector<double> before(cols(), 0.0);
  for (int j = 0; j < lp->data->ncols_slack; ++j) {
    dual_mark_column_infeasibility(lp, j, c);
    before[j] = v[j];
  }
  ASSERT_EQ(before[0], 1.0);
  int r = 0;
  while (sol()->head[r] < lp->data->ncols_total || lp->data->ineq_rows[sol()->head[r] - lp->data->ncols_total] != 0)
    ++r;
  const int l = sol()->head[r];
  ASSERT_EQ(splx_basis_update(env, lp, r, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(sol()->head[r], 0);
  ASSERT_GT(dw->flips.count, 0);
  EXPECT_EQ(dw->flips.indices[0], 0);
  EXPECT_EQ(dw->flips.values[0], -1.0);
  EXPECT_EQ(v[0], 0.0);
  std::vector<double> pushed(cols(), 0.0);
  for (int k = 0; k < dw->flips.count; ++k) pushed[dw->flips.indices[k]] += dw->flips.values[k];
  for (int j = 0; j < lp->data->ncols_slack; ++j) EXPECT_EQ(pushed[j], v[j] - before[j]) << "column " << j;
  EXPECT_EQ(v[l], dj[l] < -c ? 1.0 : 0.0);
}

// The weight of a refactorization in the automatic update rule.
TEST_F(PivotTest, RefactorWeightByPricingObjects) {
  lp = prepared(senses_model("LL"), 1);
  EXPECT_EQ(splx_refactor_weight(lp), 20.0);
  ASSERT_EQ(primal_init_work(env, lp), 0);
  PrimalSimplexWork *pw = lp->primal_work;
  EXPECT_EQ(splx_refactor_weight(lp), 20.0);
  // Only the steepest-edge object: 10. The objects are not dereferenced.
  int stand_in = 0;
  pw->steep = reinterpret_cast<PrimalSteepPricing *>(&stand_in);
  EXPECT_EQ(splx_refactor_weight(lp), 10.0);
  pw->devex = reinterpret_cast<PrimalDevexPricing *>(&stand_in);
  EXPECT_EQ(splx_refactor_weight(lp), 20.0);
  pw->steep = nullptr;
  pw->devex = nullptr;
}

// The values of a primal superbasic list go to the column values (structural
// columns) and the row values (range and slack columns, at their row).
TEST_F(PivotTest, SuperbasicValuesScatterToColumnsAndRows) {
  lp = prepared(senses_model("GLR"), 1);
  const LpData *d = lp->data;
  ASSERT_EQ(d->ncols_total, 3);  // two columns and the range column of row 2
  ASSERT_EQ(d->ncols_slack, 5);  // slacks of rows 0 and 1
  IndexedValueList *sb = &sol()->superbasic_primal;
  ASSERT_EQ(splx_idxlist_set(sb, 1, ticks(), 7.0), 0);
  ASSERT_EQ(splx_idxlist_set(sb, 2, ticks(), 8.0), 0);  // range column of row 2
  ASSERT_EQ(splx_idxlist_set(sb, 4, ticks(), 9.0), 0);  // slack of row 1
  std::vector<double> x(2, 0.0), rows(3, 0.0);
  splx_idxlist_scatter_solution(sb, lp, x.data(), rows.data(), ticks());
  EXPECT_EQ(x, (std::vector<double>{0, 7}));
  EXPECT_EQ(rows, (std::vector<double>{0, 9, 8}));
}
