// Vectors derived from a problem's own data and a given primal or dual
// vector: row slacks, the objective value, reduced costs of an LP and of a
// QP. All work in the caller's (unscaled) units on a problem whose data may be
// stored scaled: a_ij = r_i f_j stored_ij, b_i = r_i stored_b_i,
// c_j = f_j stored_c_j, q_ij = f_i f_j stored_q_ij.
//
// Callers: the exported vector functions, the start installation of the
// model, unpresolve and the record walk, and every optimizer that needs an
// objective value or slacks of a vector.
#pragma once
#include <cstdint>

#include "model/edit.h"
#include "model/problem.h"

// slack_i = b_i - sum_j a_ij x_j over the structural columns (all_columns 0)
// or also the range columns (all_columns 1). With structural columns only, a
// ranged row's slack is negated (activity minus right-hand side). Values of
// magnitude below 1e-75 (in stored units) are skipped. Pending changes are
// applied first; their failure is returned.
// (The model computes it: model/edit.h.)
inline int presolve_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack, int all_columns,
                                 TickCounter *ticks) {
  return lp_slack_from_x(env, lp, x, slack, all_columns, ticks);
}
// 1/2 x'Qx + c'x + the objective constant of the problem's data.
double presolve_objval_from_x(Problem *lp, const double *x, TickCounter *ticks);
// The same charged to the process-wide counter; *status (optional) set to 0.
double presolve_objfromx(Environment *env, Problem *lp, const double *x, int *status);
// dj_j = c_j - sum_i pi_i a_ij over the structural columns.
inline int presolve_dj_from_pi(Environment *env, Problem *lp, const double *pi, double *dj, TickCounter *ticks) {
  return lp_dj_from_pi(env, lp, pi, dj, ticks);
}
// dj = c + Qx - A'pi.
int presolve_qpdjfrompi(Environment *env, Problem *lp, const double *pi, const double *x, double *dj,
                        TickCounter *ticks);

