// Right-hand sides of the normal equations, the corrector solve, the kept
// direction, the step update (with the tau/kappa renormalisation of the
// self-dual form), the residuals with their measures, the iterate norms and
// the completion of the clean-up.
#include <cmath>
#include <cstring>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/cholesky/normal_equations.h"

namespace {

// Carries one barrier iteration from residuals to the updated iterate, with the residuals,
// right-hand sides and directions shared through the BarrierState. bar_residuals leaves r_p, r_d
// and r_u there, bar_rhs_x and row_rhs turn them into the right-hand sides of the normal
// equations, and bar_corrector_solve turns those into a direction. bar_take_step then moves the
// iterate, after which the stored residuals belong to the old point until bar_residuals runs
// again.
inline const int32_t *augmented_marks(const BarrierWork *work) {
  const DenseColumnSet *d = work->dense;
  return (d && d->mode == 1) ? d->col_mark : nullptr;
}

// rhs_y = [A S] rhs_x + r_p, leaving out the augmented dense columns, and
// the augmented rows' entries rhs_x_c / theta_c.
int row_rhs(Environment *env, BarrierWork *work, const double *rhs_x, double *rhs_y) {
  const BarrierLp *lp = work->lp;
  const BarrierState *st = work->state;
  const int m = lp->rows;
  const int32_t *marks = augmented_marks(work);
  int status = marks ? bar_mat_vec_sparse(env, work, rhs_x, marks, rhs_y) : bar_mat_vec(env, work, rhs_x, rhs_y);
  if (status) return status;
  for (int i = 0; i < m; i++) rhs_y[i] += st->r_p[i];
  if (marks)
    for (int k = 0; k < work->dense->aug_rows; k++) {
      int c = work->dense->aug_col[k];
      // rhs_x carries the factor theta, which the division removes. The product above left column
      // c out, so its share enters only through row m + k; rhs_y therefore needs m + aug_rows
      // entries.
      rhs_y[m + k] = rhs_x[c] / st->theta[c];
    }
  tick_add(env_counter(env), uint64_t(m) + 1);
  return 0;
}

}  // namespace

int bar_rhs_x(Environment *env, BarrierWork *work, double *rhs_x) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  for (int j = 0; j < n; j++) {
    double a = bar_lb_finite(lp, j) ? it->z[j] : 0.0;
    // This is what remains of the upper bound once its slack and dual steps are eliminated. With z
    // = 3, w = 1, r_u = 0.5 and s = 2, a is 3 - 1 - 0.25 = 1.75; theta = 2 and r_d = 0.25 then
    // give rhs_x = 4.
    if (bar_ub_finite(lp, j)) a = a - it->w[j] - it->w[j] * st->r_u[j] / it->s[j];
    rhs_x[j] = st->theta[j] * (a + st->r_d[j]);
  }
  // Slack columns have no upper bound, hence no w term.
  for (int i = 0; i < m; i++) rhs_x[n + i] = st->theta[n + i] * (it->z[n + i] + st->r_d[n + i]);
  tick_add(env_counter(env), 3 * uint64_t(n) + 2 * uint64_t(m) + 3 * uint64_t(lp->finite_ub_count) + 1);
  return 0;
}

int bar_predictor_rhs(Environment *env, BarrierWork *work, double *rhs_x, double *rhs_y) {
  bar_rhs_x(env, work, rhs_x);
  return row_rhs(env, work, rhs_x, rhs_y);
}

// Adds the centering and corrector terms to a right-hand side that is already in st->rhs_x. It
// subtracts in place, so a second call on the same rhs_x counts the terms twice. work_x is
// overwritten, and corr_lo (with upper bounds also corr_up) must be set beforehand, to zeros if
// there is no correction.
void bar_rhs_centering(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, double mu) {
  const int n = lp->cols, m = lp->rows;
  double *t = st->work_x;
  for (int k = 0; k < n + m; k++) t[k] = 0.0;
  for (int j = 0; j < n; j++) {
    // x is scaled by tau, so the bound must be too: x = 5, bound 2 and tau = 0.5 leave a distance
    // of 4, not 3.
    if (bar_lb_finite(lp, j)) t[j] += mu / (it->x[j] - bar_lower_bound(lp, j) * it->tau);
    if (bar_ub_finite(lp, j)) t[j] -= mu / it->s[j];
  }
  for (int i = 0; i < m; i++)
    if (!bar_row_eq(lp, i)) t[n + i] += mu / it->x[n + i];
  for (int k = 0; k < n + m; k++) t[k] += st->corr_lo[k];
  if (bar_has_upper(lp))
    for (int j = 0; j < n; j++) t[j] -= st->corr_up[j];
  // The terms enter with a minus because rhs_x holds +z and -w, while centering aims at mu /
  // distance - z and mu / s - w.
  for (int k = 0; k < n + m; k++) st->rhs_x[k] -= st->theta[k] * t[k];
  tick_add(env_counter(env), 5 * (uint64_t(n) + uint64_t(m)) + 2 * uint64_t(lp->finite_ub_count) + 1);
}

// Expects the finished st->rhs_x. The order is fixed: dy comes from the solve, dx from dy, the
// dual steps from both, and the self-dual tau part corrects the result. The first failing step
// ends the chain and leaves the direction in st partly overwritten.
int bar_corrector_solve(Environment *env, BarrierWork *work, int64_t h, double mu) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int m = lp->rows;
  int status = row_rhs(env, work, st->rhs_x, st->rhs_y);
  if (!status) status = bar_solve_normal(env, work, st->dy, st->rhs_y);
  if (!status) status = bar_dir_dx(env, work, lp, st, st->rhs_x, st->dx, st->dy);
  if (status) return status;
  // For the augmented dense columns the solve yields dx itself, in the entries of dy past m. They
  // replace what bar_dir_dx left there and must be in place before the dual steps are formed.
  if (augmented_marks(work))
    for (int k = 0; k < work->dense->aug_rows; k++) st->dx[work->dense->aug_col[k]] = st->dy[m + k];
  status = bar_dir_dual(env, work, lp, it, st, h, mu);
  if (!status && st->selfdual) {
    status = bar_selfdual_tau_dir(work, lp, it, st, h, env_counter(env), mu);
    if (!status) status = bar_dir_apply_tau(work, lp, it, st, env_counter(env), st->dtau);
  }
  if (status) return status;
  // Runs after the tau correction, so that it works on the final direction.
  return bar_dir_upper_slack(lp, st, env_counter(env));
}

namespace {

// Copies of the kept direction: forward (save) or back (restore).
void dir_copy(const BarrierLp *lp, BarrierState *st, bool save, TickCounter *counter) {
  const int n = lp->cols, m = lp->rows;
  const size_t P = sizeof(double) * (size_t(n) + size_t(m)), U = sizeof(double) * size_t(n);
  // One list of fields serves both ways, so a field added below is saved and restored alike.
  auto cp = [&](double *saved, double *cur, size_t bytes) {
    if (save)
      std::memcpy(saved, cur, bytes);
    else
      std::memcpy(cur, saved, bytes);
  };
  cp(st->prev_dx, st->dx, P);
  // Only the m row entries are kept; those past m have already been moved into dx.
  cp(st->prev_dy, st->dy, sizeof(double) * size_t(m));
  cp(st->prev_dz, st->dz, P);
  cp(st->prev_corr_lo, st->corr_lo, P);
  if (bar_has_upper(lp)) {
    cp(st->prev_dw, st->dw, U);
    cp(st->prev_corr_up, st->corr_up, U);
    cp(st->prev_ds, st->ds, U);
  }
  cp(st->prev_rhs_x, st->rhs_x, P);
  auto cs = [&](double *saved, double *cur) {
    if (save)
      *saved = *cur;
    else
      *cur = *saved;
  };
  // bar_take_step moves tau and kappa by these four scalars, so a restored direction must bring
  // its own along with its vectors.
  cs(&st->prev_dtau, &st->dtau);
  cs(&st->prev_step_primal, &st->step_primal);
  cs(&st->prev_dkappa, &st->dkappa);
  cs(&st->prev_step_dual, &st->step_dual);
  tick_add(counter, 5 * (uint64_t(n) + uint64_t(m)) / 2 + (bar_has_upper(lp) ? 3 * uint64_t(n) / 2 : 0) + 4);
}

}  // namespace

void bar_dir_record(Environment *env, BarrierLp *lp, BarrierState *st, int64_t h, int64_t pairs, int save,
                    double alpha_p, double alpha_d, double merit, TickCounter *counter) {
  st->corr_iterations = h;
  st->best_step_p = alpha_p;
  st->best_step_d = alpha_d;
  st->best_merit = merit;
  // Without save the step lengths and merit are noted but the kept direction and corr_vars stay,
  // so the two can describe different directions.
  if (!save) return;
  dir_copy(lp, st, true, counter ? counter : env_counter(env));
  st->corr_vars = pairs;
}

// Needs an earlier bar_dir_record with save set. The recorded step lengths, merit and iteration
// count are not touched.
void bar_dir_restore(Environment *env, BarrierLp *lp, BarrierState *st, TickCounter *counter) {
  dir_copy(lp, st, false, counter ? counter : env_counter(env));
}

void bar_take_step(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, double alpha_p,
                   double alpha_d) {
  const int n = lp->cols, m = lp->rows;
  const int nm = n + m;
  const bool upper = bar_has_upper(lp);
  TickCounter *counter = env_counter(env);
  if (upper)
    for (int j = 0; j < n; j++) {
      it->s[j] += alpha_p * st->ds[j];
      it->w[j] += alpha_d * st->dw[j];
    }
  for (int k = 0; k < nm; k++) {
    it->x[k] += alpha_p * st->dx[k];
    it->z[k] += alpha_d * st->dz[k];
  }
  for (int i = 0; i < m; i++) it->y[i] += alpha_d * st->dy[i];
  uint64_t units = 3 * uint64_t(nm) + uint64_t(m) + (upper ? 2 * uint64_t(n) : 0);
  if (st->selfdual) {
    const double tau = it->tau, kappa = it->kappa, dtau = st->dtau;
    const double tau1 = tau + st->step_primal * dtau;
    // x has moved by alpha_p but tau by step_primal, so x is rescaled to keep x / tau. With tau =
    // 1, dtau = 1, alpha_p = 1 and step_primal = 0.5, tau1 is 1.5 and rp is 1.5 / 2 = 0.75: x = 4
    // becomes 3, and 4 / 2 = 3 / 1.5.
    const double rp = tau1 / (tau + alpha_p * dtau);
    // An exact test is enough: equal steps make numerator and denominator the same sum, and the
    // pass is skipped.
    if (rp != 1.0) {
      for (int k = 0; k < nm; k++) it->x[k] *= rp;
      if (upper)
        for (int j = 0; j < n; j++)
          if (lp->ub[j] < BAR_INF) it->s[j] *= rp;
      units += uint64_t(nm) + uint64_t(n);
    }
    const double rd = tau1 / (tau + alpha_d * dtau);
    if (rd != 1.0) {
      for (int i = 0; i < m; i++) it->y[i] *= rd;
      for (int k = 0; k < nm; k++) it->z[k] *= rd;
      if (upper)
        for (int j = 0; j < n; j++)
          if (lp->ub[j] < BAR_INF) it->w[j] *= rd;
      units += uint64_t(nm) + uint64_t(m) + uint64_t(n);
    }
    it->tau = tau1;
    const double kappa1 = kappa + st->step_dual * st->dkappa;
    it->kappa = kappa1;
    // Both must be small: a vanishing tau beside a kappa that stays away from zero is how the
    // homogeneous form signals infeasibility, and must not be scaled away.
    if (tau1 < 1e-10 && kappa1 < 1e-10) {
      // Both homogeneous scales are vanishing: bring tau back to 1 so that
      // the iterate keeps its digits.
      const double q = 1.0 / tau1;
      for (int k = 0; k < nm; k++) {
        it->x[k] *= q;
        it->z[k] *= q;
      }
      for (int i = 0; i < m; i++) it->y[i] *= q;
      if (upper)
        for (int j = 0; j < n; j++)
          if (lp->ub[j] < BAR_INF) {
            it->s[j] *= q;
            it->w[j] *= q;
          }
      it->tau = 1.0;
      // Every part gets the same factor, so ratios hold: tau1 = 5e-11 and kappa1 = 2e-11 give q =
      // 2e10 and kappa = 0.4.
      it->kappa = q * kappa1;
      units += 2 * uint64_t(nm) + uint64_t(m) + 2 * uint64_t(n);
    }
    // After the rescaling the primal and dual parts stand at one common tau.
    it->tau_dual = it->tau;
  }
  tick_add(counter, units + 1);
  bar_iterate_norms(env, lp, it, counter);
}

void bar_iterate_norms(Environment *env, BarrierLp *lp, BarrierIterate *it, TickCounter *counter) {
  const int n = lp->cols, m = lp->rows;
  TickCounter *c = counter ? counter : env_counter(env);
  it->norm_x_cols = bar_norm1(it->x, n, c);
  it->norm_x = it->norm_x_cols + bar_norm1_range(it->x, n, int64_t(n) + m);
  it->norm_y = bar_norm1(it->y, m, c);
  it->norm_z = bar_norm1(it->z, int64_t(n) + m, c);
  // bar_norm1_range takes no counter, so its m slack entries are charged here.
  tick_add(c, uint64_t(m) + 1);
}

// ---------------------------------------------------------------------------
// Residuals.

namespace {

// The kernel with the dual residual's largest entry kept apart for the
// column and the row part (out[6] is the row part; out[3] the column part),
// so that blocks can be combined exactly as the serial pass combines them.
void residual_range7(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, int c0, int c1, int r0, int r1,
                     double out[7], int64_t *units) {
  const int n = lp->cols;
  const double tau = it->tau, sg = lp->objsen;
  double *r_p = st->r_p, *r_d = st->r_d, *r_u = st->r_u;
  double p1 = 0.0, pmax = 0.0, d1 = 0.0, dmaxc = 0.0, dmaxr = 0.0, u1 = 0.0, umax = 0.0;
  for (int i = r0; i < r1; i++) {
    // On entry r_p and r_d hold the products [A S] x and [A S]^T y, which are overwritten by the
    // residuals; a second pass needs fresh products. With tau = 0.5, rhs 8 and product 3 the
    // residual is 4 - 3 = 1.
    r_p[i] = tau * lp->rhs[i] - r_p[i];
    double a = std::fabs(r_p[i]);
    p1 += a;
    if (a > pmax) pmax = a;
  }
  if (bar_has_upper(lp))
    for (int j = c0; j < c1; j++) {
      r_u[j] = lp->ub[j] < BAR_INF ? tau * lp->ub[j] - it->x[j] - it->s[j] : 0.0;
      double a = std::fabs(r_u[j]);
      u1 += a;
      if (a > umax) umax = a;
    }
  for (int j = c0; j < c1; j++) {
    // objsen puts the cost into the sense of a minimization. z and w count only where their bound
    // is finite, so leftovers in other entries do no harm.
    double r = tau * sg * lp->cost[j] - r_d[j];
    if (bar_lb_finite(lp, j)) r -= it->z[j];
    if (bar_ub_finite(lp, j)) r += it->w[j];
    // No tau here, since x already carries it.
    if (lp->qdiag) r += sg * lp->qdiag[j] * it->x[j];
    r_d[j] = r;
    double a = std::fabs(r);
    d1 += a;
    if (a > dmaxc) dmaxc = a;
  }
  for (int i = r0; i < r1; i++) {
    int k = n + i;
    // A slack has no cost and no upper bound, so only its product entry and z remain.
    r_d[k] = -r_d[k] - it->z[k];
    double a = std::fabs(r_d[k]);
    d1 += a;
    if (a > dmaxr) dmaxr = a;
  }
  // The measures are divided by tau to refer to the unscaled problem, while the residual vectors
  // stay scaled. In the example above the entry 1 counts as 1 / 0.5 = 2. tau must be positive.
  out[BAR_RES_PRIM_SUM] = p1 / tau;
  out[BAR_RES_PRIM_MAX] = pmax / tau;
  out[BAR_RES_DUAL_SUM] = d1 / tau;
  out[BAR_RES_DUAL_MAX] = dmaxc / tau;
  out[BAR_RES_UPPER_SUM] = u1 / tau;
  out[BAR_RES_UPPER_MAX] = umax / tau;
  out[6] = dmaxr / tau;
  if (units) *units = 3 * int64_t(r1 - r0) + 5 * int64_t(c1 - c0) + 3 * int64_t(r1 - r0) + 1;
}

}  // namespace

void bar_residual_range(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, int c0, int c1, int r0,
                        int r1, double out[6], int64_t *units) {
  double o[7];
  residual_range7(lp, it, st, c0, c1, r0, r1, o, units);
  for (int q = 0; q < 6; q++) out[q] = o[q];
  // The measure is the sum of the two maxima, so results of several ranges cannot be merged by a
  // maximum: ranges with parts (3, 0) and (0, 2) would give 3, where one pass over both gives 5.
  out[BAR_RES_DUAL_MAX] = o[BAR_RES_DUAL_MAX] + o[6];
}

int bar_residuals(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st) {
  const int n = lp->cols, m = lp->rows;
  int status = bar_mat_vec_both(env, work, it->x, it->y, st->r_p, st->r_d);
  if (status) return status;
  const int T = bar_parallel_threads(bar_engine_threads(work), int64_t(n) + m);
  const bool par = T > 1;
  double out[7] = {0, 0, 0, 0, 0, 0, 0};
  int64_t units = 0;
  status = bar_block_reduce(
      bar_section_env(env, work), T, par, n, m, 7, out,
      [&](int c0, int c1, int r0, int r1, double *o) {
        int64_t u = 0;
        // Parallel blocks get no unit count, because adding to the shared units from several
        // threads would be a race.
        residual_range7(lp, it, st, c0, c1, r0, r1, o, par ? nullptr : &u);
        if (!par) units += u;
      },
      [](double *acc, const double *o) {
        // 1-norms add up; the largest entries are maxima over the blocks,
        // the column and the row part of the dual residual apart.
        for (int q : {int(BAR_RES_PRIM_SUM), int(BAR_RES_DUAL_SUM), int(BAR_RES_UPPER_SUM)}) acc[q] += o[q];
        for (int q : {int(BAR_RES_PRIM_MAX), int(BAR_RES_DUAL_MAX), int(BAR_RES_UPPER_MAX), 6})
          acc[q] = std::max(acc[q], o[q]);
      });
  if (status) return status;
  // An estimate of one thread's share plus the merging: n + m = 1000 on 4 threads gives 2750 + 28
  // = 2778.
  if (par) units = (11 * (int64_t(n) + m)) / T + 7 * T;
  tick_add(env_counter(env), uint64_t(units));
  it->prim_inf = out[BAR_RES_PRIM_SUM];
  it->prim_inf_max = out[BAR_RES_PRIM_MAX];
  it->dual_inf = out[BAR_RES_DUAL_SUM];
  it->dual_inf_max = out[BAR_RES_DUAL_MAX] + out[6];
  it->upper_inf = out[BAR_RES_UPPER_SUM];
  it->upper_inf_max = out[BAR_RES_UPPER_MAX];
  // Running minima over all calls, so they must start at large values. The upper-bound measures
  // have no such record.
  st->best_prim_inf = std::min(st->best_prim_inf, it->prim_inf);
  st->best_prim_inf_max = std::min(st->best_prim_inf_max, it->prim_inf_max);
  st->best_dual_inf = std::min(st->best_dual_inf, it->dual_inf);
  st->best_dual_inf_max = std::min(st->best_dual_inf_max, it->dual_inf_max);
  return 0;
}

// ---------------------------------------------------------------------------
// Completion of the clean-up.

void bar_split_residuals(BarrierWork *work, TickCounter *counter) {
  const BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  const double tau = it->tau;
  const bool upper = bar_has_upper(lp);
  for (int i = 0; i < m; i++) {
    double v = it->x[n + i], r = st->r_p[i];
    char c = lp->row_sense[i];
    if (c == 'L') {
      // r_p must belong to the current x. Then t is exactly the room left in the row: the slack
      // takes it if it is not negative, otherwise the slack is 0 and the violation stays as
      // residual. v = 1 and r = -3 give t = -2, slack 0 and residual -2.
      double t = v + r;
      it->x[n + i] = std::max(t, 0.0);
      st->r_p[i] = std::min(t, 0.0);
    } else if (c == 'G') {
      // The slack coefficient is -1, so the signs turn: v = 1 and r = 3 give d = -2, slack 0 and
      // residual 2.
      double d = v - r;
      it->x[n + i] = std::max(d, 0.0);
      st->r_p[i] = d > 0.0 ? 0.0 : -d;
    } else {
      // An equality has no slack to absorb anything; its residual stays as it is.
      it->x[n + i] = 0.0;
    }
  }
  if (upper)
    for (int j = 0; j < n; j++) {
      if (!(lp->ub[j] < BAR_INF)) continue;
      double ut = lp->ub[j] * tau;
      if (it->x[j] <= ut) {
        it->s[j] = ut - it->x[j];
        st->r_u[j] = 0.0;
      } else {
        it->s[j] = 0.0;
        // Negative by the amount of the violation: x = 7 against a scaled bound of 5 gives s = 0
        // and r_u = -2.
        st->r_u[j] = ut - it->x[j];
      }
    }
  for (int j = 0; j < n; j++) {
    // With both bounds finite, h is the reduced cost without z and w. Its sign picks the one
    // multiplier that may take it, and the other becomes 0; if that bound is infinite, h stays as
    // dual residual. h = -2 gives w = 2 and r_d = 0 with an upper bound, else r_d = -2.
    double h = it->z[j] + st->r_d[j] - (upper ? it->w[j] : 0.0);
    if (h > 0.0) {
      if (bar_lb_finite(lp, j)) {
        it->z[j] = h;
        st->r_d[j] = 0.0;
      } else {
        it->z[j] = 0.0;
        st->r_d[j] = h;
      }
      if (upper) it->w[j] = 0.0;
    } else {
      if (bar_ub_finite(lp, j)) {
        it->w[j] = -h;
        st->r_d[j] = 0.0;
      } else {
        if (upper) it->w[j] = 0.0;
        st->r_d[j] = h;
      }
      it->z[j] = 0.0;
    }
  }
  for (int i = 0; i < m; i++) {
    char c = lp->row_sense[i];
    if (c == 'L') {
      // Solves -sigma * y - z = 0 for z, so the residual vanishes whatever the sign of y: y = 2
      // gives z = -2 here and z = 2 in a 'G' row. Equality rows keep their entries.
      it->z[n + i] = -it->y[i];
      st->r_d[n + i] = 0.0;
    } else if (c == 'G') {
      it->z[n + i] = it->y[i];
      st->r_d[n + i] = 0.0;
    }
  }
  // The norms and infeasibility measures in the iterate are not recomputed here and still describe
  // the point before the split.
  tick_add(counter ? counter : tick_default_counter(), 6 * uint64_t(m) + 8 * uint64_t(n) + 1);
}
