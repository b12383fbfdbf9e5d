// Per-iteration bookkeeping of the barrier main loop: the measures of the
// iterate (objectives, complementarity, relative infeasibilities, feasibility
// states), the iteration log, the saved iterates compared by merit, the
// predicted complementarity after a step, and the clean-up that moves
// columns onto their bounds after the loop.
#include <cmath>
#include <cstring>

#include "barrier/cones/cone_hooks.h"
#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/matrix_products.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {


// Complementarity of the iterate, or (Step) of the iterate moved by
// (alpha_p, alpha_d) along the current direction; tau_step is the tau that
// scales the lower bounds, kappa_step the kappa of the pair (tau, kappa).
// Without a step no direction is read: before the first direction exists
// its vectors hold no values.
template <bool Step>
double complementarity(const BarrierLp *lp, const BarrierIterate *it, const BarrierState *st, double alpha_p,
                       double alpha_d, double tau_step, double kappa_step) {
  const int n = lp->cols, m = lp->rows;
  const double *x = it->x, *z = it->z, *dx = st->dx, *dz = st->dz;
  auto xp = [&](int k) {
    if constexpr (Step) return x[k] + alpha_p * dx[k];
    return x[k];
  };
  auto zd = [&](int k) {
    if constexpr (Step) return z[k] + alpha_d * dz[k];
    return z[k];
  };
  double c = 0.0;
  if (bar_explicit_lower(lp)) {
    for (int j = 0; j < n; j++)
      if (lp->lb[j] > -BAR_INF) c += (xp(j) - lp->lb[j] * tau_step) * zd(j);
  } else {
    for (int j = 0; j < n; j++) c += xp(j) * zd(j);
  }
  for (int k = n; k < n + m; k++) c += xp(k) * zd(k);
  if (bar_has_upper(lp)) {
    if constexpr (Step) {
      for (int j = 0; j < n; j++)
        if (lp->ub[j] < BAR_INF)
          c += (it->s[j] + alpha_p * (st->r_u[j] - dx[j] + lp->ub[j] * st->dtau)) * (it->w[j] + alpha_d * st->dw[j]);
    } else {
      for (int j = 0; j < n; j++) c += it->s[j] * it->w[j];
    }
  }
  if (st->selfdual) c += kappa_step * tau_step;
  return c;
}

double current_compl(const BarrierLp *lp, const BarrierIterate *it, const BarrierState *st) {
  return complementarity<false>(lp, it, st, 0.0, 0.0, it->tau, it->kappa);
}

// The fields a saved copy holds, from one iterate into another. The vectors
// go one way only; restore copies the dual scaling and the measures back.
void copy_vectors(const BarrierLp *lp, const BarrierIterate *from, BarrierIterate *to) {
  const size_t n = size_t(lp->cols), nm = n + size_t(lp->rows);
  std::memcpy(to->x, from->x, nm * sizeof(double));
  std::memcpy(to->y, from->y, size_t(lp->rows) * sizeof(double));
  std::memcpy(to->z, from->z, nm * sizeof(double));
  if (bar_has_upper(lp) && from->s && to->s) {
    std::memcpy(to->s, from->s, n * sizeof(double));
    std::memcpy(to->w, from->w, n * sizeof(double));
  }
}

void copy_measures(const BarrierIterate *from, BarrierIterate *to) {
  to->prim_inf = from->prim_inf;
  to->prim_inf_max = from->prim_inf_max;
  to->prim_rel = from->prim_rel;
  to->upper_inf = from->upper_inf;
  to->upper_inf_max = from->upper_inf_max;
  to->dual_inf = from->dual_inf;
  to->dual_inf_max = from->dual_inf_max;
  to->dual_rel = from->dual_rel;
  to->primal_obj = from->primal_obj;
  to->dual_obj = from->dual_obj;
  to->gap = from->gap;
  to->compl_ = from->compl_;
  to->kappa = from->kappa;
}

void save_into(BarrierWork *work, SavedIterate *slot, int64_t k, double merit, TickCounter *counter) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  BarrierIterate *c = slot->iterate;
  copy_vectors(lp, it, c);
  copy_measures(it, c);
  c->tau = it->tau;
  c->tau_dual = it->tau;
  c->iteration = k;
  slot->merit = merit;
  tick_add(counter, 3 * (uint64_t(lp->cols) + uint64_t(lp->rows)) + 20);
}

}  // namespace

void bar_iter_measures(Environment *env, BarrierWork *work, int64_t k) {
  const BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  const double tau = it->tau;
  double P = 0.0, D = 0.0;
  for (int j = 0; j < n; j++) P += lp->cost[j] * it->x[j];
  P /= tau;
  for (int i = 0; i < m; i++) D += lp->rhs[i] * it->y[i];
  if (bar_has_upper(lp))
    for (int j = 0; j < n; j++)
      if (lp->ub[j] < BAR_INF) D -= lp->ub[j] * it->w[j];
  if (bar_explicit_lower(lp))
    for (int j = 0; j < n; j++)
      if (lp->lb[j] > -BAR_INF) D += lp->lb[j] * it->z[j];
  D /= tau;
  if (lp->qdiag) {
    double q = 0.0;
    for (int j = 0; j < n; j++) q += lp->qdiag[j] * it->x[j] * it->x[j];
    P += 0.5 * q / (tau * tau);
    D -= 0.5 * q * lp->objsen / (tau * tau);
  }
  // Without the cone code no problem has cones: the pairs' sum.
  const auto cone_compl = barrier_cone_hooks.complementarity;
  it->compl_ = lp->kind == 2 && cone_compl ? cone_compl(work, env_counter(env)) : current_compl(lp, it, st);
  it->dual_obj = D * lp->objsen;
  it->gap = lp->objsen * (P - it->dual_obj);
  it->primal_obj = P;
  it->iteration = k;
  const double p = (it->prim_inf + it->upper_inf) / (it->norm_x + 1.0);
  const double d = it->dual_inf / (it->norm_y + 1.0 + it->norm_z);
  if (p < 1e-8 || (it->prim_inf_max < 1e-6 && it->upper_inf_max < 1e-6)) {
    it->primal_state = 2;
    st->primal_feasible_seen = 1;
  } else {
    it->primal_state = 1;
  }
  if (d < 1e-8 || it->dual_inf_max < 1e-6) {
    it->dual_state = 2;
    st->dual_feasible_seen = 1;
  } else {
    it->dual_state = 1;
  }
  const double p0 = it->prim_rel, d0 = it->dual_rel;
  it->infeas_shrinking = ((p0 > std::max(1.5 * p, 1e-8) && (d0 > std::max(1.5 * d, 1e-8) || d0 < 1e-8)) ||
                          (p0 < 1e-8 && d0 > std::max(1.5 * d, 1e-8)))
                             ? 1
                             : 0;
  it->prim_rel = p;
  it->dual_rel = d;
  tick_add(env_counter(env), 6 * uint64_t(n) + 3 * uint64_t(m) + 20);
}

double bar_iterate_merit(const BarrierWork *work) {
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  const double tau = it->tau;
  double a = std::fabs(it->gap * tau + it->kappa) / st->merit_norm[3];
  double b = it->compl_ / st->merit_norm[2];
  double c = it->dual_inf * tau / st->merit_norm[1];
  double d = (it->prim_inf + it->upper_inf) * tau / st->merit_norm[0];
  // A NaN term makes the merit NaN, so that it never compares smaller.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return std::nan("");
  return std::max(std::max(a, b), std::max(c, d));
}

void barrier_iter_log(Environment *env, BarrierWork *work, int64_t k) {
  int32_t display = 0;
  if (!env || param_get_int(env, ZRV_PARAM_BARDISPLAY, &display) || display <= 0) return;
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  tick_suspend(env);  // the log costs no deterministic time
  Channel *ch = env->chan_results;
  if (k == 0)
    msg_printf(ch, " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj", "Prim Inf", "Upper Inf",
               "Dual Inf", st->selfdual ? "Inf Ratio" : " ");
  msg_printf(ch, " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e", static_cast<long long>(k), it->primal_obj + lp->obj_offset,
             it->dual_obj + lp->obj_offset, it->prim_inf, it->upper_inf, it->dual_inf);
  if (st->selfdual) msg_printf(ch, " %9.2e", it->tau / it->kappa / st->ratio_norm);
  msg_printf(ch, "\n");
  tick_restore(env);
}

void bar_save_best(Environment *env, BarrierWork *work, int64_t k) {
  SavedIterate *slot = &work->state->saved_best;
  if (!slot->iterate) return;
  double merit = bar_iterate_merit(work);
  if (slot->iterate->iteration >= 0) {
    if (!(slot->merit > merit)) return;
    if (slot->iterate->iteration == k) return;
  }
  save_into(work, slot, k, merit, env_counter(env));
}

void bar_save_iterate(BarrierWork *work, SavedIterate *slot, int64_t k, TickCounter *counter) {
  if (!slot->iterate) return;
  save_into(work, slot, k, bar_iterate_merit(work), counter ? counter : tick_default_counter());
}

void bar_restore_iterate(BarrierWork *work, SavedIterate *slot, TickCounter *counter) {
  const BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  const BarrierIterate *c = slot->iterate;
  if (!c) return;
  copy_vectors(lp, c, it);
  copy_measures(c, it);
  it->tau = c->tau;
  it->tau_dual = c->tau_dual;
  it->iteration = c->iteration;
  tick_add(counter ? counter : tick_default_counter(), 3 * (uint64_t(lp->cols) + uint64_t(lp->rows)) + 20);
}

double bar_compl_after_step(BarrierWork *work, TickCounter *counter, double alpha_p, double alpha_d) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  tick_add(counter ? counter : tick_default_counter(), 4 * (uint64_t(lp->cols) + uint64_t(lp->rows)) + 2);
  if (alpha_p == 0.0 && alpha_d == 0.0) return current_compl(lp, it, st);
  const double t1 = st->selfdual ? it->tau + st->step_primal * st->dtau : 1.0;
  const double k1 = it->kappa + st->step_dual * st->dkappa;
  return complementarity<true>(lp, it, st, alpha_p, alpha_d, t1, k1);
}

// ---------------------------------------------------------------------------
// Clean-up onto bounds.

namespace {

// New residual of row i when its activity grows by h, the row variable
// absorbing what its sign allows: (new residual, new row variable).
inline void row_absorb(char sense, double slack, double r, double h, double *r_new, double *slack_new) {
  if (sense == 'L') {
    double t = slack - h + r;
    *slack_new = std::max(t, 0.0);
    *r_new = std::min(t, 0.0);
  } else if (sense == 'G') {
    double t = h + slack - r;
    *slack_new = std::max(t, 0.0);
    *r_new = t > 0.0 ? 0.0 : -t;
  } else {
    *slack_new = 0.0;
    *r_new = r - h;
  }
}

// Tries to move column j by delta; moves it when the 1-norm of r_p grows by
// less than T. Returns the units of work.
int64_t try_move(const BarrierLp *lp, BarrierIterate *it, BarrierState *st, int j, double target, double T) {
  const int n = lp->cols;
  const double delta = target - it->x[j];
  double growth = 0.0;
  int64_t b = lp->colbeg[j], e = lp->colend[j];
  for (int64_t p = b; p < e; p++) {
    int i = lp->rowind[p];
    double rn, sn;
    row_absorb(lp->row_sense[i], it->x[n + i], st->r_p[i], lp->val[p] * delta, &rn, &sn);
    growth += std::fabs(rn) - std::fabs(st->r_p[i]);
  }
  if (!(T > growth)) return 2 * (e - b) + 1;
  for (int64_t p = b; p < e; p++) {
    int i = lp->rowind[p];
    double rn, sn;
    row_absorb(lp->row_sense[i], it->x[n + i], st->r_p[i], lp->val[p] * delta, &rn, &sn);
    st->r_p[i] = rn;
    it->x[n + i] = sn;
  }
  it->x[j] = target;
  return 4 * (e - b) + 2;
}

}  // namespace

void bar_cleanup_bounds(Environment *env, BarrierWork *work) {
  const BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  if (n <= 0) return;
  TickCounter *counter = env_counter(env);
  const double T = bar_norm1(st->r_p, m, counter) / n;
  const double P = std::fabs(it->primal_obj) + 1.0;
  const double sense = lp->objsen;
  int64_t units = 0;
  for (int j = 0; j < n; j++) {
    const double c = lp->cost[j];
    if (lp->lb[j] > -BAR_INF && sense * (lp->lb[j] - it->x[j]) * c / P < 1e-10)
      units += try_move(lp, it, st, j, lp->lb[j], T);
    if (lp->ub[j] < BAR_INF && sense * (lp->ub[j] - it->x[j]) * c / P < 1e-10)
      units += try_move(lp, it, st, j, lp->ub[j], T);
    units += 2;
  }
  tick_add(counter, uint64_t(units));
}
