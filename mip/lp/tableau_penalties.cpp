// Tableau penalty estimates (see mip/lp/tableau_penalties.h).
#include "mip/lp/tableau_penalties.h"

#include <vector>

#include "qp/qppenalty.h"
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

bool branch_tableau_ready(Environment *env, Problem *lp) {
  if (!env || !lp_is_valid(lp) || !linear_optimum(lp)) return false;
  if (splx_ensure_factored_basis(env, lp, 0, 1) != 0) {
    pivot_restore_fixed(env, lp);
    return false;
  }
  return true;
}

void branch_tableau_done(Environment *env, Problem *lp) { pivot_restore_fixed(env, lp); }

int FactoredBasisHold::take() {
  held = true;
  return splx_ensure_factored_basis(env, lp, 0, 1);
}

int branch_tableau_row_steps(Environment *env, Problem *lp, int32_t p, double *down, double *up) {
  *down = *up = 0.0;
  if (p < 0 || p >= lp->data->nrows) return 0;
  double d = 0.0, u = 0.0;
  int32_t ds = 0, us = 0;
  if (int st = ratio_dual_for_rows(env, lp, &p, 1, &d, &u, nullptr, nullptr, &ds, &us)) return st;
  // A refused test (no usable pivot row) gives no information; an unbounded
  // one (status 2, ratio 1e75) marks a child the dual step cannot reach.
  if ((ds == 0 || ds == 2) && d > 0.0) *down = d;
  if ((us == 0 || us == 2) && u > 0.0) *up = u;
  return 0;
}

void branch_tableau_penalties(Environment *env, Problem *lp, int32_t n, const int32_t *positions,
                              const double *frac, double *down, double tol, double *up) {
  if (n <= 0) return;
  zero_from(0, n, down, up);
  if (!positions || !frac) return;
  // A node with a quadratic objective: positions are column indices, the
  // estimates come from the QP simplex's own basis.
  if (env && lp_is_valid(lp) && lp_has_qobj(lp)) {
    std::vector<double> d(down ? 0 : n), u(up ? 0 : n);
    qp_tableau_penalties(env, lp, n, positions, frac, down ? down : d.data(), tol, up ? up : u.data());
    return;
  }
  if (!branch_tableau_ready(env, lp)) return;
  for (int32_t i = 0; i < n; ++i) {
    const double f = frac[i];
    if (!(f > tol && f < 1.0 - tol)) continue;
    if (limit_check_termination(env)) {
      zero_from(i, n, down, up);
      break;
    }
    double d = 0.0, u = 0.0;
    if (branch_tableau_row_steps(env, lp, positions[i], &d, &u) != 0) break;
    if (down) down[i] = f * d;
    if (up) up[i] = (1.0 - f) * u;
  }
  branch_tableau_done(env, lp);
}
