// Tableau penalty estimates (see mip/branch/penalty.h).
#include "mip/branch/penalty.h"

#include "runtime/limits.h"
#include "simplex/common/records.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"

namespace {

void zero_from(int32_t first, int32_t n, double *down, double *up) {
  for (int32_t i = first; i < n; ++i) {
    if (down) down[i] = 0.0;
    if (up) up[i] = 0.0;
  }
}

// An optimal basic solution of a linear problem whose tableau rows can be
// read: the basis factored with values and duals (the fixed columns the
// preparation may take out are put back by the caller).
bool linear_optimum(const Problem *lp) {
  return !lp_has_qobj(lp) && lp_has_basic_solution(lp) && lp_solution_is_optimal(lp) && lp->data &&
         lp->data->nrows > 0;
}

}  // namespace

void branch_tableau_penalties(Environment *env, Problem *lp, int32_t n, const int32_t *positions,
                              const double *frac, double *down, double tol, double *up) {
  if (n <= 0) return;
  zero_from(0, n, down, up);
  if (!env || !lp_is_valid(lp) || !positions || !frac || !linear_optimum(lp)) return;
  const int st = splx_ensure_factored_basis(env, lp, 0, 1);
  if (st) {
    pivot_restore_fixed(env, lp);
    return;
  }
  const int32_t m = lp->data->nrows;
  for (int32_t i = 0; i < n; ++i) {
    const double f = frac[i];
    if (!(f > tol && f < 1.0 - tol)) continue;
    if (limit_check_termination(env)) {
      zero_from(i, n, down, up);
      break;
    }
    const int32_t p = positions[i];
    if (p < 0 || p >= m) continue;
    double d = 0.0, u = 0.0;
    int32_t ds = 0, us = 0;
    if (ratio_dual_for_rows(env, lp, &p, 1, &d, &u, nullptr, nullptr, &ds, &us) != 0) break;
    // A refused test (no usable pivot row) gives no information; an
    // unbounded one (status 2, ratio 1e75) marks a child the dual step
    // cannot reach.
    if (down && (ds == 0 || ds == 2) && d > 0.0) down[i] = f * d;
    if (up && (us == 0 || us == 2) && u > 0.0) up[i] = (1.0 - f) * u;
  }
  pivot_restore_fixed(env, lp);
}
