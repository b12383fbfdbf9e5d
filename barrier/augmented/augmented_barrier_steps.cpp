// Steps of the augmented-system barrier: records, row-wise copy of A,
// starting point, residuals and measures, termination test, complementarity
// right-hand sides, step lengths and centrality corrections.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_barrier_steps.h"
#include "barrier/interior/main_loop.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/limits.h"
#include "simplex/common/column_space.h"

namespace {


// Visits the complementarity pairs: f(value at lower/upper/slack, its dual,
// direction of value, direction of dual, kind 0 lower 1 upper 2 slack, index).
template <class F> void for_pairs(const LpData *d, const AugIterate *it, const AugWork *w, F f) {
  // A lower pair is rebuilt from x - lb, so its direction is dx itself, while an upper pair uses
  // the stored w, which may differ from ub - x until the iterate meets that equation. A boxed
  // column yields two pairs, a free one none.
  const int32_t nc = d->ncols_total;
  for (int32_t j = 0; j < nc; ++j) {
    if (aug_lb_finite(d->lb[j])) f(it->x[j] - d->lb[j], it->z[j], w->dx[j], w->dz[j], 0, j);
    if (aug_ub_finite(d->ub[j])) f(it->w[j], it->v[j], w->dw[j], w->dv[j], 1, j);
  }
  // Slack values are kept nonnegative for 'L' and 'G' alike; the sign sits in the row equation.
  // 'E' rows have no pair.
  for (int32_t r = 0; r < d->nrows; ++r)
    if (aug_row_sign(d, r) != 0.0) f(it->x[nc + r], it->z[nc + r], w->dx[nc + r], w->dz[nc + r], 2, nc + r);
}

}  // namespace

// Both records are cleared before the first return, so after any failure the caller can hand them
// to augsys_work_free, and must do so, since a partial allocation stays attached.
int augsys_work_create(AugIterate *it, AugWork *w, int32_t m, int32_t n, TickCounter *tc) {
  memset(it, 0, sizeof *it);
  memset(w, 0, sizeof *w);
  if (m < 0 || n < 0) return ZRVERR_NO_MEMORY;
  const uint64_t N = static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
  if (N > 0x3fffffffffffULL) return ZRVERR_NO_MEMORY;
  // Must equal the sum of the take() calls below: sixteen arrays of N and four of m. With n = 3
  // and m = 2, N is 5 and the block has 88 doubles.
  const uint64_t total = 16 * N + 4 * static_cast<uint64_t>(m);
  auto *b = static_cast<double *>(mem_calloc(total ? total : 1, sizeof(double)));
  if (!b) return ZRVERR_NO_MEMORY;
  double *p = b;
  auto take = [&p](uint64_t k) {
    double *r = p;
    p += k;
    return r;
  };
  it->x = take(N), it->y = take(m), it->z = take(N), it->w = take(N), it->v = take(N);
  w->dx = take(N), w->dy = take(m), w->dz = take(N), w->dw = take(N), w->dv = take(N);
  w->save_dx = take(N), w->save_dy = take(m), w->save_dz = take(N), w->save_dw = take(N), w->save_dv = take(N);
  w->rp = take(m), w->rd = take(N), w->rc_lower = take(N), w->rc_upper = take(N), w->diag = take(N);
  w->quad_mask = static_cast<int32_t *>(mem_calloc(N ? N : 1, sizeof(int32_t)));
  w->row_start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, sizeof(int64_t)));
  w->col_reg = w->row_reg = 0.0;
  tick_add(tc, total);
  if (!w->quad_mask || !w->row_start) return ZRVERR_NO_MEMORY;
  return 0;
}

// The iterate owns the shared block through x, and the work record merely points into it. Freeing
// the iterate therefore invalidates the work vectors too, so release both together.
void augsys_work_free(AugIterate *it, AugWork *w) {
  if (it) {
    mem_free(&it->x);  // the block starts with x
    it->y = it->z = it->w = it->v = nullptr;
  }
  if (w) {
    mem_free(&w->quad_mask);
    mem_free(&w->row_start);
    mem_free(&w->row_col);
    mem_free(&w->row_val);
    w->dx = w->dy = w->dz = w->dw = w->dv = nullptr;
    w->save_dx = w->save_dy = w->save_dz = w->save_dw = w->save_dv = nullptr;
    w->rp = w->rd = w->rc_lower = w->rc_upper = w->diag = nullptr;
  }
}

// Turns the column-wise matrix into a row-wise one by counting, summing and placing. Columns are
// visited in ascending order, so each row's entries come out sorted by column. An earlier copy is
// released first, which allows repeated calls.
int augsys_row_copy(const Problem *lp, AugWork *w, TickCounter *tc) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, nc = d->ncols_total;
  mem_free(&w->row_col);
  mem_free(&w->row_val);
  w->nnz = 0;
  if (m == 0) return 0;
  int64_t *start = w->row_start;
  // Row r is counted in slot r + 1, so the running sum yields starts directly: rows with 2, 0 and
  // 1 entries give 0, 2, 2, 3.
  for (int32_t r = 0; r <= m; ++r) start[r] = 0;
  for (int32_t j = 0; j < nc; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) ++start[d->matind[k] + 1];
  for (int32_t r = 0; r < m; ++r) start[r + 1] += start[r];
  w->nnz = start[m];
  w->row_col = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(w->nnz ? w->nnz : 1)));
  w->row_val = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(w->nnz ? w->nnz : 1)));
  if (!w->row_col || !w->row_val) return ZRVERR_NO_MEMORY;
  // Place each entry at its row's running position, then shift the starts back.
  for (int32_t j = 0; j < nc; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      int64_t p = start[d->matind[k]]++;
      w->row_col[p] = j;
      w->row_val[p] = d->matval[k];
    }
  // Placing has moved each start to the end of its row (2, 2, 3 in that example). The shift must
  // run downwards, or the first value would be copied over all the others.
  for (int32_t r = m; r > 0; --r) start[r] = start[r - 1];
  start[0] = 0;
  tick_add(tc, 2 * static_cast<uint64_t>(w->nnz) + static_cast<uint64_t>(nc + m));
  return 0;
}

// The first entry of each range column names the row it belongs to. Setting 'E' makes aug_row_sign
// return 0, so the row loses its slack pair and the range column's bounds take over; this has to
// happen before any step that visits pairs.
void augsys_set_slack_row_sense(Problem *lp, char sense, TickCounter *tc) {
  LpData *d = lp->data;
  for (int32_t j = d->ncols; j < d->ncols_total; ++j)
    if (d->matend[j] > d->matbeg[j]) d->sense[d->matind[d->matbeg[j]]] = sense;
  tick_add(tc, static_cast<uint64_t>(d->ncols_total - d->ncols));
}

int augsys_start_point(Environment *env, Problem *lp, AugIterate *it, AugWork *w, AugSystemFactor *f) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total, m = d->nrows, N = nc + m;
  TickCounter *tc = env_counter(env);
  // With -1 on the columns and 1 on rows with a slack, solving K(p, q) = (0, b) gives p = A'q and
  // (AA' + Dr)q = b. That makes A'q the least-norm point satisfying the rows, before bounds are
  // considered.
  for (int32_t j = 0; j < nc; ++j) w->diag[j] = -1.0;
  for (int32_t r = 0; r < m; ++r) w->diag[nc + r] = aug_row_sign(d, r) != 0.0 ? 1.0 : 0.0;
  int st = augsys_factor_numeric(env, lp, w, f, 0, AUG_KIND_BARRIER);
  if (st) return st;
  double *t = it->z;  // z is not set yet: it serves as the right-hand side
  for (int32_t j = 0; j < nc; ++j) t[j] = 0.0;
  for (int32_t r = 0; r < m; ++r) t[nc + r] = d->rhs[r];
  augsys_factor_solve(env, f, t);  // a failed solve only marks the solver
  augsys_mult_at(lp, t + nc, it->x, tc);
  // o becomes the complementarity product aimed at for every pair: the largest distance of x to a
  // finite bound, plain or weighted by the cost. u is its root, the least distance wanted from a
  // bound.
  double o = 0.0;
  for (int32_t j = 0; j < nc; ++j) {
    if (aug_lb_finite(d->lb[j])) {
      double v = it->x[j] - d->lb[j];
      o = std::max({o, std::fabs(v), std::fabs(d->obj[j] * v)});
    }
    if (aug_ub_finite(d->ub[j])) {
      double v = d->ub[j] - it->x[j];
      o = std::max({o, std::fabs(v), std::fabs(d->obj[j] * v)});
    }
  }
  // Without this, u would be 0 and slacks could start on their bound, with a division by zero in
  // the duals.
  if (o == 0.0) o = 1.0;
  const double u = std::sqrt(o);
  for (int32_t r = 0; r < m; ++r) it->y[r] = 0.0;
  for (int32_t j = 0; j < nc; ++j) {
    const double lb = d->lb[j], ub = d->ub[j];
    double &x = it->x[j];
    it->z[j] = it->w[j] = it->v[j] = 0.0;
    const bool fl = aug_lb_finite(lb), fu = aug_ub_finite(ub);
    // A fixed column has no interior, so its duals stay 0 rather than being divided by a zero
    // width.
    if (fl && fu && lb == ub) {
      x = lb;
    } else if (fl && fu) {
      // The midpoint takes over when the box is narrower than 2u. With o = 4, u = 2 and x = -3,
      // the box [0, 10] gives x = 2, z = 2, w = 8, v = 0.5, while [0, 3] gives x = 1.5.
      const double mid = (lb + ub) / 2;
      if (x < lb + u) x = std::min(lb + u, mid);
      else if (x > ub - u) x = std::max(ub - u, mid);
      it->z[j] = o / (x - lb);
      it->w[j] = ub - x;
      it->v[j] = o / it->w[j];
    } else if (fl) {
      x = std::max(lb + u, x);
      it->z[j] = o / (x - lb);
    } else if (fu) {
      x = std::min(ub - u, x);
      it->w[j] = ub - x;
      it->v[j] = o / it->w[j];
    }
  }
  // Either branch gives the product o, as u * u = o. With o = 4, a slack of 0.5 becomes 2 with
  // dual 2, and a slack of 8 gets dual 0.5.
  for (int32_t r = 0; r < m; ++r) {
    double &x = it->x[nc + r], &z = it->z[nc + r];
    if (aug_row_sign(d, r) == 0.0) x = z = 0.0;
    else if (x < u) x = z = u;
    else z = o / x;
  }
  tick_add(tc, 4 * static_cast<uint64_t>(N));
  return 0;
}

double augsys_compl_at_step(const Problem *lp, const AugIterate *it, const AugWork *w, TickCounter *tc, double ap,
                            double ad) {
  // Steps of 0 give the current complementarity, but the directions are still read and must be
  // finite, because 0 times infinity is NaN.
  double s = 0.0;
  for_pairs(lp->data, it, w, [&](double t, double z, double dt, double dz, int, int32_t) {
    s += (t + ap * dt) * (z + ad * dz);
  });
  tick_add(tc, static_cast<uint64_t>(lp->data->ncols_total + lp->data->nrows));
  return s;
}

// Both objectives are held in minimization form, whatever the sense of the problem. Run this after
// each change of the iterate and before augsys_measures, which takes its norms from rp and rd.
void augsys_residuals(const Problem *lp, AugIterate *it, AugWork *w, TickCounter *tc) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total, m = d->nrows;
  const double s = static_cast<double>(d->objsense);
  // rp = b - A x - Y x_slack
  augsys_mult_a(lp, it->x, w->rp, 1, tc);
  for (int32_t r = 0; r < m; ++r) w->rp[r] = d->rhs[r] - w->rp[r];
  // rd over the columns: s c - A'y + s Q x - z + v; the Q kernel subtracts s Q x.
  for (int32_t j = 0; j < nc; ++j) w->rd[j] = 0.0;
  augsys_sub_q_times(lp, it->x, w->rd, tc);
  double h = 0.0;
  for (int32_t j = 0; j < nc; ++j) h += it->x[j] * w->rd[j];
  // rd holds -sQx here, so the sum is -s x'Qx, and multiplying by -s / 2 relies on s being 1 or
  // -1. For Q = 2, x = 3, s = 1 the sum is -18 and h is 9.
  h = -s * h / 2;  // x'Qx/2
  double *aty = w->rd + nc;  // row part is scratch until written below
  double c_x = 0.0;
  for (int32_t j = 0; j < nc; ++j) {
    double a = 0.0;
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) a += d->matval[k] * it->y[d->matind[k]];
    // Subtracting the old rd[j] adds sQx, so h has to be taken before this loop overwrites it.
    w->rd[j] = s * d->obj[j] - a - w->rd[j] - it->z[j] + it->v[j];
    c_x += d->obj[j] * it->x[j];
  }
  // Slacks carry no cost, which leaves the row multiplier and the slack's dual. On an 'E' row both
  // terms vanish while z is 0.
  for (int32_t r = 0; r < m; ++r) aty[r] = -aug_row_sign(d, r) * it->y[r] - it->z[nc + r];
  it->compl_ = augsys_compl_at_step(lp, it, w, tc, 0.0, 0.0);
  it->primal_obj = s * (c_x + h);
  double dual = 0.0;
  for (int32_t r = 0; r < m; ++r) dual += d->rhs[r] * it->y[r];
  for (int32_t j = 0; j < nc; ++j) {
    if (aug_lb_finite(d->lb[j])) dual += d->lb[j] * it->z[j];
    if (aug_ub_finite(d->ub[j])) dual -= d->ub[j] * it->v[j];
  }
  it->dual_obj = dual - s * h;
  it->gap = s * (it->primal_obj - it->dual_obj);
  tick_add(tc, 3 * static_cast<uint64_t>(nc + m));
}

void augsys_measures(const Problem *lp, const AugIterate *it, AugWork *w, int32_t *pfeas, int32_t *dfeas,
                     TickCounter *tc) {
  const int64_t m = lp->data->nrows, N = lp->data->ncols_total + m;
  w->norm_x = vec_norm1(N, it->x, tc);
  w->norm_y = vec_norm1(m, it->y, tc);
  w->norm_z = vec_norm1(N, it->z, tc);
  w->pinf = vec_norm1(m, w->rp, tc);
  w->dinf = vec_norm1(N, w->rd, tc);
  w->pinf_max = vec_norm_inf(m, w->rp, tc);
  w->dinf_max = vec_norm_inf(N, w->rd, tc);
  // The flags are raised here but not lowered, so they record that feasibility was reached at some
  // pass; the caller must initialise them.
  if (w->pinf < (w->norm_x + 1) * w->eps) *pfeas = 1;
  if (w->dinf < (w->norm_y + 1 + w->norm_z) * w->eps) *dfeas = 1;
}

int augsys_termination(Environment *env, Problem *lp, AugIterate *it, AugWork *w, int64_t k, int32_t pfeas,
                       int32_t dfeas, TickCounter *tc) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total, m = d->nrows;
  const double eps = w->eps, s = static_cast<double>(d->objsense), off = d->objoffset;
  // The slot after the current one in a ring of 20 is the oldest. If pass k is stored at k % 20,
  // pass 500 reads slot 1, written at pass 481.
  const int slot = static_cast<int>((k + 1) % 20);
  // A zero history entry counts as no progress and avoids a division by zero.
  auto ratio = [](double a, double h) { return h == 0.0 ? 1.0 : a / h; };
  const double rc = ratio(it->compl_, w->hist_compl[slot]), rg = std::fabs(ratio(it->gap, w->hist_gap[slot]));
  const double rp = ratio(w->pinf, w->hist_pinf[slot]), rdd = ratio(w->dinf, w->hist_dinf[slot]);
  const double P = std::fabs(it->primal_obj), D = std::fabs(it->dual_obj), C = std::fabs(it->compl_);
  int code = 0;
  // A NaN anywhere in the measures is numerical trouble, whatever the display.
  if (std::isnan(it->primal_obj) || std::isnan(it->dual_obj) || std::isnan(w->pinf) || std::isnan(w->dinf) ||
      std::isnan(it->compl_)) {
    code = AUG_NUMERIC_TROUBLE;
  } else if ((1 + D) * eps > std::fabs(it->gap) && w->pinf < (1 + w->norm_x) * eps &&
             w->dinf < (1 + w->norm_y + w->norm_z) * eps) {
    code = AUG_FIRST_ORDER_OPTIMAL;
  } else if (k >= std::max<int64_t>(500, kParamBarStallFrom.get(env)) &&
             ((pfeas && dfeas && rc > 0.9 && rg > 0.9) || (pfeas && !dfeas && rdd > 0.99) ||
              (!pfeas && dfeas && rp > 0.99) || (!pfeas && !dfeas && rp > 0.99 && rdd > 0.99))) {
    // Stalled: over the ring's span the measures that still matter have hardly shrunk. Infeasible
    // sides are judged by their residual, and a point feasible on both sides by complementarity
    // and gap. The parameter can delay this test beyond pass 500 but not advance it.
    code = 6;
  }
  if (code == 0 && eps * (std::max(P, D) + 1) > C) {
    // With z and v zero where a bound is infinite, primal minus dual objective equals C + x'rd -
    // y'rp + (ub - x - w)'v. These are the last three terms; when they outweigh a tiny C a
    // hundredfold, the gap comes from infeasibility, not complementarity.
    double pp = vec_dot(nc + m, it->x, w->rd, tc), d1 = vec_dot(m, it->y, w->rp, tc), d2 = 0.0;
    for (int32_t j = 0; j < nc; ++j)
      if (aug_ub_finite(d->ub[j])) d2 += (d->ub[j] - it->x[j] - it->w[j]) * it->v[j];
    if (std::fabs(pp) >= 100 * C || std::fabs(d1) + std::fabs(d2) >= 100 * C) {
      if (C > D && C > P) code = 3;
      else if (C > D) code = 2;
      else if (C > P) code = 3;
    }
  }
  if (code == 0) {
    // s times the stored value restores the user's objective, to which the offset belongs; the
    // outer s returns to minimization. When maximizing, a stored -50 with offset 10 means 60 and
    // is compared as -60 < -R.
    const double R = w->objrange;
    if (s * (s * it->primal_obj + off) < -R) code = bar_beyond_range(R, true);
    else if (s * (off + s * it->dual_obj) > R) code = bar_beyond_range(R, false);
    else if (k >= w->itlim) code = 10;
    else if (D > 9.999999999999999e75 || P > 9.999999999999999e75 || it->compl_ > 1e75 || w->norm_x > 1e75 ||
             w->norm_y > 1e75 || w->norm_z > 1e75)
      code = AUG_NUMERIC_TROUBLE;
  }
  // Stops from outside override the verdict.
  if (splx_call_lp_callback(env, lp, 6)) code = 13;
  else if (int lim = limit_check_termination(env)) code = lim;
  return code;
}

// The corrector aims at (t + dt)(z + dz) = mu and takes dt * dz from the directions already in the
// record, so call it before they are overwritten. With t = 2, z = 3, dt = -1, dz = 0.5, mu = 1 the
// predictor gives -6 and the corrector -4.5.
void augsys_compl_rhs(const Problem *lp, const AugIterate *it, AugWork *w, int corrector, TickCounter *tc,
                      double mu) {
  const LpData *d = lp->data;
  const int64_t N = d->ncols_total + d->nrows;
  for (int64_t i = 0; i < N; ++i) w->rc_lower[i] = w->rc_upper[i] = 0.0;
  for_pairs(d, it, w, [&](double t, double z, double dt, double dz, int kind, int32_t i) {
    double v = -t * z;
    if (corrector) v += mu - dt * dz;
    (kind == 1 ? w->rc_upper : w->rc_lower)[i] = v;
  });
  tick_add(tc, static_cast<uint64_t>(N));
}

void augsys_step_length(Environment *env, const Problem *lp, const AugIterate *it, AugWork *w) {
  const bool quad = lp_has_qobj(lp) != 0;
  const double f = quad ? 0.9995 : 0.99995;
  double ap = 1.05, ad = 1.05;
  // Shortens a to the ratio at which the value reaches zero: t = 1, dt = -2 turns 1.05 into 0.5.
  // The factor f enters the second test alone and is not applied to the result, so keeping
  // strictly inside the bounds is up to the caller.
  auto cut = [f](double t, double dt, double &a) {
    if (a * dt + t < 0) a = -t / dt;
    if (t + dt * f * a <= 0) a = 0.49999 * a;
  };
  for_pairs(lp->data, it, w, [&](double t, double z, double dt, double dz, int, int32_t) {
    cut(t, dt, ap);
    cut(z, dz, ad);
  });
  tick_add(env_counter(env), static_cast<uint64_t>(lp->data->ncols_total + lp->data->nrows));
  // Qx ties the primal step to the dual residual; with unequal steps a term sQ(ap - ad)dx would
  // remain in rd.
  if (quad) ap = ad = std::min(ap, ad);
  w->step_p = ap;
  w->step_d = ad;
}

// Adds to the right-hand sides that augsys_compl_rhs filled, using the steps from
// augsys_step_length, so both must run first. Returns how many pairs lay outside the band; 0 means
// nothing was changed.
int64_t augsys_central_correction(Environment *, const Problem *lp, const AugIterate *it, AugWork *w,
                                  TickCounter *tc, double mu) {
  const double ap = std::min(w->step_p, 1.0), ad = std::min(w->step_d, 1.0);
  if (it->npairs == 0) return 0;
  const double T = augsys_compl_at_step(lp, it, w, tc, ap, ad) / it->npairs;
  // The average product at the trial point replaces the caller's mu unless it is negative.
  if (!(T < 0)) mu = T;
  int64_t count = 0;
  for_pairs(lp->data, it, w, [&](double t, double z, double dt, double dz, int kind, int32_t i) {
    const double v = (t + ap * dt) * (z + ad * dz);
    // Products are pulled into [0.1 mu, 10 mu], with the decrease capped. For mu = 1, v = 0.02
    // adds 0.08, v = 3 adds nothing, and v = 50 asks for -40 but gets -10.
    const double target = v > 10 * mu ? 10 * mu : v > 0.1 * mu ? v : 0.1 * mu;
    (kind == 1 ? w->rc_upper : w->rc_lower)[i] += std::max(-10 * mu, target - v);
    if (target != v) ++count;
  });
  return count;
}

// The shifts follow the signs of K, negative on columns and positive on rows, pushing pivots away
// from zero. They accumulate in diag, so apply them once to each freshly computed diagonal.
void augsys_regularize_diag(Environment *env, const Problem *lp, AugWork *w, double col_reg, double row_reg) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total;
  for (int32_t j = 0; j < nc; ++j)
    if (w->quad_mask[j]) w->diag[j] -= col_reg;
  for (int32_t r = 0; r < d->nrows; ++r)
    if (aug_row_sign(d, r) == 0.0) w->diag[nc + r] += row_reg;
  tick_add(env_counter(env), static_cast<uint64_t>(nc + d->nrows));
}
