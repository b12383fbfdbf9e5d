// Normal-equations layer: columns of M = [A S] Θ [A S]^T for the engine,
// numeric factorization with the product-form dense updates, and the solves.
#include "barrier/cholesky/normal_equations.h"

#include <atomic>
#include <cmath>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/cholesky_internal.h"
#include "barrier/ordering/ordering.h"
#include "runtime/mt/team.h"

namespace {

// Factor positions of the dense entries of the augmented rows.
inline int32_t aug_extra(const DenseColumnSet *d) { return d && d->mode == 1 ? d->aug_rows : 0; }
inline bool permuted_per_solve(const DenseColumnSet *d) { return d && d->variant == 2; }

// ---------------------------------------------------------------------------
// Columns of M.

// Row k of M in factor order (the matrix renumbered into factor order, its
// columns' row indices ascending): the entries of the columns through row k
// at rows k and below.
void column_in_order(const BarrierWork *w, int32_t k, double *v, const double *theta, uint64_t *units) {
  const BarrierLp *lp = w->lp;
  const RowCopy *rc = lp->rowcopy;
  const DenseColumnSet *d = w->dense;
  const int32_t *marks = d ? d->col_mark : nullptr;
  const int32_t n = lp->cols;
  v[k] += theta[n + k];
  uint64_t u = 2;
  for (int64_t p = rc->rowbeg[k]; p < rc->rowbeg[k + 1]; ++p) {
    const int32_t c = rc->rowcol[p];
    if (marks && marks[c] != 0) continue;
    const int64_t t = rc->rowpos[p], end = lp->colend[c];
    const double th = theta[c];
    if (lp->col_unit[c]) {
      v[k] += th;
      for (int64_t q = t + 1; q < end; ++q) v[lp->rowind[q]] += th;
    } else {
      const double a = lp->val[t], ta = th * a;
      v[k] += a * ta;
      for (int64_t q = t + 1; q < end; ++q) v[lp->rowind[q]] += lp->val[q] * ta;
    }
    u += 2 * static_cast<uint64_t>(end - t) + 2;
  }
  if (aug_extra(d) > 0) {
    const int32_t r0 = w->factor->dim - d->aug_rows;
    for (int64_t p = d->aug_beg[k]; p < d->aug_beg[k + 1]; ++p) v[r0 + d->aug_ind[p]] += d->aug_val[p];
    u += 2 * static_cast<uint64_t>(d->aug_beg[k + 1] - d->aug_beg[k]);
  }
  *units += u;
}

// The same with the matrix in its own row order: row perm[k] of the matrix
// is position k, and every row index passes through iperm.
void column_permuted(const BarrierWork *w, const CholeskyFactor *f, int32_t k, double *v, const double *theta,
                     uint64_t *units) {
  const BarrierLp *lp = w->lp;
  const RowCopy *rc = lp->rowcopy;
  const DenseColumnSet *d = w->dense;
  const int32_t *marks = d->col_mark;
  const int32_t n = lp->cols, e = aug_extra(d), r0 = f->dim - e;
  const int32_t *iperm = f->iperm;
  const int32_t o = f->perm[k];
  uint64_t u = 2;
  if (o < r0) {
    v[k] += theta[n + o];
    for (int64_t p = rc->rowbeg[o]; p < rc->rowbeg[o + 1]; ++p) {
      const int32_t c = rc->rowcol[p];
      if (marks[c] != 0) continue;
      const int64_t t = rc->rowpos[p], b = lp->colbeg[c], end = lp->colend[c];
      const double th = theta[c];
      if (lp->col_unit[c]) {
        v[k] += th;
        for (int64_t q = b; q < end; ++q) {
          const int32_t pos = iperm[lp->rowind[q]];
          if (pos > k) v[pos] += th;
        }
      } else {
        const double a = lp->val[t], ta = th * a;
        v[k] += a * ta;
        for (int64_t q = b; q < end; ++q) {
          const int32_t pos = iperm[lp->rowind[q]];
          if (pos > k) v[pos] += lp->val[q] * ta;
        }
      }
      u += 3 * static_cast<uint64_t>(end - b) + 2;
    }
    if (e > 0) {
      for (int64_t p = d->aug_beg[k]; p < d->aug_beg[k + 1]; ++p) {
        const int32_t q = iperm[r0 + d->aug_ind[p]];
        if (q > k) v[q] += d->aug_val[p];
      }
      u += 2 * static_cast<uint64_t>(d->aug_beg[k + 1] - d->aug_beg[k]);
    }
  } else {
    const int32_t c = d->aug_col[o - r0];
    v[k] += -1.0 / theta[c];
    for (int64_t q = lp->colbeg[c]; q < lp->colend[c]; ++q) {
      const int32_t pos = iperm[lp->rowind[q]];
      if (pos > k) v[pos] += lp->val[q];
    }
    u += 2 * static_cast<uint64_t>(lp->colend[c] - lp->colbeg[c]);
  }
  *units += u;
}

// Column c of M (positions c and below, factor numbering) added into x by the column
// source of the work's dense-column variant.
void column_of_m(const BarrierWork *w, const CholeskyFactor *f, int32_t c, double *x, uint64_t *units) {
  const double *theta = w->state->theta;
  const DenseColumnSet *d = w->dense;
  if (permuted_per_solve(d)) {
    column_permuted(w, f, c, x, theta, units);
  } else {
    const int32_t r0 = f->dim - aug_extra(d);
    if (c < r0) column_in_order(w, c, x, theta, units);
    else x[c] += -1.0 / theta[d->aug_col[c - r0]];
  }
}

// ---------------------------------------------------------------------------
// Forming M ahead of a factorization on one thread.
//
// A factorization whose flops are too few for the engine's threads runs on
// the calling thread and forms every column of M there; on a wide matrix
// (few rows, many columns) that forming is most of its time. The team then
// forms the columns first, each into its own zeroed range of a packed lower
// triangle, with the code adat_column would run; adat_column hands the
// engine the stored values. Every column is computed alone, in the same
// order of additions, so M is the same to the bit whichever thread formed
// which column, on any thread count, and the same as without the team.

// Columns per claimed chunk: coarse enough that claiming costs nothing,
// fine enough that the threads share the uneven columns.
constexpr int32_t kFormChunks = 64;

struct FormShared {
  const BarrierWork *w;
  const CholeskyFactor *f;
  FormedColumns *out;
  int32_t chunk;               // columns per chunk
  int32_t chunks;
  std::atomic<int32_t> next;   // next chunk to claim
};

struct FormTask {
  FormShared *shared;
  uint64_t units;
};

void form_task(WorkerRecord *, void *arg) {
  FormTask *t = static_cast<FormTask *>(arg);
  FormShared *s = t->shared;
  FormedColumns *out = s->out;
  uint64_t units = 0;
  for (;;) {
    const int32_t k = s->next.fetch_add(1, std::memory_order_relaxed);
    if (k >= s->chunks) break;
    const int32_t c0 = k * s->chunk;
    const int32_t c1 = c0 + s->chunk < out->dim ? c0 + s->chunk : out->dim;
    for (int32_t c = c0; c < c1; ++c) {
      double *col = formed_column(out, c);
      for (int32_t p = c; p < out->span; ++p) col[p] = 0.0;
      column_of_m(s->w, s->f, c, col, &units);
      units += static_cast<uint64_t>(out->span - c);
    }
  }
  t->units = units;
}

// ---------------------------------------------------------------------------
// Solves.

// Applies every product-form slot in order of creation (E^-1) to v.
void pf_forward_all(const CholeskyFactor *f, double *v, TickCounter *ticks) {
  for (int64_t s = 0; s < f->upd_count; ++s) bar_pf_forward(f->upd_nnz[s], f->upd_ind[s], f->upd_val[s], f->upd_beta[s], v, ticks);
}

// Applies every slot in reverse order (E^-T) to v.
void pf_backward_all(const CholeskyFactor *f, double *v, TickCounter *ticks) {
  for (int64_t s = f->upd_count - 1; s >= 0; --s)
    bar_pf_backward(f->upd_nnz[s], f->upd_ind[s], f->upd_val[s], f->upd_beta[s], v, ticks);
}

// Division by D with the rule for zero pivots. flag (may be null): 1 on
// entry becomes 2 when a zero pivot meets a component larger than 1e-3 of the
// largest right-hand side entry (plus 1e-3).
void divide_pivots(const CholeskyFactor *f, bool per_solve, double *out, const double *rhs, int *flag,
                   TickCounter *ticks) {
  const int32_t N = f->dim;
  double gmax = -1e50;
  const bool check = flag && *flag == 1;
  if (check)
    for (int32_t i = 0; i < N; ++i) gmax = std::fmax(gmax, std::fabs(rhs[i]));
  for (int32_t q = 0; q < N; ++q) {
    const double dq = f->diag[q];
    if (dq != 0.0) {  // a NaN pivot counts as nonzero
      out[q] /= dq;
      continue;
    }
    const double b = per_solve ? rhs[f->perm[q]] : rhs[q];
    const double g = f->formed_diag[q];
    const double o = out[q];
    if (check && std::fabs(o) > 1e-3 * gmax + 1e-3) *flag = 2;
    if (std::fabs(o) > 1e-3 * (std::fabs(b) + std::fabs(g))) out[q] = o / (1.84e-13 * std::fabs(g) + 1e-8);
    else out[q] = 0.0;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(N) + (check ? static_cast<uint64_t>(N) : 0) + 2);
}

// One or two systems M out = rhs (out2 null for one). Returns 0, the
// engine's status, or 1001 when the scratch of the per-solve permutation
// cannot be had (out then stays in factor order).
int solve_core(Environment *env, BarrierWork *work, double *out1, const double *rhs1, double *out2,
               const double *rhs2, int *flag) {
  CholeskyFactor *f = work->factor;
  TickCounter *ticks = env_counter(env);
  const int32_t N = f->dim, m = work->lp->rows;
  const bool per_solve = permuted_per_solve(work->dense);
  double *outs[2] = {out1, out2};
  const double *rhss[2] = {rhs1, rhs2};
  const int nv = out2 ? 2 : 1;
  if (N > 0) {
    for (int v = 0; v < nv; ++v) {
      if (per_solve) {
        for (int32_t i = 0; i < N; ++i) outs[v][f->iperm[i]] = rhss[v][i];
      } else {
        for (int32_t i = 0; i < N; ++i) outs[v][i] = rhss[v][i];
      }
    }
    int st = nv == 2 ? chol_forward_solve2(f, out1, out2, ticks) : chol_forward_solve(f, out1, ticks);
    if (st != 0) return st;
    for (int v = 0; v < nv; ++v) pf_forward_all(f, outs[v], ticks);
    for (int v = 0; v < nv; ++v) divide_pivots(f, per_solve, outs[v], rhss[v], v == 0 ? flag : nullptr, ticks);
    for (int v = 0; v < nv; ++v) pf_backward_all(f, outs[v], ticks);
    st = nv == 2 ? chol_backward_solve2(f, out1, out2, ticks) : chol_backward_solve(f, out1, ticks);
    if (st != 0) return st;
    if (per_solve) {
      double *t = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(N)));
      if (!t) return ZRVERR_NO_MEMORY;
      for (int v = 0; v < nv; ++v) {
        for (int32_t q = 0; q < N; ++q) t[f->perm[q]] = outs[v][q];
        for (int32_t q = 0; q < N; ++q) outs[v][q] = t[q];
      }
      mem_free(&t);
    }
  }
  // A factor of order 0 (every row dependent) solves nothing: the rows it
  // does not cover are zero.
  for (int v = 0; v < nv; ++v)
    for (int32_t i = N; i < m; ++i) outs[v][i] = 0.0;
  tick_add(ticks, static_cast<uint64_t>(nv) * (4 * static_cast<uint64_t>(N) + static_cast<uint64_t>(m)) + 5);
  return 0;
}

}  // namespace

void adat_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks) {
  const FormedColumns *formed = ctx->formed;
  if (formed && c < formed->dim) {
    const double *col = formed_column(formed, c);
    for (int32_t p = c; p < formed->dim; ++p)
      if (col[p] != 0.0) x[p] += col[p];
    tick_add(ticks, static_cast<uint64_t>(formed->dim - c) + 2);
    return;
  }
  uint64_t units = 0;
  column_of_m(ctx->owner, ctx->factor, c, x, &units);
  tick_add(ticks, units + 2);
}

void adat_form_cost(const BarrierLp *lp, double *cost, const int32_t *flags, TickCounter *ticks) {
  uint64_t units = 0;
  for (int32_t j = 0; j < lp->cols; ++j) {
    if (flags && flags[j] != 0) continue;
    const int64_t b = lp->colbeg[j], len = lp->colend[j] - b;
    for (int64_t k = 0; k < len; ++k) cost[lp->rowind[b + k]] += 2.0 * static_cast<double>(len - k);
    units += 2 * static_cast<uint64_t>(len) + 1;
  }
  tick_add(ticks, units + 1);
}

double adat_form_flops(const BarrierLp *lp, const int32_t *flags, TickCounter *ticks) {
  double total = 0.0;
  for (int32_t j = 0; j < lp->cols; ++j) {
    if (flags && flags[j] != 0) continue;
    const double len = static_cast<double>(lp->colend[j] - lp->colbeg[j]);
    total += len * (len + 1.0);
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(lp->cols) + 1);
  return total;
}

int adat_form_ahead(Environment *env, BarrierWork *work, int32_t threads, FormedColumns *out) {
  const CholeskyFactor *f = work->factor;
  *out = FormedColumns{nullptr, f->dim, f->dim};
  if (work->lp->rows > out->span) out->span = work->lp->rows;
  if (f->rows > out->span) out->span = f->rows;
  if (f->dim <= 0) return 0;
  const int64_t dim = f->dim, span = out->span;
  const uint64_t len = static_cast<uint64_t>(dim * span - dim * (dim - 1) / 2);
  out->packed = static_cast<double *>(mem_alloc(sizeof(double) * len));
  if (!out->packed) return ZRVERR_NO_MEMORY;
  if (threads < 1) threads = 1;
  constexpr int32_t kStackTasks = 64;
  if (threads > kStackTasks) threads = kStackTasks;
  FormShared shared{work, f, out, 0, 0, {0}};
  shared.chunk = (f->dim + kFormChunks - 1) / kFormChunks;
  shared.chunks = (f->dim + shared.chunk - 1) / shared.chunk;
  FormTask tasks[kStackTasks];
  WorkerTask table[kStackTasks];
  for (int32_t k = 0; k < threads; ++k) {
    tasks[k] = FormTask{&shared, 0};
    table[k] = WorkerTask{form_task, &tasks[k]};
  }
  // Without a team, or when the team cannot lend the threads (its members
  // busy elsewhere: nothing has run then), the calling thread forms every
  // column itself, with the same values. The ticks charged are those of the
  // planned split either way, so that whether the team was free at that
  // moment never shows in a deterministic clock.
  const int32_t planned = threads;
  if (threads <= 1 || team_size(env) < 2 || team_run_tasks(env, threads, table) != 0) {
    threads = 1;
    shared.next.store(0, std::memory_order_relaxed);
    form_task(nullptr, &tasks[0]);
  }
  uint64_t units = 0;
  for (int32_t k = 0; k < threads; ++k) units += tasks[k].units;
  tick_add(env_counter(env), units / static_cast<uint64_t>(planned) + 10 * static_cast<uint64_t>(planned));
  return 0;
}

void adat_formed_free(FormedColumns *out) {
  mem_free(&out->packed);
}

bool adat_form_ahead_worth(const BarrierWork *work) {
  const CholeskyFactor *f = work->factor;
  const CholEngine *e = f ? f->engine : nullptr;
  // Out of core (memory emphasis) the triangle is not worth its memory.
  if (!e || e->threads <= 1 || work->lp->kind == 2 || f->dim <= 0 || f->memory_emphasis) return false;
  if (chol_factor_threads(e) > 1) return false;  // the engine's threads form their own columns
  const double dim = f->dim, span = f->dim > work->lp->rows ? f->dim : work->lp->rows;
  const double packed = dim * span - dim * (dim - 1) / 2;
  // Zeroing and handing over the packed triangle costs some three passes
  // over it: it must stay small next to the forming itself.
  if (packed > double(1 << 20) || 4.0 * packed > e->form_flops) return false;
  return team_section_worth(e->threads, static_cast<uint64_t>(e->form_flops)) != 0;
}

int bar_factor_context_run(FactorContext *ctx, TickCounter *ticks) {
  CholeskyFactor *f = ctx->factor;
  f->neg_pivots = 0;
  f->tiny_pivots = 0;
  f->pivot_ratio = 1.0;
  if (f->dim <= 0) return 0;
  return chol_factorize(ctx, ticks);
}

int bar_factor_normal(Environment *env, BarrierWork *work) {
  CholeskyFactor *f = work->factor;
  TickCounter *ticks = env_counter(env);
  f->upd_count = 0;
  FormedColumns formed{nullptr, 0, 0};
  // Without memory for the triangle the engine forms the columns itself.
  const bool ahead = adat_form_ahead_worth(work) && adat_form_ahead(env, work, f->engine->threads, &formed) == 0;
  FactorContext ctx{work, f, nullptr, 1.0, nullptr, nullptr, ahead ? &formed : nullptr};
  int st = bar_factor_context_run(&ctx, ticks);
  adat_formed_free(&formed);
  if (st != 0) return st;
  const DenseColumnSet *d = work->dense;
  if (!d) return 0;
  const BarrierState *s = work->state;
  for (int32_t k = 0; k < d->update_cols && st == 0; ++k) {
    const int32_t c = d->update_list[k];
    if (work->lp->kind == 2) {
      const int32_t g = s->cone_code[c];
      if (g == -(c + 1)) st = bar_update_cone_column(env, work, c);
      else if (g < 0) st = bar_update_column(env, work, c, s->work_x, s->cone_scale[-g - 1]);
      else st = bar_update_column(env, work, c, s->work_x, s->cone_v[1][c]);
    } else {
      st = bar_update_column(env, work, c, s->work_x, s->theta[c]);
    }
  }
  return st;
}

// ---------------------------------------------------------------------------
// Product-form updates.

void bar_pf_forward(int32_t k, const int32_t *pos, const double *p, const double *beta, double *v,
                    TickCounter *ticks) {
  double s = 0.0;
  for (int32_t a = 0; a < k; ++a) {
    const int32_t q = pos[a];
    v[q] -= p[a] * s;
    s += beta[a] * v[q];
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(k) + 1);
}

void bar_pf_backward(int32_t k, const int32_t *pos, const double *p, const double *beta, double *v,
                     TickCounter *ticks) {
  double s = 0.0;
  for (int32_t a = k - 1; a >= 0; --a) {
    const int32_t q = pos[a];
    v[q] -= beta[a] * s;
    s += p[a] * v[q];
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(k) + 1);
}

int bar_update_vector(BarrierWork *work, double *v, TickCounter *ticks, double x) {
  CholeskyFactor *f = work->factor;
  int st = bar_solve_lower(f, v, ticks);
  if (st != 0) return st;
  const int64_t s = f->upd_count;
  if (s >= f->upd_max) return ZRVERR_NO_MEMORY;  // no slot was made for this update
  const int32_t N = f->dim;
  int32_t K = 0;
  for (int32_t q = 0; q < N; ++q) K += v[q] != 0.0;
  if (f->upd_cap[s] < K) {
    mem_free(&f->upd_ind[s]);
    mem_free(&f->upd_val[s]);
    mem_free(&f->upd_beta[s]);
    f->upd_cap[s] = 0;
    const uint64_t cnt = static_cast<uint64_t>(K);
    f->upd_ind[s] = static_cast<int32_t *>(mem_alloc(4 * cnt));
    f->upd_val[s] = static_cast<double *>(mem_alloc(8 * cnt));
    f->upd_beta[s] = static_cast<double *>(mem_alloc(8 * cnt));
    if (!f->upd_ind[s] || !f->upd_val[s] || !f->upd_beta[s]) {
      // The slot keeps no arrays, so a later update allocates afresh.
      mem_free(&f->upd_ind[s]);
      mem_free(&f->upd_val[s]);
      mem_free(&f->upd_beta[s]);
      return ZRVERR_NO_MEMORY;
    }
    f->upd_cap[s] = K;
  }
  f->upd_nnz[s] = K;
  int32_t *pos = f->upd_ind[s];
  double *p = f->upd_val[s], *beta = f->upd_beta[s];
  int32_t a = 0;
  for (int32_t q = 0; q < N; ++q) {
    if (v[q] == 0.0) continue;
    pos[a] = q;
    p[a++] = v[q];
    f->formed_diag[q] += x * v[q] * v[q];
  }
  // Rank-one modification of D with the new unit factor kept in product
  // form (method C1 of Gill, Golub, Murray and Saunders).
  double alpha = x;
  for (a = 0; a < K; ++a) {
    const int32_t q = pos[a];
    const double t = p[a], d = f->diag[q], dn = d + alpha * t * t;
    if (std::fabs(f->formed_diag[q] + 1e-10) * 1.84e-15 > std::fabs(dn)) {
      f->diag[q] = 0.0;
      beta[a] = 0.0;
    } else if (d != 0.0) {
      f->diag[q] = dn;
      beta[a] = alpha * t / dn;
      alpha = alpha * d / dn;
    } else {
      f->diag[q] = dn;
      beta[a] = 1.0 / t;
      alpha = 0.0;
    }
  }
  f->upd_count = s + 1;
  tick_add(ticks, 2 * static_cast<uint64_t>(N) + 8 * static_cast<uint64_t>(K) + 5);
  return 0;
}

int bar_update_column(Environment *env, BarrierWork *work, int32_t c, double *scratch, double x) {
  const BarrierLp *lp = work->lp;
  const int32_t N = work->factor->dim;
  for (int32_t i = 0; i < N; ++i) scratch[i] = 0.0;
  const bool per_solve = permuted_per_solve(work->dense);
  for (int64_t q = lp->colbeg[c]; q < lp->colend[c]; ++q) {
    const int32_t r = per_solve ? work->factor->iperm[lp->rowind[q]] : lp->rowind[q];
    if (r < N) scratch[r] = lp->val[q];  // rows set aside as dependent are not factored
  }
  tick_add(env_counter(env), static_cast<uint64_t>(N) + 2 * static_cast<uint64_t>(lp->colend[c] - lp->colbeg[c]));
  return bar_update_vector(work, scratch, env_counter(env), x);
}

int bar_update_cone_column(Environment *env, BarrierWork *work, int32_t c) {
  BarrierState *s = work->state;
  const CholeskyFactor *f = work->factor;
  const int32_t N = f->dim;
  const bool per_solve = permuted_per_solve(work->dense);
  double *v = s->work_x;
  for (int32_t i = 0; i < N; ++i) v[i] = 0.0;
  for (int32_t k = 0; k < s->cone_vec_len[c]; ++k) {
    const int32_t r = per_solve ? f->iperm[s->cone_vec_ind[c][k]] : s->cone_vec_ind[c][k];
    if (r < N) v[r] = s->cone_vec_val[c][k];
  }
  int st = bar_update_vector(work, v, env_counter(env), 1.0);
  if (st != 0) return st;
  return bar_update_column(env, work, c, v, -s->cone_scale[c]);
}

// ---------------------------------------------------------------------------
// Solves.

int bar_solve_lower(CholeskyFactor *f, double *v, TickCounter *ticks) {
  if (f->dim <= 0) return 0;
  int st = chol_forward_solve(f, v, ticks);
  if (st == 0) pf_forward_all(f, v, ticks);
  return st;
}

int bar_solve_lower2(CholeskyFactor *f, double *v1, double *v2, TickCounter *ticks) {
  if (f->dim <= 0) return 0;
  int st = chol_forward_solve2(f, v1, v2, ticks);
  if (st != 0) return st;
  pf_forward_all(f, v1, ticks);
  pf_forward_all(f, v2, ticks);
  return 0;
}

int bar_solve_upper(CholeskyFactor *f, double *v, TickCounter *ticks) {
  if (f->dim <= 0) return 0;
  pf_backward_all(f, v, ticks);
  return chol_backward_solve(f, v, ticks);
}

int bar_solve_upper2(CholeskyFactor *f, double *v1, double *v2, TickCounter *ticks) {
  if (f->dim <= 0) return 0;
  pf_backward_all(f, v1, ticks);
  pf_backward_all(f, v2, ticks);
  return chol_backward_solve2(f, v1, v2, ticks);
}

int bar_solve_normal(Environment *env, BarrierWork *work, double *out, const double *rhs) {
  return solve_core(env, work, out, rhs, nullptr, nullptr, nullptr);
}

int bar_solve_normal_check(Environment *env, BarrierWork *work, double *out, const double *rhs, int *flag) {
  return solve_core(env, work, out, rhs, nullptr, nullptr, flag);
}

int bar_solve_normal2(Environment *env, BarrierWork *work, double *out1, const double *rhs1, double *out2,
                      const double *rhs2) {
  return solve_core(env, work, out1, rhs1, out2, rhs2, nullptr);
}

int bar_symbolic_normal(Environment *env, BarrierWork *work, int print) {
  CholeskyFactor *f = work->factor;
  BarrierPatternSource src{work->lp, f, work->dense};
  return barrier_symbolic(env, f, work->dense, work->lp->rows, f->dim, ORDER_KIND_BARRIER, print, f->perm, f->iperm,
                          &src);
}
