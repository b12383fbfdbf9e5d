#include "simplex/safeguards/tolerance_ladders.h"

#include <algorithm>
#include <cmath>

#include "simplex/common/records.h"

double splx_increase_markowitz_tol(double *tol) {
  double old = *tol;
  double next = old < 0.1 ? 0.1 : old + 0.1;
  *tol = std::min(next, 0.99999);
  return old;
}

// Each threshold lies just above its rung's floor, so that a value equal to
// the floor moves on to the next rung instead of staying put.
void splx_tighten_tolerance_steps(double *tol) {
  double x = *tol;
  if (x > 1.0000001e-6) x = std::max(1e-6, x / 10);
  else if (x > 1.000001e-7) x = std::max(1e-7, x / 3.17);
  else if (x > 1.00001e-8) x = std::max(1e-8, x / 1.33);
  else if (x > 1.0001e-9) x = std::max(1e-9, x / 1.16);
  else if (x > 1.001e-10) x = 0.9 * x + 1e-11;
  else x = x / 1.01;
  *tol = x;
}

void splx_tighten_tolerance(double *tol) {
  double x = *tol;
  if (x > 1.000001e-7) x = std::max(1e-7, x / 10);
  else if (x > 1.0001e-9) x = std::max(1e-9, x / 4.64);
  else if (x > 1.01e-11) x = 0.5 * x + 5e-12;
  else x = x / 1.01;
  *tol = x;
}

void splx_relax_tolerance(double *tol) {
  double x = *tol;
  *tol = x < 9.99999999e-5 ? std::min(1e-4, 2 * x) : 1.1 * x;
}

namespace {

// Step 2 and 3 shared by both residual rules: h is twice the largest
// residual, phase1 tells whether the rule's work record is in phase 1, flag is
// that record's first-use flag (null without the record).
double settle_residual_tolerance(double *tol, double h, bool phase1, int32_t *flag) {
  const double a = *tol;
  double c;
  if (phase1 && flag) {
    const double g = std::max(1e-10, h);
    if (!*flag || a < g) *tol = g;
    *flag = 1;
    c = *tol;
  } else {
    c = std::max(h, a);
  }
  const double cap = a < 9.999999e-7 ? 1e-6 : 10 * a;
  *tol = std::min(cap, c);
  return *tol;
}

}  // namespace

double splx_dual_residual_tolerance(Problem *lp, double *tol, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const int32_t n = d->ncols_total;
  const double *pi = sol->pi, *cost = sol->basic_cost;
  double worst = 0.0;
  uint64_t work = 0;
  for (int32_t k = 0; k < d->nrows; k++) {
    const int32_t j = sol->head[k];
    double r = cost[k];
    if (j < n) {
      const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
      for (int64_t p = beg; p < end; p++) r -= pi[d->matind[p]] * d->matval[p];
      work += uint64_t(end - beg);
    } else {
      r -= pi[d->ineq_rows[j - n]] * d->ineq_coef[j - n];
    }
    worst = std::max(worst, std::fabs(r));
  }
  tick_add(ticks, work + uint64_t(d->nrows) + 1);
  PrimalSimplexWork *pw = lp->primal_work;
  return settle_residual_tolerance(tol, 2 * worst, pw && pw->phase == 1, pw ? &pw->phase1_residual_flag : nullptr);
}

double splx_primal_residual_tolerance(Problem *lp, double *tol, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const int32_t n = d->ncols_total, m = d->nrows;
  // Without room for the remainder nothing is measured and the tolerance
  // stays as it is.
  double *rem = static_cast<double *>(mem_alloc(sizeof(double) * (uint64_t(m) + 1)));
  if (!rem) return *tol;
  for (int32_t i = 0; i < m; i++) rem[i] = lp->simplex->row_vals[i];
  const double *xb = sol->basic_x;
  uint64_t work = 0;
  for (int32_t k = 0; k < m; k++) {
    const int32_t j = sol->head[k];
    const double x = xb[k];
    if (j < n) {
      const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
      for (int64_t p = beg; p < end; p++) rem[d->matind[p]] -= x * d->matval[p];
      work += uint64_t(end - beg);
    } else {
      rem[d->ineq_rows[j - n]] -= x * d->ineq_coef[j - n];
    }
  }
  double worst = 0.0;
  for (int32_t i = 0; i < m; i++) worst = std::max(worst, std::fabs(rem[i]));
  mem_free(&rem);
  tick_add(ticks, work + 2 * uint64_t(m) + 1);
  DualSimplexWork *dw = lp->dual_work;
  return settle_residual_tolerance(tol, 2 * worst, dw && dw->phase == 1, dw ? &dw->residual_flag : nullptr);
}
