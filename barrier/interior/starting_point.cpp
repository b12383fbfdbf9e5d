// Starting points of the normal-equations barrier: the least-squares start
// with its four shift variants, the removal of dependent equality rows that
// its factorization reveals, the constant start of the self-dual variant 2
// (and its conic twin), and the initial tau/kappa ratio.
#include <cmath>
#include <cstring>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/ordering/ordering.h"
#include "runtime/params.h"

namespace {


// Falls back to variant 1 without an environment, when the parameter cannot be read, or when the
// value lies outside 1 to 4.
int start_alg(Environment *env) {
  int32_t v = 1;
  if (!env || param_get_int(env, ZRV_PARAM_BARSTARTALG, &v)) v = 1;
  return (v >= 1 && v <= 4) ? v : 1;
}

// Returns 0 when there is no environment or the read fails; callers take a value that is not
// positive as "not set".
double hidden_dbl(Environment *env, int num) {
  double v = 0.0;
  if (!env || param_get_dbl(env, num, &v)) v = 0.0;
  return v;
}

// x_norm_ref, tau, kappa and, in self-dual mode, the tau/kappa ratio.
double finish_start(BarrierWork *work, double kappa, TickCounter *counter) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  // Measured on the finished x and s, so the primals must be filled before this call. The added 1
  // keeps the reference away from zero.
  st->x_norm_ref = bar_norm_inf_xs(int64_t(n) + m, n, lp->flags, it->x, it->s, counter) + 1.0;
  it->tau = 1.0;
  it->tau_dual = 1.0;
  it->kappa = kappa;
  return st->selfdual ? bar_init_ratio(lp, it, st, counter) : 0.0;
}

}  // namespace

// Tunes the primal shift p to the size of the right-hand side, then limits it when some column has
// a very narrow box. A zero bnorm skips the first part, and rho = 1e20, meaning no boxed column
// was found, skips the second.
double bar_start_shift_adjust(double p, double bnorm, double rho) {
  if (bnorm != 0.0) {
    // A large right-hand side takes over: p = 5 with bnorm = 20000 gives max(5, 200) = 200.
    if (std::max(p, bnorm / 100.0) >= 100.0)
      p = std::max(p, bnorm / 100.0);
    else if (p < bnorm / 10.0) {
      // A shift far below a moderate bnorm is raised to its size: p = 1 with bnorm = 50 becomes
      // 51. With bnorm = 500 the candidate 501 is too large and p stays 1.
      if (bnorm + 1.0 < 100.0) p = bnorm + 1.0;
    } else if ((p >= bnorm && p <= 1.0) || (bnorm > 10.0 && p < 10.0))
      p = 10.0;
    else
      p = std::max(1.0, p);
  }
  // A shift much larger than the narrowest box would start far outside it. For rho = 1e-5 the
  // limit is 101, so p = 500 becomes 101. For rho = 5e-4 the limit is 5001, so p = 2000 passes it
  // but is then cut to 100.
  if (rho < 0.001) {
    if (p > rho * 1e7 + 1.0)
      p = rho * 1e7 + 1.0;
    else if (p > 1000.0)
      p = 100.0;
  }
  return p;
}

// Sets the starting kappa from the objective gap at the current x, y, z and w, which must be
// final, as must tau. The value already in it->kappa is kept unless the gap is negative or kappa
// is zero.
double bar_init_ratio(BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter) {
  const int n = lp->cols, m = lp->rows;
  double c = 0.0, b = 0.0;
  for (int j = 0; j < n; j++) c += lp->cost[j] * it->x[j];
  for (int i = 0; i < m; i++) b += lp->rhs[i] * it->y[i];
  double gap = lp->objsen * c - b;
  if (bar_has_upper(lp))
    for (int j = 0; j < n; j++)
      if (lp->ub[j] < BAR_INF) gap += lp->ub[j] * it->w[j];
  if (bar_explicit_lower(lp))
    for (int j = 0; j < n; j++)
      if (lp->lb[j] > -BAR_INF) gap -= lp->lb[j] * it->z[j];
  // Taking kappa = -gap makes gap + kappa start at zero. A gap of -5 with tau = 1 gives kappa = 5
  // and a ratio of 0.2. The next line turns a zero kappa into 1, so the division is defined.
  if (gap < 0.0) it->kappa = -gap;
  if (it->kappa == 0.0) it->kappa = 1.0;
  double ratio = it->tau / it->kappa;
  st->ratio_norm = ratio;
  // The whole history gets the first ratio, so later comparisons have no unset entries to read.
  for (double &h : st->ratio_hist) h = ratio;
  tick_add(counter ? counter : tick_default_counter(), 2 * uint64_t(n) + uint64_t(m) + 12);
  return ratio;
}

// Builds the least-squares start: solve for x, estimate the duals, then push both away from their
// bounds by the shifts P and D. A nonzero return is a hard error. Doubtful solves are reported
// through *status, which is written only in that case, so the caller must initialise it. st->dy
// and st->rhs_y serve as work space and are overwritten.
int bar_start_point(Environment *env, BarrierWork *work, int *status) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  TickCounter *counter = env_counter(env);
  const int n = lp->cols, m = lp->rows;
  const int nm = n + m;
  const int alg = start_alg(env);
  const bool upper = bar_has_upper(lp), lower = bar_explicit_lower(lp);
  const double sign = lp->objsen;
  double *x = it->x, *y = it->y, *z = it->z, *s = it->s, *w = it->w;
  double *theta = st->theta, *r = st->rhs_y;

  // 1-2. Norms and the start diagonal.
  st->primal_feasible_seen = 0;
  st->dual_feasible_seen = 0;
  const double bnorm = bar_norm_inf(lp->rhs, m, counter);
  const double cnorm = bar_norm_inf(lp->cost, n, counter);
  const bool zero_rhs = bnorm == 0.0;
  // Unit scaling turns the normal equations into a plain least-squares problem. Equality rows get
  // 0 because they have no slack to share the residual. bar_factor_normal reads theta, so it must
  // be complete before that call.
  for (int j = 0; j < n; j++) theta[j] = 1.0;
  for (int i = 0; i < m; i++) theta[n + i] = bar_row_eq(lp, i) ? 0.0 : 1.0;

  // 3. Reference point x0 (held in x) and the row right-hand side r.
  bool shifted = false;
  if (zero_rhs) {
    for (int k = 0; k < nm; k++) x[k] = 0.0;
    if (upper) {
      // In a boxed column x and its upper slack share the least-squares weight, which halves the
      // scale. The loop after this one sets columns without a finite lower bound back to 1.
      for (int j = 0; j < n; j++)
        if (lp->ub[j] < BAR_INF) theta[j] = 0.5;
      if (lower)
        for (int j = 0; j < n; j++)
          if (!(lp->lb[j] > -BAR_INF)) theta[j] = 1.0;
    }
    for (int j = 0; j < n; j++) {
      const bool lf = lp->lb[j] > -BAR_INF, uf = lp->ub[j] < BAR_INF;
      if (upper && !lower) {
        if (uf) x[j] = 0.5 * lp->ub[j];
      } else if (lower && !upper) {
        if (lf) x[j] = lp->lb[j];
      } else if (lower && upper) {
        if (lf && uf)
          x[j] = (lp->ub[j] - lp->lb[j]) * 0.5;
        else if (uf)
          x[j] = lp->ub[j];
        else if (lf)
          x[j] = lp->lb[j];
      }
    }
    shifted = true;
  } else if (lower) {
    for (int k = 0; k < nm; k++) x[k] = 0.0;
    for (int j = 0; j < n; j++) {
      if (lp->lb[j] > -BAR_INF && lp->lb[j] != 0.0)
        x[j] = lp->lb[j];
      else if (upper && !(lp->lb[j] > -BAR_INF) && lp->ub[j] < BAR_INF)
        x[j] = lp->ub[j];
    }
    shifted = true;
  }
  // The solve works on the part of the right-hand side that the reference point leaves over.
  // Without a reference point x has not been set yet, so it must not enter the product.
  if (shifted) {
    if (int e = bar_mat_vec(env, work, x, r)) return e;
    for (int i = 0; i < m; i++) r[i] = lp->rhs[i] - r[i];
  } else {
    for (int i = 0; i < m; i++) r[i] = lp->rhs[i];
  }
  tick_add(counter, 3 * uint64_t(nm) + 2);

  // 4-5. Factorization and the primal least-squares solve.
  if (int e = bar_factor_normal(env, work)) return e;
  const int dim = work->factor ? work->factor->dim : m;
  // The factor's system can be larger than the m rows; the extra right-hand-side entries belong to
  // no row and must not carry old values.
  for (int k = m; k < dim; k++) r[k] = 0.0;
  int flag = 1;
  if (int e = bar_solve_normal_check(env, work, st->dy, r, &flag)) return e;
  const bool primal_bad = flag == 2;
  if (primal_bad) *status = 3;
  // This overwrites the reference point in x, which has already done its work in r.
  if (int e = bar_mat_tvec(env, work, st->dy, x)) return e;

  // 6. Dual estimate.
  if (alg == 2 || alg == 4) {
    // The least-squares y solves (A A')y = A c under the start scaling. z only carries the signed
    // cost here, with zero cost on the slacks, and is refilled with A'y below.
    for (int j = 0; j < n; j++) z[j] = sign * lp->cost[j];
    for (int i = 0; i < m; i++) z[n + i] = 0.0;
    if (int e = bar_mat_vec(env, work, z, r)) return e;
    for (int k = m; k < dim; k++) r[k] = 0.0;
    flag = primal_bad ? 0 : 1;
    if (int e = bar_solve_normal_check(env, work, y, r, &flag)) return e;
    if (flag == 2) *status = 2;
  } else {
    // With y = 0 the dual estimate below reduces to the signed cost itself.
    for (int i = 0; i < m; i++) y[i] = 0.0;
  }

  // 7. Dual residual of y.
  if (int e = bar_mat_tvec(env, work, y, z)) return e;
  // Forms c - A'y. A free column has no bound multiplier, so its entry is 0; a slack has no cost,
  // which leaves the plain negation in the next loop.
  for (int j = 0; j < n; j++)
    z[j] = (bar_lb_finite(lp, j) || bar_ub_finite(lp, j)) ? sign * lp->cost[j] - z[j] : 0.0;
  for (int i = 0; i < m; i++) z[n + i] = -z[n + i];

  // 8. Primal completion.
  if (lower)
    for (int j = 0; j < n; j++)
      if (lp->lb[j] > -BAR_INF) x[j] += lp->lb[j];
  if (zero_rhs && upper)
    for (int j = 0; j < n; j++)
      if (lp->ub[j] < BAR_INF) {
        // Splits the distance evenly and restores x + s = ub: for ub = 10 and x = 4, s = 3 and x =
        // 7. s has to be computed first, because the next line changes x.
        s[j] = (lp->ub[j] - x[j]) * 0.5;
        x[j] = (x[j] + lp->ub[j]) * 0.5;
      }
  for (int i = 0; i < m; i++)
    if (bar_row_eq(lp, i)) x[n + i] = 0.0;

  // 9. Primal shift.
  double p;
  // Variants 3 and 4 take the mean distance to the bound as the shift. Equality slacks were zeroed
  // just above, so they add nothing to the sum but still count in the divisor. Distances 3, 1 and
  // 0 give 4/3.
  if (alg == 3 || alg == 4) {
    double S = 0.0;
    if (lower) {
      for (int j = 0; j < n; j++) {
        if (lp->lb[j] > -BAR_INF)
          S += std::fabs(x[j] - lp->lb[j]);
        else if (upper && lp->ub[j] < BAR_INF)
          S += std::fabs(lp->ub[j] - x[j]);
        else
          S += std::fabs(x[j]);
      }
      for (int i = 0; i < m; i++) S += std::fabs(x[n + i]);
    } else {
      for (int k = 0; k < nm; k++) S += std::fabs(x[k]);
    }
    p = nm > 0 ? S / nm : 0.0;
    if (p == 0.0) p = 1.0;
  } else {
    // Variants 1 and 2 take the worst violation. Starting at -1 makes p at least 1 before the
    // adjustment: a smallest entry of -7 gives p = 7, while a point with positive entries gives p
    // = 1.
    double h = -1.0;
    if (lower) {
      for (int j = 0; j < n; j++) {
        if (lp->lb[j] > -BAR_INF)
          h = std::min(h, x[j] - lp->lb[j]);
        else if (upper && lp->ub[j] < BAR_INF)
          h = std::min(h, lp->ub[j] - x[j]);
      }
      for (int i = 0; i < m; i++) h = std::min(h, x[n + i]);
    } else {
      for (int k = 0; k < nm; k++) h = std::min(h, x[k]);
    }
    if (zero_rhs && upper)
      for (int j = 0; j < n; j++)
        if (lp->ub[j] < BAR_INF) h = std::min(h, s[j]);
    p = -h;
    // rho becomes the narrowest box width. Widths up to 1e-10 are passed over, so that fixed
    // columns do not force the shift down.
    double rho = 1e20;
    if (upper)
      for (int j = 0; j < n; j++)
        if (lp->lb[j] > -BAR_INF && lp->ub[j] < BAR_INF) {
          double g = lp->ub[j] - lp->lb[j];
          if (g > 1e-10) rho = std::min(rho, g);
        }
    p = bar_start_shift_adjust(p, zero_rhs ? 0.0 : bnorm, rho);
  }

  // 10. Dual shift.
  double d;
  if (alg == 1 || alg == 3) {
    // A large primal shift sets the dual one, with 1 + cnorm as the limit. For cnorm = 5, p = 120
    // gives d = 6 because 12 > 6, and p = 24 gives d = 2.
    if (p / 12.0 > 1.0) {
      d = (p / 10.0 > 1.0 + cnorm) ? 1.0 + cnorm : p / 12.0;
    } else {
      // Looks for a cost whose sign would make the multiplier of its bound negative at y = 0. If
      // there is one, d is 1; otherwise it is the mean absolute cost, at least 1, so costs 4 and 8
      // give 6.
      bool negative = false;
      for (int j = 0; j < n && !negative; j++) {
        if (bar_lb_finite(lp, j))
          negative = sign * lp->cost[j] < 0.0;
        else if (bar_ub_finite(lp, j))
          negative = -sign * lp->cost[j] < 0.0;
      }
      if (negative) {
        d = 1.0;
      } else {
        double sum = 0.0;
        for (int j = 0; j < n; j++) sum += std::fabs(lp->cost[j]);
        d = std::max(1.0, n > 0 ? sum / n : 0.0);
      }
    }
  } else {
    // Variants 2 and 4 use the smallest dual estimate. Zero entries count, so one free column is
    // enough to bring the result down to the floor of 1.
    double zmin = 1e300;
    for (int k = 0; k < nm; k++) zmin = std::min(zmin, std::fabs(z[k]));
    d = std::max(1.0, nm > 0 ? zmin : 0.0);
  }
  // Free columns raise the dual shift to at least 1000, or to the mean of the nonzero absolute
  // costs when that is larger: a mean of 2500 gives at least 2500.
  if (lp->free_count > 0) {
    double sum = 0.0;
    int64_t cnt = 0;
    for (int j = 0; j < n; j++)
      if (lp->cost[j] != 0.0) {
        sum += std::fabs(lp->cost[j]);
        cnt++;
      }
    double a = cnt ? sum / double(cnt) : 0.0;
    d = std::max(std::max(1000.0, a), d);
  }

  // 11. Shift values, overridden by the hidden parameters when positive.
  const double hp = hidden_dbl(env, kParamBarStartPrimalShift.number), hd = hidden_dbl(env, kParamBarStartDualShift.number);
  const double P = hp > 0.0 ? hp : p;
  // The floor of 0.001 * cnorm applies to the computed shift and not to an override. With cnorm =
  // 5e6 and d = 1000, D becomes 5000.
  const double D = hd > 0.0 ? hd : std::max(0.001 * cnorm, d);
  st->start_primal = P;
  st->start_dual = D;

  // 12. Duals.
  for (int j = 0; j < n; j++) {
    const double a = z[j];
    const bool lf = bar_lb_finite(lp, j), uf = bar_ub_finite(lp, j);
    if (upper) {
      // For a boxed column z - w equals the estimate a, so the shift leaves the dual residual
      // unchanged. With D = 1, a = 3 gives z = 4 and w = 1, and a = -3 gives z = 1 and w = 4. A
      // column with one bound has no second multiplier to balance it and takes max(D, |a|)
      // instead.
      if (lf && uf) {
        if (a > 0.0) {
          z[j] = a + D;
          w[j] = D;
        } else {
          z[j] = D;
          w[j] = D - a;
        }
      } else if (uf) {
        w[j] = std::max(D, std::fabs(a));
        z[j] = 0.0;
      } else if (lf) {
        z[j] = std::max(D, std::fabs(a));
        w[j] = 0.0;
      } else {
        z[j] = w[j] = 0.0;
      }
    } else {
      z[j] = lf ? std::max(D, std::fabs(a)) : 0.0;
    }
  }
  for (int i = 0; i < m; i++) z[n + i] = bar_row_eq(lp, i) ? 0.0 : std::max(D, std::fabs(z[n + i]));

  // 13. Primals.
  for (int j = 0; j < n; j++) {
    const bool lf = bar_lb_finite(lp, j), uf = bar_ub_finite(lp, j);
    if (!lower) {
      // The slack below is measured from this new x, so the order matters. x + s may still miss
      // ub: with P = 7, x = 4 and ub = 10 both become 7.
      x[j] = std::max(P, std::fabs(x[j]));
      if (upper) s[j] = uf ? std::max(P, std::fabs(lp->ub[j] - x[j])) : 0.0;
      continue;
    }
    // A column with neither bound keeps its least-squares value; the shift applies to distances
    // from a bound.
    if (lf) x[j] = lp->lb[j] + std::max(P, std::fabs(x[j] - lp->lb[j]));
    if (upper) {
      if (uf) {
        s[j] = std::max(P, std::fabs(lp->ub[j] - x[j]));
        // With an upper bound alone, x can follow the slack, which makes x + s = ub hold up to
        // rounding.
        if (!lf) x[j] = lp->ub[j] - s[j];
      } else {
        s[j] = 0.0;
      }
    }
  }
  for (int i = 0; i < m; i++) x[n + i] = bar_row_eq(lp, i) ? 0.0 : std::max(P, std::fabs(x[n + i]));
  tick_add(counter, 12 * uint64_t(nm) + 2);

  // 14. Reference norm, tau and kappa.
  finish_start(work, st->selfdual ? 1.0 : 0.0, counter);
  return 0;
}

namespace {

void identity(int32_t *p, int m) {
  for (int k = 0; k < m; k++) p[k] = k;
}

// Applies the row permutation perm (new position k holds old position
// perm[k]) to the model's rows and to the row parts of the iterate. The rows
// go first: their permutation is the only step that can fail, and it leaves
// everything unchanged when it does.
int permute_rows_and_iterate(Environment *env, BarrierLp *lp, BarrierIterate *it, const int32_t *perm,
                             int32_t *scratch, TickCounter *counter) {
  // The slack parts of x and z start at offset n and must move in step with the rows and y.
  const int n = lp->cols, m = lp->rows;
  if (int e = chol_permute_rows(env, lp->threads, lp, perm, scratch, counter)) return e;
  chol_permute_in_place(m, perm, it->y, scratch, counter);
  chol_permute_in_place(m, perm, it->x + n, scratch, counter);
  chol_permute_in_place(m, perm, it->z + n, scratch, counter);
  return 0;
}

}  // namespace

// Moves dependent equality rows to the end and replaces the factor by a smaller one that leaves
// them out. It needs the pivots of a finished factorization, with the rows still in that factor's
// order. It ends after bar_symbolic_normal without computing new numerical values. When there is
// nothing to remove it returns 0 and changes nothing.
int bar_start_dependent_rows(Environment *env, BarrierWork *work) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  CholeskyFactor *f = work->factor;
  TickCounter *counter = env_counter(env);
  const int m = lp->rows;
  // With dense columns present the pivots are not used to judge dependence, and the rows stay as
  // they are.
  if (work->dense && work->dense->total > 0) return 0;
  if (!f || m <= 0) return 0;

  // Dependent positions: a pivot below 1e-10 on an equality row.
  int dependent = 0;
  // The factor's dimension may differ from m, so the scan stays within both the pivots and the
  // rows.
  const int scan = std::min(m, f->dim);
  for (int k = 0; k < scan; k++)
    if (std::fabs(f->diag[k]) < 1e-10 && bar_row_eq(lp, k)) dependent++;
  tick_add(counter, uint64_t(scan) + 1);
  if (dependent == 0) return 0;

  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * uint64_t(m)));
  int32_t *scratch = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * uint64_t(m)));
  if (!order || !scratch) {
    mem_free(&order);
    mem_free(&scratch);
    return ZRVERR_NO_MEMORY;
  }
  // New order in the model's own row numbers: independent rows first in
  // their factor order, dependent rows last, the first one found at the end.
  int front = 0, back = m - 1;
  // For perm = {2, 0, 3, 1} with position 1 dependent, order becomes {2, 3, 1, 0}. The test must
  // match the counting loop above exactly, because the new factor's dimension is m minus that
  // count.
  for (int k = 0; k < m; k++) {
    bool dep = k < scan && std::fabs(f->diag[k]) < 1e-10 && bar_row_eq(lp, k);
    if (dep)
      order[back--] = f->perm[k];
    else
      order[front++] = f->perm[k];
  }

  // The smaller factor is made before anything moves, so that a failure
  // leaves the rows in the order of the factor they belong to.
  CholeskyFactor *nf = nullptr;
  int status = bar_factor_create(env, &nf, m, m - dependent, 0, f->threads);
  if (status) {
    bar_factor_free(&nf, counter);
    mem_free(&order);
    mem_free(&scratch);
    return status;
  }
  // Back into the model's own row order (the inverse of the factor's order).
  status = permute_rows_and_iterate(env, lp, it, f->iperm, scratch, counter);
  if (status) {
    bar_factor_free(&nf, counter);
    mem_free(&order);
    mem_free(&scratch);
    return status;
  }
  bar_factor_free(&work->factor, counter);
  work->factor = nf;
  std::memcpy(nf->perm, order, sizeof(int32_t) * size_t(m));
  for (int k = 0; k < m; k++) nf->iperm[order[k]] = k;
  // The row copy is derived from the rows, so it is rebuilt after each move and before the
  // analysis that follows.
  bar_build_row_copy(lp, counter);
  status = bar_symbolic_normal(env, work, 0);
  // The permutation is read after the analysis, so that rows and iterate follow the order the new
  // factor ends up with.
  if (!status) status = permute_rows_and_iterate(env, lp, it, nf->perm, scratch, counter);
  if (status) {
    // The rows stand in the model's own order: an identity permutation lets
    // the driver's restore leave them there.
    identity(nf->perm, m);
    identity(nf->iperm, m);
    bar_build_row_copy(lp, counter);
    mem_free(&order);
    mem_free(&scratch);
    return status;
  }
  // The factor places only the independent rows; the dependent ones keep
  // the trailing positions in both arrays of the permutation pair.
  for (int k = nf->dim; k < m; k++) {
    // The multiplier of a dropped row is set to zero, since the smaller factor gives no solution
    // component for it.
    nf->iperm[nf->perm[k]] = k;
    it->y[k] = 0.0;
  }
  bar_build_row_copy(lp, counter);
  mem_free(&order);
  mem_free(&scratch);
  return 0;
}

namespace {

// Gives every column and slack a constant distance from its bound, without any factorization or
// solve, and returns tau/kappa. The hidden shifts replace the default of 1 when they are positive.
double start_simple(Environment *env, BarrierWork *work, bool conic) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  st->primal_feasible_seen = 0;
  st->dual_feasible_seen = 0;
  const double hp = hidden_dbl(env, kParamBarStartPrimalShift.number), hd = hidden_dbl(env, kParamBarStartDualShift.number);
  const double P = hp > 0.0 ? hp : 1.0, D = hd > 0.0 ? hd : 1.0;
  st->start_primal = P;
  st->start_dual = D;
  // The conic call goes by whether the slack array exists, not by the upper-bound flag of the
  // model.
  const bool with_s = conic ? it->s != nullptr : bar_has_upper(lp);
  for (int j = 0; j < n; j++) {
    const bool lf = lp->lb[j] > -BAR_INF, uf = lp->ub[j] < BAR_INF;
    if (conic || bar_explicit_lower(lp)) {
      // The lower bound takes precedence in a box, and s is set to P regardless of the width. With
      // lb = 0, ub = 10 and P = 1 both x and s start at 1, and the missing 8 remains as residual
      // of the upper bound.
      it->x[j] = lf ? lp->lb[j] + P : (uf ? lp->ub[j] - P : 0.0);
      it->z[j] = lf ? D : 0.0;
    } else {
      it->x[j] = P;
      it->z[j] = D;
    }
    if (with_s) {
      it->w[j] = uf ? D : 0.0;
      it->s[j] = uf ? P : 0.0;
    }
  }
  for (int i = 0; i < m; i++) {
    const bool eq = bar_row_eq(lp, i);
    it->x[n + i] = eq ? 0.0 : P;
    it->z[n + i] = eq ? 0.0 : D;
    it->y[i] = 0.0;
  }
  TickCounter *counter = env_counter(env);
  tick_add(counter, 4 * (uint64_t(n) + uint64_t(m)) + 2);
  // The flag is set on a local copy, so the model itself keeps its flags.
  BarrierLp view = *lp;
  if (conic && with_s) view.flags |= BAR_FLAG_UPPER;  // the reference norm takes s into account
  st->x_norm_ref = bar_norm_inf_xs(int64_t(n) + m, n, view.flags, it->x, it->s, counter) + 1.0;
  it->tau = 1.0;
  it->tau_dual = 1.0;
  it->kappa = 1.0;
  // The kappa of 1 set above is provisional: a negative objective gap replaces it here.
  return bar_init_ratio(lp, it, st, counter);
}

}  // namespace

double bar_start_simple(Environment *env, BarrierWork *work) { return start_simple(env, work, false); }

double bar_start_simple_conic(Environment *env, BarrierWork *work) { return start_simple(env, work, true); }
