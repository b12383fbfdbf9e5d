// Batch pivots at the start of a phase, for large and very sparse problems.
//
// Every infeasible candidate (a basis row outside its bounds for the dual, a
// nonbasic column with an attractive reduced cost for the primal) is pivoted
// once, in one sweep sorted by a cheapness key, with one factor update per
// pivot and one refactorization at the end of the pass. Rows marked as
// changed by an earlier pivot of the same pass are skipped, so the pivots of
// a pass stay independent of each other. Four pivots in eight are not
// counted: a pass adds one iteration per eight pivots.
//
// Callers: the dual main loop and the dual clean-up (dual_batch_pivots, once
// per phase with hidden parameter 1054 above 2), the primal main loop
// (primal_batch_pivots, with 1054 above 1). Both entries do nothing on
// problems with rows / average column length below 500.
#include "simplex/update/batch_pivots.h"

#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "runtime/callbacks.h"
#include "runtime/limits.h"
#include "runtime/sort.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_work.h"
#include "simplex/primal/primal_iteration.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/common/column_space.h"
#include "simplex/update/basis_update.h"

namespace {

constexpr int32_t kMinCandidates = 200;     // fewer candidates: no batch
constexpr int32_t kContinuePivots = 2000;   // a full sweep with this many pivots asks for another pass
constexpr int32_t kMinRowsPerLength = 500;  // rows / average column length that makes a problem eligible
constexpr double kPivotTol = 1e-8;
constexpr double kDegenerateStep = 1e-6;
constexpr int32_t kPivotsPerIteration = 8;

// Entries of a column of the column space (slacks and unit columns have one).
int64_t entries(const LpData *d, int32_t j) { return j >= 0 && j < d->ncols_total ? d->matcnt[j] : 1; }

// Rows / average column length with the length (nonzeros / (columns + 1)) + 1,
// in integer arithmetic, against the threshold.
bool eligible(const Problem *lp) {
  const LpData *d = lp->data;
  int64_t nz = 0;
  for (int32_t j = 0; j < d->ncols_total; ++j) nz += d->matcnt[j];
  const int64_t length = nz / (static_cast<int64_t>(d->ncols_total) + 1) + 1;
  return d->nrows / length >= kMinRowsPerLength;
}

// Counts a successful pivot of the pass: the basis update counted it as a
// full iteration, which is taken back; every eighth pivot from the first
// counts as one.
struct PivotCounter {
  int32_t pivots = 0;
  void count(SolutionRecord *s, int64_t itcnt, int64_t phase1_cnt, bool phase1) {
    s->itcnt = itcnt;
    s->phase1_cnt = phase1_cnt;
    if (pivots % kPivotsPerIteration == 0) {
      s->itcnt += 1;
      if (phase1) s->phase1_cnt += 1;
    }
    ++pivots;
  }
};

// The factor update's stability test of an exchange (r leaves, q enters);
// false when it refuses.
bool update_accepted(Problem *lp, int32_t r, int32_t q, double alpha) {
  SplxFactorView view;
  if (splx_factor_view(lp, &view) != 0) return false;
  int status = 0;
  lu_update_factor(&view.lu, r, q, 0, &status, std::fabs(alpha));
  splx_factor_view_store(lp, &view);
  if (status) lu_clear_held_vectors(splx_factor_of(lp));
  return status == 0 && std::fabs(alpha) >= kPivotTol;
}

// Infeasibility of basis position p in the dual's phase (0 when within).
double dual_infeasibility(const Problem *lp, int32_t p) {
  const SolutionRecord *s = lp->solution;
  const double x = s->basic_x[p], l = s->basic_lower[p], u = s->basic_upper[p];
  if (lp->dual_work->phase == 1) {
    if (u < SPLX_INF && x > 0) return x;
    if (l > -SPLX_INF) return -x;
    return 0.0;
  }
  if (u < SPLX_INF && x > u) return x - u;
  if (l > -SPLX_INF && x < l) return l - x;
  return 0.0;
}

double dual_tolerance(const DualSimplexWork *dw) { return dw->phase == 1 ? dw->phase1_tol : dw->feas_tol; }

// Sorted candidates of a pass; empty below the minimum count.
template <class Key> std::vector<int32_t> sorted_candidates(std::vector<int32_t> cand, Key key, TickCounter *ticks) {
  if (static_cast<int32_t>(cand.size()) < kMinCandidates) return {};
  std::vector<double> keys(cand.size());
  std::vector<int32_t> order(cand.size());
  for (size_t k = 0; k < cand.size(); ++k) {
    keys[k] = key(cand[k]);
    order[k] = static_cast<int32_t>(k);
  }
  sort_perm_by_dbl_asc(static_cast<int64_t>(cand.size()), keys.data(), order.data(), ticks);
  std::vector<int32_t> out(cand.size());
  for (size_t k = 0; k < cand.size(); ++k) out[k] = cand[static_cast<size_t>(order[k])];
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared stop test and the phase marker.

int pivot_batch_should_stop(Environment *env, Problem *lp, int64_t start_iterations) {
  const SolutionRecord *s = lp->solution;
  if (s->itcnt > start_iterations) {
    const int where = s->method == SPLX_METHOD_PRIMAL ? CB_WHERE_PRIMAL : CB_WHERE_DUAL;
    if (splx_call_lp_callback(env, lp, where) != 0) return 1;
  }
  if (s->itcnt >= lp->simplex->iteration_limit) return 1;
  return env && limit_check_termination(env) != 0 ? 1 : 0;
}

void pivot_batch_reset_phase(Problem *lp) {
  if (lp && lp->simplex) lp->simplex->batch_phase = -1;
}

// ---------------------------------------------------------------------------
// Dual.

int dual_batch_pivot_pass(Environment *env, Problem *lp, Stopwatch *, int *again) {
  *again = 0;
  DualSimplexWork *dw = lp->dual_work;
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = d->nrows;
  const double tol = dual_tolerance(dw);
  std::vector<int32_t> rows;
  for (int32_t p = 0; p < m; ++p)
    if (dual_infeasibility(lp, p) > tol) rows.push_back(p);
  const std::vector<int32_t> order = sorted_candidates(
      std::move(rows), [&](int32_t p) { return static_cast<double>(entries(d, s->head[p])) * s->basic_x[p]; }, ticks);
  if (order.empty()) return 0;

  std::vector<unsigned char> marked(static_cast<size_t>(m), 0);
  RatioTestRecord *rec = dw->ratio;
  const int64_t start = s->itcnt;
  const double sense = d->objsense;
  PivotCounter counter;
  size_t visited = 0;
  int result = 0;
  for (; visited < order.size(); ++visited) {
    if (pivot_batch_should_stop(env, lp, start)) break;
    if (dw->phase == 2 && s->objective * sense > st->objective_limit) break;
    const int32_t r = order[visited];
    if (marked[static_cast<size_t>(r)] || dual_infeasibility(lp, r) <= tol ||
        splx_idxlist_find(&s->superbasic_dual, r) >= 0)
      continue;
    char dir;
    double inf, range;
    dual_leaving_direction(lp, r, &dir, &inf);
    const int32_t sigma = dual_superbasic_entering_range(lp, r, dir, &range);
    btran_unit_cached(splx_factor_of(lp), &dw->rho, r, ticks);
    util_svec_clear(&dw->pivot_row, ticks);
    rec->harris_tol = dw->opt_tol_capped[1];
    rec->pivot_tol = kPivotTol;
    rec->flipping_allowed = dw->phase == 2 && dw->long_step != 0 ? 1 : 0;
    const int res = dw->phase == 1
                        ? ratio_dual_phase1(env, rec, lp, dir, &dw->rho, &dw->pivot_row, range, inf, nullptr, ticks)
                        : ratio_dual_phase2(env, rec, lp, dir, &dw->rho, &dw->pivot_row, range, inf, nullptr, ticks);
    if (res != 0 || rec->step * rec->objective_change < -1e-10) continue;
    // A ratio test that succeeds without an entering column defines no
    // step: the row is left for the ordinary iterations.
    const int32_t q = rec->entering;
    if (q < 0) continue;
    DenseWorkVector *alpha = &st->entering_column;
    if (alpha->count < 0) alpha->count = alpha->dim;
    util_svec_clear(alpha, ticks);
    if ((result = dual_entering_column(dw, alpha, lp, q, &dw->rho, &dw->pivot_row, ticks)) != 0) break;
    if (alpha->count < 0) util_svec_rebuild_pattern(alpha, ticks);
    st->leaving_pos = r;
    if (!update_accepted(lp, r, q, alpha->values[r])) continue;
    for (int32_t k = 0; k < alpha->count; ++k) marked[static_cast<size_t>(alpha->pattern[k])] = 1;
    PackedSparseVector *flips = nullptr;
    if (dw->phase == 2) {
      dw->flips.count = ratio_record_flipped_columns(rec, dw->flips.indices, ticks);
      flips = &dw->flips;
    }
    const int64_t itcnt = s->itcnt, p1 = s->phase1_cnt;
    const double change = rec->objective_change;
    result = splx_basis_update(env, lp, r, sigma, q, flips, &change, alpha, &dw->rho, &dw->pivot_row);
    if (result) break;
    counter.count(s, itcnt, p1, dw->phase == 1);
  }
  if (result) return result;
  if (const int term = env ? limit_check_termination(env) : 0; term != 0) return term;
  if (counter.pivots >= kContinuePivots && visited == order.size()) *again = 1;

  // One refactorization for the pass, then values and duals afresh.
  if (counter.pivots > 0) {
    price_signed_reduced_costs(lp, ticks);
    if ((result = splx_refactor_dual(env, lp)) != 0 && result != SPLX_REPAIRED) return result;
    splx_compute_duals(lp, d->lb, d->ub, ticks);
    splx_refresh_duals(lp, s->dj, s->pi, ticks);
    dual_refresh_primal_values(lp, ticks);
    dual_pricing_invalidate(dw);
  }
  return 0;
}

int dual_batch_pivots(Environment *env, Problem *lp, Stopwatch *sw) {
  DualSimplexWork *dw = lp->dual_work;
  if (!dw || !dw->ratio || !lp->factor || !eligible(lp)) return 0;
  const int32_t kind = dw->pricing_kind;
  if (kind != 0 && kind != 1 && kind != 4 && kind != 5) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (dw->refresh_request != 0 && dw->refresh_hold == 0) {
    dw->refresh_request = 0;
    dual_refresh_primal_values(lp, ticks);
  }
  for (;;) {
    lp->simplex->batch_phase = dw->phase;
    // Long steps stay off in phase 1 for the pass.
    const int32_t long_step = dw->long_step;
    if (dw->phase == 1) dw->long_step = 0;
    int again = 0;
    const int r = dual_batch_pivot_pass(env, lp, sw, &again);
    dw->long_step = long_step;
    if (r || !again) return r;
  }
}

// ---------------------------------------------------------------------------
// Primal.

int primal_batch_pivot_pass(Environment *env, Problem *lp, int *again) {
  *again = 0;
  PrimalSimplexWork *pw = lp->primal_work;
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = d->nrows, N = d->ncols_slack;
  const int32_t strategy = kParamPivotStrategy.get(env);
  // Reduced costs from a fresh solve with the basic costs.
  splx_recompute_duals(lp, s->dj, s->pi, ticks);
  const double opt = pw->phase == 1 ? pw->opt_tol_phase1 : pw->opt_tol;
  auto attractive = [&](int32_t j, double *dj) {
    const int32_t status = s->status_all[j];
    if (status == SPLX_BASIC || (st->col_ints && st->col_ints[j] != SPLX_MARK_ELIGIBLE &&
                                 st->col_ints[j] != SPLX_MARK_PARTIAL))
      return false;
    double v;
    primal_entering_direction(lp, j, nullptr, &v);
    *dj = v;
    return status == SPLX_FREE_OR_SUPERBASIC ? std::fabs(s->dj[j]) > opt : v < -opt;
  };
  std::vector<int32_t> cols;
  double v;
  for (int32_t j = 0; j < N; ++j)
    if (attractive(j, &v)) cols.push_back(j);
  const std::vector<int32_t> order = sorted_candidates(
      std::move(cols),
      [&](int32_t j) {
        double dj;
        primal_entering_direction(lp, j, nullptr, &dj);
        return dj / (static_cast<double>(entries(d, j)) + 1e-4);
      },
      ticks);
  if (order.empty()) return 0;

  std::vector<unsigned char> marked(static_cast<size_t>(m), 0), left(static_cast<size_t>(m), 0);
  std::vector<int32_t> rho_idx(static_cast<size_t>(m) + 1);
  std::vector<double> rho_val(static_cast<size_t>(m) + 1);
  PackedSparseVector rho{0, rho_idx.data(), rho_val.data()};
  RatioTestRecord *rec = pw->ratio;
  DenseWorkVector *col = &st->entering_column;
  const int64_t start = s->itcnt;
  PivotCounter counter;
  size_t visited = 0;
  int result = 0;
  for (; visited < order.size(); ++visited) {
    if (pivot_batch_should_stop(env, lp, start)) break;
    const int32_t j = order[visited];
    double dj;
    if (!attractive(j, &dj)) continue;
    PackedSparseVector a;
    lp_get_col_with_slacks(lp, j, &a);
    if (strategy > 1) {
      bool touches = false;
      for (int32_t k = 0; k < a.count && !touches; ++k) touches = marked[static_cast<size_t>(a.indices[k])] != 0;
      if (touches) continue;
    }
    LuFactorBase *f = splx_factor_of(lp);
    if (col->count < 0) col->count = col->dim;
    util_svec_clear(col, ticks);
    ftran_spike(f, col, &a, ticks);
    if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
    bool stale = false;
    for (int32_t k = 0; k < col->count && !stale; ++k) stale = left[static_cast<size_t>(col->pattern[k])] != 0;
    if (stale) {
      lu_clear_held_vectors(f);
      continue;
    }
    char dir;
    double range;
    primal_entering_direction(lp, j, &dir, &dj);
    primal_entering_range(lp, j, dir, &range);
    ratio_record_reset_primal(env, rec, lp);
    rec->harris_tol = pw->feas_tol_in_force;
    rec->pivot_tol = kPivotTol;
    const int res = pw->phase == 1 ? ratio_primal_phase1(env, rec, lp, dir, col, ticks, dj, range)
                                   : ratio_primal_phase2(env, rec, lp, dir, col, j, dj, range, ticks);
    const int32_t r = rec->entering;
    if (res != 0 || (strategy == 3 && std::fabs(rec->step) < kDegenerateStep) ||
        (r >= 0 && !update_accepted(lp, r, j, col->values[r]))) {
      lu_clear_held_vectors(f);
      continue;
    }
    if (r >= 0) {
      btran_unit(f, &rho, r, ticks);
      for (int32_t k = 0; k < rho.count; ++k) marked[static_cast<size_t>(rho.indices[k])] = 1;
      left[static_cast<size_t>(r)] = 1;
    }
    st->entering_col = j;
    st->leaving_pos = r;
    const int64_t itcnt = s->itcnt, p1 = s->phase1_cnt;
    const double change = rec->objective_change;
    result = splx_basis_update(env, lp, r, rec->leaving_status, j, nullptr, &change, col, nullptr, nullptr);
    if (result) break;
    counter.count(s, itcnt, p1, pw->phase == 1);
  }
  if (result) return result;
  if (const int term = limit_check_termination(env); term != 0) return term;
  if (counter.pivots >= kContinuePivots && visited == order.size()) *again = 1;

  // One refactorization for the pass; the phase, costs and duals afresh.
  if (counter.pivots > 0) {
    if ((result = primal_refactor(env, lp)) != 0) return result;
    if (pw->phase == 1) primal_set_phase(lp, 0, ticks, pw->feas_tol);
    splx_recompute_duals(lp, s->dj, s->pi, ticks);
    pw->refresh_marker = SPLX_REFRESH;
  }
  return 0;
}

int primal_batch_pivots(Environment *env, Problem *lp) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (!pw || !pw->ratio || !lp->factor || !eligible(lp)) return 0;
  const int32_t kind = pw->pricing_kind;
  if (kind != -1 && kind != 0 && kind != 1 && kind != 3 && kind != 4) return 0;
  for (;;) {
    int again = 0;
    const int r = primal_batch_pivot_pass(env, lp, &again);
    if (r || !again) return r;
  }
}
