// The read side of the quadratic constraints: activities and slacks at a
// point, infeasibilities, the coefficient ranges of the quality report.
#include <cmath>
#include <cstring>

#include "mip/data/result_queries.h"
#include "model/edit.h"
#include "model/problem.h"
#include "qp/qcstore.h"
#include "runtime/errors.h"
#include "solution/soln.h"

namespace {

// Evaluates quadratic constraints at a point and scans their coefficients for extreme magnitudes.
// The queries on the current solution flush pending edits, load x into a work vector and pass each
// constraint to qc_slack_at, which rests on qc_activity_at. Slack is rhs minus activity, and
// infeasibilities and reported activities are derived from it. The range functions need no point;
// they start from this value and report it, with index -1, when there is no nonzero coefficient.
constexpr double kNoSmallest = 1e75;

// Owns the vector, so every early return in the queries releases it.
struct Work {
  double *x = nullptr;
  ~Work() { mem_free(&x); }
};

// The current primal values in a work vector over the columns.
int current_x(Environment *env, Problem *lp, Work *w) {
  const int32_t n = lp->data->ncols;
  w->x = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!w->x) return ZRVERR_NO_MEMORY;
  // The column range is inclusive, so a problem without columns skips the call rather than asking
  // for 0 to -1.
  return n > 0 ? soln_get_x(env, lp, w->x, 0, n - 1) : 0;
}

// Both ends are inclusive and index d->constraints unchecked; the result for begin lands in
// slack[0].
void slacks_at(const QuadConstrData *d, const double *x, double *slack, int32_t begin, int32_t end,
               TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  for (int32_t k = begin; k <= end; ++k) qc_slack_at(d->constraints[k], x, &slack[k - begin], ticks);
}

}  // namespace

double qc_activity_at(const QuadConstr *c, const double *x, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  double sum = 0.0;
  for (int32_t k = 0; k < c->lin_count; ++k) sum += c->lin_val[k] * x[c->lin_ind[k]];
  // Each stored triple counts once, with no factor for symmetry. With 2 x0 + 3 x0 x1 at (1, 2) the
  // sum is 2 + 6 = 8.
  for (int64_t k = 0; k < c->quad_count; ++k) sum += c->quad_val[k] * x[c->quad_row[k]] * x[c->quad_col[k]];
  tick_add(ticks, static_cast<uint64_t>(c->lin_count) + static_cast<uint64_t>(c->quad_count) + 1);
  return sum;
}

// With rhs 10 and activity 8 the slack is 2. A negative slack violates an 'L' constraint, a
// positive one a 'G' constraint.
void qc_slack_at(const QuadConstr *c, const double *x, double *slack, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  *slack = c->rhs - qc_activity_at(c, x, ticks);
}

int qc_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending edits go in first, since they may change the column count and the constraints read
  // below.
  if (int st = lp_flush_pending(env, lp)) return st;
  Work w;
  if (int st = current_x(env, lp, &w)) return st;
  const QuadConstrData *d = qc_data_of(lp);
  if (d && end >= begin) slacks_at(d, w.x, slack, begin, end, lp_ticks(env));
  return 0;
}

// Takes the caller's point and covers all constraints as stored, without flushing. The pointers
// are checked only once there is something to compute, so null is accepted when no quadratic
// constraint exists.
int qc_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack) {
  const QuadConstrData *d = qc_data_of(lp);
  if (!d || d->count == 0) return 0;
  if (!x || !slack) return ZRVERR_NULL_POINTER;
  slacks_at(d, x, slack, 0, d->count - 1, lp_ticks(env));
  return 0;
}

// Uses x when given, otherwise the current solution. The result is signed: zero when satisfied,
// positive for a violated 'L', negative for a violated 'G'.
int qc_get_infeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  Work w;
  const int32_t n = lp->data->ncols;
  if (x) {
    // Work frees its vector, so the caller's x is copied rather than stored there.
    w.x = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
    if (!w.x) return ZRVERR_NO_MEMORY;
    if (n > 0) memcpy(w.x, x, sizeof(double) * static_cast<size_t>(n));
  } else if (int st = current_x(env, lp, &w)) {
    return st;
  }
  const QuadConstrData *d = qc_data_of(lp);
  if (!d || end < begin) return 0;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t k = begin; k <= end; ++k) {
    const QuadConstr *c = d->constraints[k];
    double s = 0.0;
    qc_slack_at(c, w.x, &s, ticks);
    double v = s;
    // For 'L', slack -2 gives 2 and slack 5 gives 0; for 'G', slack 3 gives -3. Any other sense
    // reports the raw slack.
    if (c->sense == 'L') v = s > 0.0 ? 0.0 : -s;
    else if (c->sense == 'G') v = s < 0.0 ? 0.0 : -s;
    infeas[k - begin] = v;
  }
  return 0;
}

int qc_get_activity(Environment *env, Problem *lp, double *activity, int32_t begin, int32_t end) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Either a solution or a MIP incumbent will do; without both the query ends before pending edits
  // are flushed.
  if (!lp_has_solution(lp) && !mipdata_find_incumbent(lp)) return ZRVERR_NO_SOLUTION;
  if (int st = lp_flush_pending(env, lp)) return st;
  Work w;
  if (int st = current_x(env, lp, &w)) return st;
  const QuadConstrData *d = qc_data_of(lp);
  if (!d || end < begin) return 0;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t k = begin; k <= end; ++k) {
    const QuadConstr *c = d->constraints[k];
    double s = 0.0;
    qc_slack_at(c, w.x, &s, ticks);
    // Turns the slack back into the activity: rhs 10 and slack 2 give 8.
    activity[k - begin] = c->rhs - s;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Coefficient ranges: the first strictly smaller or larger value wins.
void qc_quad_coef_range(const Problem *lp, double *min_abs, int32_t *min_k, int32_t *min_row, int32_t *min_col,
                        double *max_abs, int32_t *max_k, int32_t *max_row, int32_t *max_col, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  // With no nonzero coefficient these starting values are the answer: 1e75 for the smallest, 0 for
  // the largest, and -1 for the positions.
  double lo = kNoSmallest, hi = 0.0;
  int32_t lk = -1, lr = -1, lc = -1, hk = -1, hr = -1, hc = -1;
  const QuadConstrData *d = qc_data_of(lp);
  for (int32_t k = 0; d && k < d->count; ++k) {
    const QuadConstr *c = d->constraints[k];
    for (int64_t t = 0; t < c->quad_count; ++t) {
      const double a = std::fabs(c->quad_val[t]);
      // A stored zero would otherwise become the smallest magnitude and hide the real range.
      if (a == 0.0) continue;
      if (a < lo) lo = a, lk = k, lr = c->quad_row[t], lc = c->quad_col[t];
      // Not an else branch, because the first nonzero value has to set both ends. Values -3, 0.5,
      // 3 end with lo = 0.5 and hi = 3, placed at the -3.
      if (a > hi) hi = a, hk = k, hr = c->quad_row[t], hc = c->quad_col[t];
    }
    tick_add(ticks, static_cast<uint64_t>(c->quad_count) + 1);
  }
  // Each output is optional, so a caller may pass null for what it does not need.
  if (min_abs) *min_abs = lo;
  if (min_k) *min_k = lk;
  if (min_row) *min_row = lr;
  if (min_col) *min_col = lc;
  if (max_abs) *max_abs = hi;
  if (max_k) *max_k = hk;
  if (max_row) *max_row = hr;
  if (max_col) *max_col = hc;
}

// The same scan over the linear parts, where one column index locates a coefficient.
void qc_lin_coef_range(const Problem *lp, double *min_abs, int32_t *min_k, int32_t *min_col, double *max_abs,
                       int32_t *max_k, int32_t *max_col, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  double lo = kNoSmallest, hi = 0.0;
  int32_t lk = -1, lc = -1, hk = -1, hc = -1;
  const QuadConstrData *d = qc_data_of(lp);
  for (int32_t k = 0; d && k < d->count; ++k) {
    const QuadConstr *c = d->constraints[k];
    for (int32_t t = 0; t < c->lin_count; ++t) {
      const double a = std::fabs(c->lin_val[t]);
      if (a == 0.0) continue;
      if (a < lo) lo = a, lk = k, lc = c->lin_ind[t];
      if (a > hi) hi = a, hk = k, hc = c->lin_ind[t];
    }
    tick_add(ticks, static_cast<uint64_t>(c->lin_count) + 1);
  }
  if (min_abs) *min_abs = lo;
  if (min_k) *min_k = lk;
  if (min_col) *min_col = lc;
  if (max_abs) *max_abs = hi;
  if (max_k) *max_k = hk;
  if (max_col) *max_col = hc;
}

void qc_rhs_range(const Problem *lp, double *min_abs, int32_t *min_k, double *max_abs, int32_t *max_k,
                  TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  double lo = kNoSmallest, hi = 0.0;
  int32_t lk = -1, hk = -1;
  const QuadConstrData *d = qc_data_of(lp);
  for (int32_t k = 0; d && k < d->count; ++k) {
    const double a = std::fabs(d->constraints[k]->rhs);
    // Zero right-hand sides are left out, so constraints that all have rhs 0 report the same as no
    // constraints.
    if (a == 0.0) continue;
    if (a < lo) lo = a, lk = k;
    if (a > hi) hi = a, hk = k;
  }
  if (d) tick_add(ticks, static_cast<uint64_t>(d->count));
  if (min_abs) *min_abs = lo;
  if (min_k) *min_k = lk;
  if (max_abs) *max_abs = hi;
  if (max_k) *max_k = hk;
}
