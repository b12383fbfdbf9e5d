// The normal-equations barrier driver and the small routines of its
// neighbourhood: rescaling by tau, copying the solution, switching ranged
// rows, converting the kept iterate on a change of scaling (see
// barrier/interior/main_loop.h).
#include <cmath>
#include <utility>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/dense_blas.h"
#include "barrier/cholesky/dense_columns.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/ordering/ordering.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {

bool variant2(const BarrierWork *w) { return w->dense && w->dense->variant == 2; }


// The same for the row parts of the direction (dy, dx, dz).
void permute_direction_rows(Environment *env, BarrierWork *w, bool to_factor, TickCounter *t) {
  CholeskyFactor *f = w->factor;
  BarrierState *st = w->state;
  const int32_t m = w->lp->rows, n = w->lp->cols;
  if (m == 0) return;
  const int32_t *p = to_factor ? f->perm : f->iperm;
  int32_t *other = to_factor ? f->iperm : f->perm;
  if (!to_factor) bar_invert_perm(env, f->perm, m, f->iperm, t);
  chol_permute_in_place(m, p, st->dy, other, t);
  chol_permute_in_place(m, p, st->dx + n, other, t);
  chol_permute_in_place(m, p, st->dz + n, other, t);
  if (to_factor) bar_invert_perm(env, f->perm, m, f->iperm, t);
  else bar_invert_perm(env, f->iperm, m, f->perm, t);
}

// Sorts the entries of one column by row index, carrying the values along,
// in place (heap sort: no memory needed).
void sort_column_in_place(int32_t *rows, double *vals, int64_t len) {
  auto sift = [&](int64_t root, int64_t end) {
    for (;;) {
      int64_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && rows[child + 1] > rows[child]) ++child;
      if (rows[root] >= rows[child]) return;
      std::swap(rows[root], rows[child]);
      std::swap(vals[root], vals[child]);
      root = child;
    }
  };
  for (int64_t k = len / 2 - 1; k >= 0; --k) sift(k, len);
  for (int64_t end = len - 1; end > 0; --end) {
    std::swap(rows[0], rows[end]);
    std::swap(vals[0], vals[end]);
    sift(0, end);
  }
}

// The rows back into the problem's order without any allocation: position k
// holds problem row perm[k]. Taken when the scratch of the usual
// renumbering cannot be had, so that a run never leaves the caller's matrix
// in factor order.
void unpermute_rows_in_place(BarrierLp *lp, int32_t *perm, TickCounter *t) {
  const int32_t m = lp->rows;
  uint64_t entries = 0;
  for (int32_t j = 0; j < lp->cols; ++j) {
    const int64_t beg = lp->colbeg[j], len = lp->colend[j] - beg;
    for (int64_t q = beg; q < beg + len; ++q) lp->rowind[q] = perm[lp->rowind[q]];
    sort_column_in_place(lp->rowind + beg, lp->val + beg, len);
    entries += static_cast<uint64_t>(len);
  }
  // Right-hand sides and senses follow their rows cycle by cycle; visited
  // positions are marked by a negated perm entry, undone afterwards.
  for (int32_t s = 0; s < m; ++s) {
    if (perm[s] < 0) continue;
    double v = lp->rhs[s];
    char c = lp->row_sense[s];
    int32_t k = s;
    do {
      const int32_t dest = perm[k];
      perm[k] = -dest - 1;
      std::swap(v, lp->rhs[dest]);
      std::swap(c, lp->row_sense[dest]);
      k = dest;
    } while (k != s);
  }
  for (int32_t k = 0; k < m; ++k) perm[k] = -perm[k] - 1;
  tick_add(t, 4 * entries + 4 * static_cast<uint64_t>(m) + 1);
}

double ratio_term(double num, double den) { return std::fabs(num / den); }

// Crossover indicators from the last step (x - alpha dx is the previous
// iterate): near 1 where a primal quantity kept its size while its dual
// shrank, and for the upper bounds where the bound's dual kept its size.
void crossover_indicators(Environment *env, BarrierWork *w, double *col_ind, double *upper_ind, double *row_ind,
                          TickCounter *t) {
  const BarrierLp *lp = w->lp;
  const BarrierIterate *it = w->iterate;
  BarrierState *st = w->state;
  const int32_t n = lp->cols, m = lp->rows;
  const double ap = st->last_step_primal, ad = st->last_step_dual;
  const bool v2 = variant2(w);
  if (!v2) permute_direction_rows(env, w, false, t);
  if (lp->flags & BAR_FLAG_LOWER) {
    for (int32_t j = 0; j < n; ++j) {
      if (lp->lb[j] > -BAR_INF) {
        const double g = it->x[j] - lp->lb[j];
        col_ind[j] = 0.5 * (std::fabs(1.0 - it->z[j] / (it->z[j] - ad * st->dz[j])) + ratio_term(g, g - ap * st->dx[j]));
      } else {
        col_ind[j] = -1.0;
      }
    }
  } else {
    for (int32_t j = 0; j < n; ++j)
      col_ind[j] = 0.5 * (ratio_term(it->x[j], it->x[j] - ap * st->dx[j]) +
                          std::fabs(1.0 - it->z[j] / (it->z[j] - ad * st->dz[j])));
  }
  for (int32_t j = 0; j < n; ++j) {
    const bool finite = (lp->flags & BAR_FLAG_UPPER) && lp->ub[j] < BAR_INF;
    upper_ind[j] = finite ? ratio_term(it->w[j], it->w[j] - ad * st->dw[j]) : -1.0;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (lp->row_sense[i] == 'E') {
      row_ind[i] = -1.0;
      continue;
    }
    const double xr = it->x[n + i], dxr = st->dx[n + i];
    row_ind[i] = 0.5 * (ratio_term(xr, xr - ap * dxr) + std::fabs(1.0 - it->y[i] / (it->y[i] - ad * st->dy[i])));
  }
  if (!v2) permute_direction_rows(env, w, true, t);
  tick_add(t, static_cast<uint64_t>(3 * n + 2 * m + 1));
}

}  // namespace

// The problem's rows back into their own order after a run.
void bar_unpermute_rows(Environment *env, BarrierWork *w, TickCounter *t) {
  CholeskyFactor *f = w->factor;
  const int32_t m = w->lp->rows;
  bar_invert_perm(env, f->perm, m, f->iperm, t);
  if (chol_permute_rows(env, w->lp->threads, w->lp, f->iperm, f->perm, t) == 0) {
    bar_invert_perm(env, f->iperm, m, f->perm, t);
  } else {
    unpermute_rows_in_place(w->lp, f->perm, t);
    bar_invert_perm(env, f->perm, m, f->iperm, t);
  }
}

// The iterate's row parts (y, and the row entries of x and z) between factor
// order (to_factor) and the problem's order. The in-place permutation uses
// the other array of the factor's pair as work space, which is rebuilt
// afterwards.
void bar_permute_iterate_rows(Environment *env, BarrierWork *w, BarrierIterate *it, bool to_factor, TickCounter *t) {
  CholeskyFactor *f = w->factor;
  const int32_t m = w->lp->rows, n = w->lp->cols;
  if (m == 0 || !it) return;
  if (to_factor) {
    chol_permute_in_place(m, f->perm, it->y, f->iperm, t);
    chol_permute_in_place(m, f->perm, it->x + n, f->iperm, t);
    chol_permute_in_place(m, f->perm, it->z + n, f->iperm, t);
    bar_invert_perm(env, f->perm, m, f->iperm, t);
  } else {
    bar_invert_perm(env, f->perm, m, f->iperm, t);
    chol_permute_in_place(m, f->iperm, it->y, f->perm, t);
    chol_permute_in_place(m, f->iperm, it->x + n, f->perm, t);
    chol_permute_in_place(m, f->iperm, it->z + n, f->perm, t);
    bar_invert_perm(env, f->iperm, m, f->perm, t);
  }
}

void bar_invert_perm(Environment *, const int32_t *perm, int32_t count, int32_t *inverse, TickCounter *ticks) {
  for (int32_t i = 0; i < count; ++i) inverse[perm[i]] = i;
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
}

void bar_iterate_rescale(BarrierWork *work, int direction, TickCounter *ticks) {
  BarrierIterate *it = work->iterate;
  const BarrierLp *lp = work->lp;
  if (!it) return;
  const int32_t n = lp->cols, m = lp->rows;
  const double p = direction == 0 ? it->tau : 1.0 / it->tau;
  const double d = direction == 0 ? it->tau_dual : 1.0 / it->tau_dual;
  for (int64_t k = 0; k < int64_t(n) + m; ++k) it->x[k] *= p;
  for (int32_t j = 0; j < n; ++j) it->z[j] *= d;
  if (it->w)
    for (int32_t j = 0; j < n; ++j) it->w[j] *= d;
  for (int32_t i = 0; i < m; ++i) it->y[i] *= d;
  tick_add(ticks, static_cast<uint64_t>(3 * n + 2 * m + 1));
}

void bar_copy_solution(const BarrierLp *lp, const BarrierIterate *it, double *x, double *slack, double *dj,
                       double *pi, TickCounter *ticks) {
  const int32_t n = lp->cols, m = lp->rows;
  const bool upper = (lp->flags & BAR_FLAG_UPPER) && it->w;
  for (int32_t j = 0; j < n; ++j) {
    x[j] = it->x[j];
    dj[j] = upper ? it->z[j] - it->w[j] : it->z[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    pi[i] = it->y[i];
    slack[i] = it->x[n + i];
  }
  tick_add(ticks, static_cast<uint64_t>(2 * n + 2 * m + 1));
}

void bar_switch_ranged_rows(BarrierWork *work, char letter, TickCounter *ticks) {
  if (!work || !work->lp) return;
  BarrierLp *lp = work->lp;
  for (int32_t j = lp->struct_cols; j < lp->cols; ++j) {
    if (lp->colcnt[j] < 1) continue;
    char *sense = &lp->row_sense[lp->rowind[lp->colbeg[j]]];
    if (letter == 'E') {
      if (*sense != 'E') --lp->ineq_rows;
    } else if (*sense == 'E') {
      ++lp->ineq_rows;
    }
    *sense = letter;
  }
  tick_add(ticks, static_cast<uint64_t>(lp->cols - lp->struct_cols) + 1);
}

namespace {

// Converts the kept best iterate between the unscaled and the scaled form:
// scaled x = x / c for a column, but the stored column scale factors act
// the other way round on the barrier's values (x c, z / c; rows x / r, z r,
// y r). direction 0 scales, 1 unscales.
int64_t convert_saved(Problem *p, int direction, TickCounter *ticks) {
  if (!p || !p->barrier_work || !p->data) return 0;
  BarrierWork *w = static_cast<BarrierWork *>(p->barrier_work);
  if (!w->state || !w->lp || !w->state->saved_best.iterate) return 0;
  // A working copy keeps the values it was made from, so its iterate stays
  // in that scale too.
  if (w->lp->data_copy) return 0;
  const LpData *d = p->data;
  const double *c = d->colscale, *r = d->rowscale;
  if (!c || !r) return 0;
  BarrierIterate *it = w->state->saved_best.iterate;
  const int32_t n = w->lp->cols, m = w->lp->rows;
  const bool v2 = variant2(w);
  for (int32_t j = 0; j < n; ++j) {
    const double f = direction == 0 ? c[j] : 1.0 / c[j];
    it->x[j] *= f;
    it->z[j] /= f;
    if (it->s) it->s[j] *= f;
    if (it->w) it->w[j] /= f;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t row = (v2 || !w->factor) ? i : w->factor->perm[i];
    const double f = direction == 0 ? r[row] : 1.0 / r[row];
    it->x[n + i] /= f;
    it->z[n + i] *= f;
    it->y[i] *= f;
  }
  tick_add(ticks, static_cast<uint64_t>(2 * n + 2 * m + 1));
  return int64_t(n) + m;
}

}  // namespace

int64_t bar_saved_scale(Problem *lp, TickCounter *ticks) { return convert_saved(lp, 0, ticks); }
int64_t bar_saved_unscale(Problem *lp, TickCounter *ticks) { return convert_saved(lp, 1, ticks); }
void bar_scale_saved_point(Problem *lp, TickCounter *ticks) { bar_saved_scale(lp, ticks); }
void bar_unscale_saved_point(Problem *lp, TickCounter *ticks) { bar_saved_unscale(lp, ticks); }

int barrier_driver(Environment *env, Problem *lp, BarrierWork *work, double *x, double *slack, double *dj,
                   double *pi, double *objective, int32_t *primal_feasible, int32_t *dual_feasible,
                   int64_t *iterations, int32_t *near_feasible, int32_t *indicator_flag, double *col_ind,
                   double *upper_ind, double *row_ind) {
  TickCounter *ticks = lp_ticks(env);
  *objective = 0.0;
  *iterations = 0;
  *primal_feasible = *dual_feasible = 0;
  *near_feasible = 0;
  if (indicator_flag) *indicator_flag = 0;
  lp_set_scaling(env, lp, kParamScaind.get(env));

  const bool resume = work != nullptr;
  int status = 0;
  if (resume) {
    barrier_parallel_mode(env, lp, work->lp, 0);
    if (work->state && work->state->selfdual) bar_iterate_rescale(work, 0, ticks);
  } else {
    work = bar_work_create(env, lp, &status);
    if (!work) return status;
  }

  bool switched = false, rows_permuted = false, keep = false, output_done = false;
  // A factor large enough for the BLAS and with a supernode wide enough for
  // its kernels (chol_may_use_blas) has it opened on a helper thread once the
  // symbolic factorization has shown so, while the iterate is set up and the
  // first factorization works through the narrow columns; the first BLAS call
  // waits for the helper if it is still at it, and the run's end joins it.
  // Other factors leave the library closed unless the kernel flags ask for
  // the BLAS explicitly (their first call then opens it).
  BlasOpenAhead blas_ahead;
  do {
    if ((status = limit_check_termination(env)) != 0) break;
    bar_switch_ranged_rows(work, 'E', ticks);
    switched = true;
    BarrierLp *blp = work->lp;
    const int32_t threads = blp->threads;
    const int32_t m = blp->rows;

    if (!resume) {
      if ((status = bar_rowcopy_create(work)) != 0) break;
      bar_build_row_copy(blp, ticks);
      if ((status = barrier_dense_columns_lp(env, work)) != 0) break;
      int32_t dim = m;
      int64_t slots = 0;
      if (work->dense) {
        blp->has_dense = 1;
        dim = m + (work->dense->mode == 1 ? work->dense->aug_rows : 0);
        slots = work->dense->update_cols;
      }
      if ((status = bar_factor_create(env, &work->factor, m, dim, slots, threads)) != 0) break;
      if ((status = barrier_order(env, blp, work->factor, work->dense)) != 0) break;
    }
    if ((status = limit_check_termination(env)) != 0) break;

    if (resume) {
      CholeskyFactor *f = work->factor;
      if (!f->engine || f->engine->threads != threads) {
        if (chol_init(env, blp, f, work->dense, threads) != 0) {
          status = ZRVERR_NO_MEMORY;
          break;
        }
      }
      blp->threads = threads;
      if (!variant2(work)) bar_permute_iterate_rows(env, work, work->iterate, true, ticks);
    } else {
      if ((status = bar_symbolic_normal(env, work, 1)) != 0) break;
      if (chol_may_use_blas(env, work->factor)) blas_open_start(&blas_ahead);
      if ((status = bar_iterate_create(work, ticks)) != 0) break;
      if ((status = bar_state_create(env, work, 0)) != 0) break;
    }

    if (!variant2(work) && m > 0) {
      CholeskyFactor *f = work->factor;
      if ((status = chol_permute_rows(env, threads, blp, f->perm, f->iperm, ticks)) != 0) break;
      bar_invert_perm(env, f->perm, m, f->iperm, ticks);
      rows_permuted = true;
    }
    bar_build_row_copy(blp, ticks);
    if (work->dense && work->dense->mode == 1) {
      // The extra entries are wanted by factor position: through iperm when
      // the matrix keeps its own rows, else the rows already are positions.
      if (variant2(work)) {
        chol_dense_transpose(env, blp, work->dense, work->factor->iperm);
      } else {
        const int32_t e = m + work->dense->aug_rows;
        int32_t *ident = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(e) + 1)));
        if (!ident) {
          status = ZRVERR_NO_MEMORY;
          break;
        }
        for (int32_t i = 0; i < e; ++i) ident[i] = i;
        chol_dense_transpose(env, blp, work->dense, ident);
        mem_free(&ident);
      }
    }
    if ((status = limit_check_termination(env)) != 0) break;

    int32_t residuals_ok = 0;
    status = barrier_pdpc_loop(env, work, resume, objective, primal_feasible, dual_feasible, iterations,
                               &residuals_ok);
    *near_feasible = residuals_ok;
    bool output;
    if (status == BAR_ITERATION_LIMIT) {
      keep = output = true;
    } else if (status == BAR_TIME_LIMIT || status == BAR_ABORTED || status == BAR_DETTIME_LIMIT) {
      keep = output = *iterations > 0;
    } else {
      output = !(status >= 1000 || status <= -1000);
      keep = false;
    }
    if (output) {
      if (!variant2(work)) bar_permute_iterate_rows(env, work, work->iterate, false, ticks);
      if (work->state->selfdual) bar_iterate_rescale(work, 1, ticks);
      bar_copy_solution(blp, work->iterate, x, slack, dj, pi, ticks);
      output_done = true;
    }
  } while (false);

  // A limit before any output still hands the caller an iterate, in the
  // problem's row order: the kept iterate is brought back first.
  if ((status == BAR_TIME_LIMIT || status == BAR_ABORTED || status == BAR_DETTIME_LIMIT) && !output_done) {
    if (!work->iterate) {
      int st = bar_iterate_create(work, ticks);
      if (st) status = st;
    }
    if (work->iterate) {
      // No output was made, so the work is released below: the iterate may
      // be brought into the problem's order and scale in place.
      if (work->factor && work->state && !variant2(work) && rows_permuted)
        bar_permute_iterate_rows(env, work, work->iterate, false, ticks);
      if (work->state && work->state->selfdual && work->iterate->tau > 0) bar_iterate_rescale(work, 1, ticks);
      bar_copy_solution(work->lp, work->iterate, x, slack, dj, pi, ticks);
    }
  }
  if (rows_permuted) bar_unpermute_rows(env, work, ticks);
  if (work->state && work->state->warm_ok && col_ind && upper_ind && row_ind && output_done) {
    crossover_indicators(env, work, col_ind, upper_ind, row_ind, ticks);
    if (indicator_flag) *indicator_flag = 1;
  }
  if (switched) bar_switch_ranged_rows(work, 'R', ticks);
  if (!keep) bar_work_free(&work, ticks);
  return status;
}
