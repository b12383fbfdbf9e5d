// Violations of the indicator table at a point, and coefficient ranges.
#include "mip/ext/ind_measures.h"

#include <cmath>
#include <vector>

#include "mip/run/integer_infeasibility.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
constexpr double kFixedGap = 1e-10;

bool column_fixed(const LpData *d, int32_t j) { return d->ub[j] - d->lb[j] < kFixedGap; }

// The entry's violation at x (0 when its linear condition holds).
double violation(const IndicatorData *t, int32_t k, const double *x, double tol) {
  const double d = x[t->target_col[k]] - t->rhs[k];
  switch (t->sense[k]) {
    case 'L': return d > tol ? d : 0.0;
    case 'G': return d < -tol ? -d : 0.0;
    default: return d > tol ? d : d < -tol ? -d : 0.0;
  }
}

bool entry_on(const IndicatorData *t, int32_t k, bool binary_one) {
  return (t->state[k] > 0 && binary_one) || (t->state[k] == IND_STATE_ACTIVE_ON_ZERO && !binary_one);
}

// With the binary fixed: the target's bounds already force the condition.
bool bounds_imply(const Problem *lp, const IndicatorData *t, int32_t k) {
  const LpData *d = lp->data;
  const int32_t j = t->target_col[k];
  const double c = lp_is_scaled(lp) && d->colscale ? d->colscale[j] : 1.0;
  const double lo = d->lb[j] / c, hi = d->ub[j] / c;
  const double r = t->rhs[k];
  switch (t->sense[k]) {
    case 'G': return r <= lo + kFixedGap;
    case 'L': return r >= hi - kFixedGap;
    default: return r <= lo + kFixedGap && r >= hi - kFixedGap;
  }
}

bool usable(const Problem *lp, const IndicatorData *t, const double *x) {
  return lp_is_valid(lp) && t && t->count > 0 && x;
}
}  // namespace

int ind_infeasibility(Environment *env, const Problem *lp, const IndicatorData *t, const double *x,
                      int32_t frac_count, int32_t *list, double *values, int32_t capacity, int32_t *work,
                      int32_t *count, double *sum) {
  if (count) *count = 0;
  if (sum) *sum = 0.0;
  if (!usable(lp, t, x)) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  std::vector<int32_t> own;
  if (!work) {
    own.assign(static_cast<size_t>(n), 0);
    work = own.data();
  }
  const double tol = kParamEprhs.get(env);
  std::vector<int32_t> marked;
  auto mark = [&](int32_t j) {
    if (j >= 0 && j < n && !work[j]) work[j] = 1, marked.push_back(j);
  };
  for (int32_t e = 0; list && e < frac_count; ++e) mark(mip_candidate_column(lp, list[e]));
  const int32_t existing = static_cast<int32_t>(marked.size());
  const bool appending = list && values;
  bool overflow = false;
  int32_t added = 0;
  double total = 0.0;
  for (int32_t k = 0; k < t->count; ++k) {
    if (t->retired && t->retired[k]) continue;
    const int32_t z = t->binary_col[k];
    if (z >= n || (z >= 0 && work[z])) continue;
    if (z < 0) {
      // No binary to branch on, but a point breaking the entry is not
      // feasible: it is counted where nothing is listed (the entry acts as
      // a bound of its target in the search, so a listing caller never
      // meets it violated beyond its bounds).
      const double v = entry_on(t, k, false) ? violation(t, k, x, tol) : 0.0;
      if (v != 0.0 && !appending) ++added, total += v;
      continue;
    }
    const bool fixed = column_fixed(d, z);
    // A fixed binary is looked at only while nothing is listed.
    if (fixed && existing + added > 0) continue;
    const bool one = fixed ? d->lb[z] > 0.0 : x[z] > 0.5;
    if (!entry_on(t, k, one)) continue;
    const double v = violation(t, k, x, tol);
    if (v == 0.0) continue;
    if (fixed && bounds_imply(lp, t, k)) continue;
    if (appending) {
      // The list has room for every integer column; a full one lists no
      // more but the point stays infeasible through the count below.
      if (frac_count + added >= capacity) {
        overflow = true;
        continue;
      }
      list[frac_count + added] = z;
      values[frac_count + added] = t->bigm ? v / t->bigm[k] : v;
    }
    mark(z);
    ++added;
    total += v;
  }
  if (overflow && added == 0) added = 1;
  for (int32_t j : marked) work[j] = 0;
  tick_add(lp_ticks(env), static_cast<uint64_t>(t->count) + marked.size() + 1);
  if (count) *count = added;
  if (sum) *sum = total;
  return 0;
}

int ind_solution_infeasibility(Environment *env, const Problem *lp, const IndicatorData *t, const double *x,
                               int32_t *count) {
  if (count) *count = 0;
  if (!usable(lp, t, x)) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  const double tol = kParamEprhs.get(env);
  int32_t violated = 0;
  for (int32_t k = 0; k < t->count; ++k) {
    if (t->retired && t->retired[k]) continue;
    const int32_t z = t->binary_col[k];
    if (z >= n) continue;
    const bool fixed = z >= 0 && column_fixed(d, z);
    // A fixed binary is looked at only while nothing has been counted.
    if (fixed && violated > 0) continue;
    const bool one = z < 0 ? false : fixed ? d->lb[z] > 0.0 : x[z] > 0.5;
    if (!entry_on(t, k, one)) continue;
    if (violation(t, k, x, tol) == 0.0) continue;
    if (fixed && bounds_imply(lp, t, k)) continue;
    ++violated;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(t->count) + 1);
  if (count) *count = violated;
  return 0;
}
