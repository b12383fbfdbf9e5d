// Objective values and the reduced costs of a QP of given vectors; the
// linear parts come from the model (model/edit.h, model/vectors.h), the
// quadratic ones from model/qpdata.h.
#include "presolve/working/derived_vectors.h"

#include <cmath>

#include "model/edit.h"
#include "model/qpdata.h"
#include "model/vectors.h"

double presolve_objval_from_x(Problem *lp, const double *x, TickCounter *ticks) {
  return qp_eval_half_xqx(lp, x, ticks) + lp_objval_linear(lp, x, ticks);
}

double presolve_objfromx(Environment *, Problem *lp, const double *x, int *status) {
  if (status) *status = 0;
  if (!x) {
    if (status) *status = ZRVERR_NULL_POINTER;
    return 0.0;
  }
  return presolve_objval_from_x(lp, x, tick_default_counter());
}

int presolve_qpdjfrompi(Environment *env, Problem *lp, const double *pi, const double *x, double *dj,
                        TickCounter *ticks) {
  if (!x) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = lp_ticks(env);
  if (int st = presolve_dj_from_pi(env, lp, pi, dj, ticks)) return st;
  qp_add_qx(lp, x, dj, ticks);
  return 0;
}
