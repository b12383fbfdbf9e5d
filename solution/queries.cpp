// The solution queries built on the extractor: whole solutions, single
// arrays, row activities and infeasibilities, the solution's method and kind,
// and the dual slacks of quadratic constraints. A MIP answers primal values
// from its incumbent and refuses dual quantities.
#include <cmath>
#include <cstring>

#include "model/attached.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "runtime/checks.h"
#include "solution/pending.h"
#include "solution/soln.h"
#include "solution/solnutil.h"
#include "presolve/driver/higher_layer_services.h"

namespace {

// Primal values (x or slack) of a MIP's incumbent or of a continuous
// solution: 1217 without either, 3023 for an incumbent without values.
int primal_source_status(const Problem *lp) {
  // The incumbent is tested before its values, so a MIP without an incumbent answers 1217 and
  // never 3023.
  if (lp_is_mip(lp)) {
    if (!mipdata_has_incumbent(lp)) return ZRVERR_NO_SOLUTION;
    return mipdata_incumbent_has_values(lp) ? 0 : ZRVERR_NO_INCUMBENT_VALUES;
  }
  return lp_has_solution(lp) ? 0 : ZRVERR_NO_SOLUTION;
}

// Dual values: 1017 for a MIP, 1217 without a solution, 1232 without duals.
int dual_source_status(const Problem *lp) {
  // The kind of problem is tested first, so a MIP is refused even when it has an incumbent.
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  return lp_has_dual_values(lp) ? 0 : ZRVERR_NO_DUALS;
}

// Slacks of rows begin..end from the solution or the incumbent.
int slacks_of(Environment *env, Problem *lp, double *slack, int32_t b, int32_t e) {
  // Callers apply pending changes before coming here. The column range 0..-1 is empty, so the
  // extractor is asked for rows only.
  if (int st = primal_source_status(lp)) return st;
  return soln_extract(env, lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr, b, e, 0, -1);
}

// A ranged row's range value, 0 when the model keeps none.
double range_value(const LpData *d, int32_t i) { return d->rngval ? d->rngval[i] : 0.0; }

// Signed infeasibility of row slack v (the slack convention of the queries).
double row_infeasibility(char sense, double q, double v) {
  // The sign tells the side: positive when the activity lies above what the row allows, negative
  // when below. E, L and G slacks are rhs - activity: an L row with rhs 10 and activity 12 has v =
  // -2 and gives 2, a G row with rhs 10 and activity 7 has v = 3 and gives -3.
  switch (sense) {
    case 'E': return -v;
    case 'L': return v > 0 ? 0.0 : -v;
    case 'G': return v < 0 ? 0.0 : -v;
    default:
      // A ranged row's slack is activity - rhs, so it must lie in 0..q, or in q..0 for a negative
      // q. With q = 5, v = 7 gives 2 and v = -1 gives -1; with q = -5, v = -8 gives -3. With q = 0
      // every non-zero v is returned whole, as for an equality.
      if (q > 0) return v > q ? v - q : (v < 0 ? v : 0.0);
      return v < q ? v - q : (v > 0 ? v : 0.0);
  }
}

// Signed infeasibility of column value x with bounds l and u. A
// semi-continuous or semi-integer column may also sit at 0; any other value
// below 0 is as much a violation as for every other column.
double col_infeasibility(char type, double l, double u, double x) {
  if (x >= l && x <= u) return 0.0;
  if (type == 'S' || type == 'N') {
    if (x == 0.0) return 0.0;
    // Toward 0 when 0 is nearer on the same side (a bound may be negative).
    const double r = x < l ? x - l : x - u;
    // The distance to 0 counts only if it points the same way as the distance to the bound. With l
    // = 2, x = -1 gives -1 instead of -3, while x = 0.5 gives -1.5 because 0 lies on its other
    // side. With u = -5, x = 3 gives 3 instead of 8.
    return std::fabs(x) < std::fabs(r) && (x < 0) == (r < 0) ? x : r;
  }
  return x < l ? x - l : x - u;
}

}  // namespace

int soln_checked_range(Environment *env, Problem *lp, Problem **use, const void *array, const char *name,
                       int64_t begin, int64_t end, bool rows) {
  // *use is written only after this check passes, so a caller may read it only when the status is
  // 0.
  if (int st = env_check(env, lp)) return st;
  *use = lp;
  if (!lp_resolve_fixed_for_query(lp, use)) return ZRVERR_NO_PROBLEM;
  if (!array) return ZRVERR_NULL_POINTER;
  // Pending changes can add or remove rows and columns, so they are applied before the range is
  // compared with the sizes.
  if (int st = lp_flush_pending(env, *use)) return st;
  const LpData *d = (*use)->data;
  if (!util_check_begin_end(env, name, begin, end, 0, rows ? d->nrows : d->ncols)) return ZRVERR_INDEX_RANGE;
  return 0;
}

// Builds the row activities column by column, since the matrix is stored that way, then turns them
// into slacks. x needs a value for every column and slack has room for every row, both in the
// caller's units. Nothing is flushed here, so pending changes must already be applied.
void soln_row_slacks_from_x(const Problem *lp, const double *x, double *slack, TickCounter *ticks) {
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t i = 0; i < d->nrows; ++i) slack[i] = 0.0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (x[j] == 0.0) continue;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int32_t i = d->matind[k];
      // Multiplying by both factors undoes the scaling: a stored 3 with row factor 2 and column
      // factor 0.5 counts as 3, with column factor 4 as 24.
      const double a = scaled ? d->matval[k] * d->rowscale[i] * d->colscale[j] : d->matval[k];
      slack[i] += a * x[j];
    }
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    const double b = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
    // With rhs 10 and activity 12, an L row gets -2 and an R row gets 2. soln_get_ax and
    // row_infeasibility depend on this difference in sign.
    slack[i] = d->sense[i] == 'R' ? slack[i] - b : b - slack[i];
  }
  tick_add(ticks, uint64_t(d->ncols) + 2 * uint64_t(d->nrows) + 1);
}

int soln_solution(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                  double *dj) {
  // Flushing comes first because it can change the sizes used for the ranges below, and possibly
  // whether a solution still exists.
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  if (lp_is_mip(lp)) {
    if (pi || dj) return ZRVERR_NOT_FOR_MIP;
    if (!mipdata_has_incumbent(lp)) return ZRVERR_NO_SOLUTION;
    // Values are demanded only when x or slack is wanted, so status and objective can still be
    // read from an incumbent without them.
    if ((x || slack) && !mipdata_incumbent_has_values(lp)) return ZRVERR_NO_INCUMBENT_VALUES;
  } else {
    if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
    if ((pi || dj) && !lp_has_dual_values(lp)) return ZRVERR_NO_DUALS;
  }
  // A model without rows or columns yields the range 0..-1, which is empty.
  return soln_extract(env, lp, stat, obj, x, pi, slack, dj, 0, d->nrows - 1, 0, d->ncols - 1);
}

int soln_get_objval(Environment *env, Problem *lp, double *obj) {
  if (lp_is_mip(lp)) {
    if (!mipdata_has_incumbent(lp)) return ZRVERR_NO_SOLUTION;
    // Null arrays and two empty ranges leave the objective as the one thing asked for.
    return mipdata_get_incumbent_solution(env, lp, obj, nullptr, nullptr, 0, -1, 0, -1);
  }
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  if (obj) *obj = lp->solution->objective;
  return 0;
}

namespace {

// array_query indexes its name table with these values, so the order here and the order of the
// names must change together.
enum class Values { X, Pi, Dj };

// The queries of one array that check everything themselves.
int array_query(Environment *env, Problem *lp, double *out, int32_t begin, int32_t end, Values which) {
  static const char *const names[] = {"ZRVgetx", "ZRVgetpi", "ZRVgetdj"};
  const bool rows = which == Values::Pi;
  Problem *use;
  if (int st = soln_checked_range(env, lp, &use, out, names[int(which)], begin, end, rows)) return st;
  if (int st = which == Values::X ? primal_source_status(use) : dual_source_status(use)) return st;
  // Just one output is non-null, and the range of the other dimension is made empty. For 2..5, Pi
  // asks for rows 2..5 and columns 0..-1, X and Dj for rows 0..-1 and columns 2..5.
  return soln_extract(env, use, nullptr, nullptr, which == Values::X ? out : nullptr, rows ? out : nullptr, nullptr,
                      which == Values::Dj ? out : nullptr, rows ? begin : 0, rows ? end : -1, rows ? 0 : begin,
                      rows ? -1 : end);
}

}  // namespace

int soln_get_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end) {
  return array_query(env, lp, x, begin, end, Values::X);
}
// x is the whole column vector and is updated in place. The status starts at 0, so the call
// succeeds with x unchanged when no record handles the request.
int soln_recover_columns(Environment *env, Problem *lp, double *x) {
  RecordRecoverColumns ask{.env = env, .x = x, .status = 0};
  lp_records_ask(lp, &kAskRecoverColumns, &ask);
  return ask.status;
}

// Sends the same question without a request attached; just whether the answer is non-zero matters.
bool soln_has_recovery_rules(const Problem *lp) { return lp_records_ask(lp, &kAskRecoverColumns, nullptr) != 0; }

// Replaces x[0..end-begin] by recovered values. read_all must fill one value per column and
// receives context as given. A null x, an empty range or a problem without rules is a success that
// leaves x alone.
int soln_recover_range(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end,
                       int (*read_all)(Environment *env, Problem *lp, void *context, double *all), void *context) {
  if (!x || begin > end || !soln_has_recovery_rules(lp)) return 0;
  // A rule reads columns anywhere in the problem: the whole x is gathered.
  const int32_t n = lp->data->ncols;
  SolnScratch<double> all(n);
  if (!all.p) return ZRVERR_NO_MEMORY;
  if (int st = read_all(env, lp, context, all.p)) return st;
  if (int st = soln_recover_columns(env, lp, all.p)) return st;
  // Both ends are inclusive, so 3..5 copies three values. Since this comes last, any failure above
  // leaves x as the caller passed it.
  std::memcpy(x, all.p + begin, sizeof(double) * size_t(end - begin + 1));
  return 0;
}

int soln_user_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end) {
  // This first read does the checking and already gives the answer for a problem without recovery
  // rules; the whole vector is read only if rules exist.
  if (int st = soln_get_x(env, lp, x, begin, end)) return st;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // soln_recover_range expects.
  auto read_all = [](Environment *e, Problem *p, void *, double *all) {
    return soln_get_x(e, p, all, 0, p->data->ncols - 1);
  };
  return soln_recover_range(env, lp, x, begin, end, read_all, nullptr);
}

int soln_user_solution(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                       double *dj) {
  int st = soln_solution(env, lp, stat, obj, x, pi, slack, dj);
  // x already covers every column here, so the rules can work on it directly without a scratch
  // copy.
  if (st || !x || !soln_has_recovery_rules(lp)) return st;
  return soln_recover_columns(env, lp, x);
}

int soln_get_pi(Environment *env, Problem *lp, double *pi, int32_t begin, int32_t end) {
  return array_query(env, lp, pi, begin, end, Values::Pi);
}
int soln_get_dj(Environment *env, Problem *lp, double *dj, int32_t begin, int32_t end) {
  return array_query(env, lp, dj, begin, end, Values::Dj);
}

// Unlike the x, pi and dj queries, this one checks neither the range nor the array itself; both
// must be valid on entry.
int soln_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end) {
  if (int st = lp_flush_pending(env, lp)) return st;
  return slacks_of(env, lp, slack, begin, end);
}

// Gets the activity by inverting the slack formula instead of multiplying by the matrix, with ax
// first holding the slacks. With rhs 10 and slack 3, an L row gives 7 and an R row 13.
int soln_get_ax(Environment *env, Problem *lp, double *ax, int32_t begin, int32_t end) {
  if (int st = lp_flush_pending(env, lp)) return st;
  if (int st = slacks_of(env, lp, ax, begin, end)) return st;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t i = begin; i <= end; ++i) {
    const double b = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
    ax[i - begin] = d->sense[i] == 'R' ? b + ax[i - begin] : b - ax[i - begin];
  }
  tick_add(lp_ticks(env), 2 * uint64_t(soln_span(begin, end)) + 1);
  return 0;
}

// With x given, no solution is needed and the slacks come from that point; without it they come
// from the solution or incumbent. infeas holds the slacks first and is then converted in place.
int soln_get_rowinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                       int32_t end) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  if (soln_span(begin, end) == 0) return 0;
  if (x) {
    // The column-wise pass produces all rows at once, so a full-length scratch is needed even for
    // a short range.
    SolnScratch<double> all(d->nrows);
    if (!all.p) return ZRVERR_NO_MEMORY;
    soln_row_slacks_from_x(lp, x, all.p, lp_ticks(env));
    std::memcpy(infeas, all.p + begin, sizeof(double) * size_t(soln_span(begin, end)));
  } else if (int st = slacks_of(env, lp, infeas, begin, end)) {
    return st;
  }
  for (int32_t i = begin; i <= end; ++i)
    infeas[i - begin] = row_infeasibility(d->sense[i], range_value(d, i), infeas[i - begin]);
  return 0;
}

int soln_get_colinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                       int32_t end) {
  // Computed in 64 bits so that extreme begin and end values cannot overflow.
  const int64_t k = int64_t(end) - begin + 1;
  if (k == 0) return 0;
  if (k < 0) return ZRVERR_NO_MEMORY;
  if (int st = lp_flush_pending(env, lp)) return st;
  SolnScratch<double> own(x ? 0 : k);
  // Either way values[0] belongs to column begin: a given x is indexed from column 0, the scratch
  // from begin.
  const double *values = x ? x + begin : own.p;
  if (!values) return ZRVERR_NO_MEMORY;
  if (!x) {
    if (int st = primal_source_status(lp)) return st;
    if (int st = soln_extract(env, lp, nullptr, nullptr, own.p, nullptr, nullptr, nullptr, 0, -1, begin, end))
      return st;
  }
  const LpData *d = lp->data;
  const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
  for (int32_t j = begin; j <= end; ++j) {
    double l = d->lb[j], u = d->ub[j];
    if (cs) {
      // Bounds are divided by the column factor, where matrix values are multiplied: a stored
      // bound of 6 with factor 2 is 3. Infinite bounds are left alone so that they keep their
      // infinite value.
      if (l > -LP_INFBOUND) l /= cs[j];
      if (u < LP_INFBOUND) u /= cs[j];
    }
    infeas[j - begin] = col_infeasibility(d->ctype ? d->ctype[j] : 'C', l, u, values[j - begin]);
  }
  tick_add(lp_ticks(env), 3 * uint64_t(k) + 1);
  return 0;
}

int soln_info(Environment *env, Problem *lp, int *method, int *type, int *pfeas, int *dfeas) {
  // A failed flush does not stop the query: the outputs are still filled from what the problem
  // holds, and the status is returned at the end.
  const int st = lp_flush_pending(env, lp);
  int m = -1, t = SOLN_TYPE_NONE, pf = 0, df = 0;
  if (lp_is_mip(lp)) {
    if (mipdata_has_incumbent(lp)) t = SOLN_TYPE_PRIMAL;
    if (mipdata_incumbent_valid(lp)) {
      pf = 1;
      df = mipdata_optimality_proven(lp);
    }
    int dummy;
    // The results were just tested, so soln_get_method cannot fail here and its status is dropped.
    if (mipdata_has_mip_results(lp)) m = soln_get_method(env, lp, &dummy);
  } else if (lp_has_solution(lp)) {
    const SolutionRecord *s = lp->solution;
    m = s->method;
    pf = s->primal_feasible;
    df = s->dual_feasible;
    // Basic needs both the basis header and the statuses; a solution with duals that lacks either
    // is reported as nonbasic.
    if (!lp_has_dual_values(lp)) t = SOLN_TYPE_PRIMAL;
    else t = s->head && s->status_all ? SOLN_TYPE_BASIC : SOLN_TYPE_NONBASIC;
  }
  if (method) *method = m;
  if (type) *type = t;
  if (pfeas) *pfeas = pf;
  if (dfeas) *dfeas = df;
  return st;
}

int soln_get_method(Environment *env, Problem *lp, int *status) {
  *status = 0;
  // A MIP without results falls through both tests and ends in 1217, because the second one
  // excludes MIPs.
  if (lp_is_mip(lp) && mipdata_has_mip_results(lp))
    return lp->solstat >= 120 && lp->solstat <= 127 ? SOLN_METHOD_FEASOPT_MIP : SOLN_METHOD_MIP;
  if (!lp_is_mip(lp) && lp_has_solution_record(lp)) return lp->solution->method;
  *status = ZRVERR_NO_SOLUTION;
  // This 0 accompanies the failure, so callers have to look at *status before using the result.
  return 0;
}

int soln_get_qconstrdslack(Environment *env, Problem *lp, int32_t q, int *count, int32_t *indices, double *values,
                           int32_t space, int *surplus) {
  const int flushed = lp_flush_pending(env, lp);
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  const SolutionRecord *s = lp->solution;
  if (!s->qc_items || !s->pi || !s->dj) return ZRVERR_NO_DUALS;
  if (q < 0 || q >= s->qc_item_count) return ZRVERR_INDEX_RANGE;
  if (space > 0 && (!indices || !values)) return ZRVERR_NULL_POINTER;
  const ConeVector &c = s->qc_items[q];
  // A short space still receives the leading entries: space 2 for 5 entries writes 2, sets the
  // surplus to -3 and returns 1207. Space 0 writes none and may come with null arrays.
  const int32_t k = space >= c.count ? c.count : (space > 0 ? space : 0);
  // Stored values are multiplied by the objective sense, so with sense -1 a stored 2.5 is returned
  // as -2.5; for an infeasible simplex solution they keep their sign.
  const double sigma = lp_simplex_solution_infeasible(lp) ? 1.0 : lp->data->objsense;
  for (int32_t t = 0; t < k; ++t) {
    indices[t] = c.index[t];
    values[t] = sigma * c.value[t];
  }
  if (count) *count = k;
  if (space < c.count) {
    if (surplus) *surplus = space - c.count;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  if (surplus) *surplus = 0;
  return flushed;
}

// Presolve reads the reference solve and the reduced solution through these
// (presolve/driver/higher_layer_services.h).
namespace {
// The constructor of the one static object fills the hooks during static initialization. Static
// initializers in other source files cannot rely on them being set yet.
struct InstallPresolveHooks {
  InstallPresolveHooks() {
    presolve_soln_x_hook = soln_get_x;
    presolve_soln_slack_hook = soln_get_slack;
    presolve_soln_all_hook = soln_solution;
  }
} install_presolve_hooks;
}  // namespace
