// Construction and release of the barrier's records: the work object with
// its bounds analysis, the iterate and state, the dense-column set, the row
// copy and the factor record.
#include "barrier/interior/barrier_records.h"

#include <algorithm>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cones/cone_hooks.h"
#include "model/problem.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/channel.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "zarno_params.h"

namespace {


// Allocates count elements of T (at least one byte) zeroed; null on failure
// or when the byte count would overflow.
template <class T> T *alloc_zeroed(int64_t count) {
  // The negative test comes first because the cast would turn -1 into a huge count. Dividing the
  // limit avoids forming a product that could wrap: for 8-byte elements the largest count let
  // through is 2^61 - 1.
  if (count < 0 || static_cast<uint64_t>(count) > UINT64_MAX / sizeof(T)) return nullptr;
  // An empty array still asks for one element, so callers can read null as failure even when a
  // problem has no rows or no columns.
  return static_cast<T *>(mem_calloc(count > 0 ? static_cast<uint64_t>(count) : 1u, sizeof(T)));
}

// Allocates count elements of T (at least one byte) without zeroing.
template <class T> T *alloc_raw(int64_t count) {
  if (count < 0 || static_cast<uint64_t>(count) > UINT64_MAX / sizeof(T)) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  // The contents are undefined here, so whoever takes the array must write an entry before reading
  // it.
  return static_cast<T *>(mem_alloc(bytes > 0 ? bytes : 1u));
}

// count * size as a byte count, or false on overflow.
bool mul_fits(int64_t a, int64_t b, int64_t *out) {
  if (a < 0 || b < 0) return false;
  // The product is tested by division before it is formed, and a zero a skips the division. On
  // false *out keeps its old value. Both factors are passed by value, so a caller may name one of
  // them as the output too.
  if (a != 0 && b > INT64_MAX / a) return false;
  *out = a * b;
  return true;
}

int32_t barrier_display(Environment *env) { return env ? kParamBardisplay.get(env) : 0; }

}  // namespace

// Null comes back both for a linear objective and for a Q that couples columns, which is why
// barrier_entry asks lp_is_qp as well. The diagonal still belongs to the problem and must not be
// freed by the caller.
double *bar_separable_qdiag(const Problem *lp) {
  if (!lp_is_qp(lp) || !lp->qp || !lp->qp->qmat || !lp->qp->qmat->separable) return nullptr;
  return lp->qp->qmat->diag;
}

// ---------------------------------------------------------------------------
// Work object.

void bar_work_detach(Problem *lp) {
  // This clears the problem's pointer and frees nothing, so the work must already be released or
  // still be held elsewhere.
  if (lp) lp->barrier_work = nullptr;
}

// Array pointers are borrowed while the counts and scalars are copied, so this has to run again if
// the problem's arrays move or its size changes. The derived fields (nnz, bound counts, flags,
// col_unit) are not touched and need bar_lp_analyse afterwards.
void bar_lp_attach(BarrierWork *work, Problem *lp) {
  work->problem = lp;
  lp->barrier_work = work;
  BarrierLp *b = work->lp;
  const LpData *d = lp->data;
  b->rows = d->nrows;
  b->objsen = d->objsense;
  b->obj_offset = d->objoffset;
  b->cost = d->obj;
  b->rhs = d->rhs;
  b->row_sense = d->sense;
  b->colbeg = d->matbeg;
  b->colcnt = d->matcnt;
  b->rowind = d->matind;
  b->val = d->matval;
  b->lb = d->lb;
  b->ub = d->ub;
  b->struct_cols = d->ncols;
  b->cols = d->ncols_total;
  b->colend = d->matend;
  b->qdiag = bar_separable_qdiag(lp);
}

int barrier_parallel_mode(Environment *env, Problem *lp, BarrierLp *b, int allocate) {
  // Thread count: the stored count can only fall.
  int32_t team = env ? team_barrier_threads(env) : 1;
  if (team < 1) team = 1;
  // A fresh record holds BAR_THREADS_UNSET, so the first call takes the team size. With teams of
  // 8, then 4, then 16, the stored count goes 8, 4, 4.
  b->threads = std::min(b->threads, team);
  if (barrier_display(env) > 0) {
    if (b->threads == 1) msg_printf(env->chan_results, "Parallel mode: none, using 1 thread for barrier\n");
    else msg_printf(env->chan_results, "Parallel mode: using up to %d threads for barrier.\n", b->threads);
  }
  return bar_lp_analyse(env, lp, b, allocate);
}

// The sizes and arrays are read from b rather than from the problem's data, so the analysis also
// holds after b's arrays were replaced by a widened copy. It returns 0, the memory error or the
// status of the cone set-up; on a memory error the counts and flags are already new while the
// arrays and cones may not be.
int bar_lp_analyse(Environment *env, Problem *lp, BarrierLp *b, int allocate) {
  TickCounter *ticks = lp_ticks(env);

  const int32_t m = b->rows, n = b->cols;
  int32_t ineq = 0;
  // Each comparison adds 0 or 1, so 'L', 'G' and 'R' rows all count as inequalities.
  for (int32_t i = 0; i < m; ++i) ineq += b->row_sense[i] != 'E';
  b->ineq_rows_orig = b->ineq_rows = ineq;

  // The entries are summed from the column counts, so the total stays right even if the columns
  // leave gaps between them in the entry arrays.
  b->nnz = 0;
  b->nonzero_lb_count = b->finite_lb_count = b->finite_ub_count = b->free_count = 0;
  for (int32_t j = 0; j < n; ++j) {
    b->nnz += b->colcnt[j];
    const double l = b->lb[j], u = b->ub[j];
    b->nonzero_lb_count += !(l == 0.0);  // a NaN counts as nonzero
    b->finite_lb_count += l > -BAR_INF;
    b->finite_ub_count += u < BAR_INF;
    b->free_count += (l <= -BAR_INF && u >= BAR_INF);
  }
  // A free column with bounds -1e20 and 1e20 has a lower bound other than 0, so it raises
  // BAR_FLAG_LOWER although it adds nothing to finite_lb_count. BAR_FLAG_UPPER decides whether
  // iterates and state get their upper-bound vectors, so those must be made after this line and
  // made anew if the flag turns on.
  b->flags = (b->nonzero_lb_count > 0 ? BAR_FLAG_LOWER : 0) | (b->finite_ub_count > 0 ? BAR_FLAG_UPPER : 0);

  // With allocate = 0 an existing array is overwritten at its present length, which presumes an
  // unchanged number of columns. A missing array is made in either case.
  if (allocate || !b->col_unit) {
    mem_free(&b->col_unit);
    b->col_unit = alloc_raw<int32_t>(n);
    if (!b->col_unit) return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    // An empty column keeps the 1, as the loop finds no coefficient to refute it. The negated
    // comparison below makes a NaN coefficient count as not unit.
    int32_t unit = 1;
    for (int64_t k = b->colbeg[j]; k < b->colend[j]; ++k)
      if (!(b->val[k] == 1.0)) {
        unit = 0;
        break;
      }
    b->col_unit[j] = unit;
  }

  if (b->free_count > 0) {
    if (allocate || !b->free_cols) {
      mem_free(&b->free_cols);
      b->free_cols = alloc_raw<int32_t>(b->free_count);
      if (!b->free_cols) return ZRVERR_NO_MEMORY;
    }
    // The test is the same as the one behind free_count, so k ends exactly at free_count and the
    // list comes out ascending.
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      if (b->lb[j] <= -BAR_INF && b->ub[j] >= BAR_INF) b->free_cols[k++] = j;
  } else {
    mem_free(&b->free_cols);
  }

  // A refresh rebuilds the cone structure; drop the earlier one first.
  if (b->cone_beg || b->cone_cols) cone_free(b);
  // The status is held back so that the ticks for the scans above are charged even when the cone
  // set-up fails.
  int st = cone_setup(lp, b, ticks);
  tick_add(ticks, 4 * static_cast<uint64_t>(m) + 8 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(b->nnz) + 10);
  return st;
}

BarrierWork *bar_work_create(Environment *env, Problem *lp, int *status) {
  *status = 0;
  BarrierWork *work = alloc_zeroed<BarrierWork>(1);
  if (!work) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  work->lp = alloc_zeroed<BarrierLp>(1);
  if (!work->lp) {
    mem_free(&work);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // The zeroed record would hold 0 threads, and since the minimum can only lower the count, it
  // would stay 0. The large start value lets the first team size through.
  work->lp->threads = BAR_THREADS_UNSET;
  // The problem releases the work through its record: without room for the
  // record there is no work.
  if (bar_attach_record(lp)) {
    // Nothing links the problem to the work yet and the record owns no arrays, so two plain frees
    // undo everything built so far.
    mem_free(&work->lp);
    mem_free(&work);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // The analysis reads rows, bounds and matrix through the borrowed pointers, so they have to be
  // in place before it runs.
  bar_lp_attach(work, lp);
  int st = barrier_parallel_mode(env, lp, work->lp, 1);
  if (st != 0) {
    // The analysis may have failed after making col_unit, free_cols or cone arrays, so the full
    // release is needed from here on. It copes with a half-built work because the members not yet
    // made are still null.
    bar_work_free(&work, lp_ticks(env));
    bar_work_detach(lp);
    *status = st;
    return nullptr;
  }
  return work;
}

void bar_work_free(BarrierWork **pwork, TickCounter *ticks) {
  if (!pwork || !*pwork) return;
  BarrierWork *w = *pwork;
  // The cone code is handed the whole work, so it runs while state and problem record still exist.
  // bar_state_free then releases the cone vectors it left behind.
  if (w->state) cone_free_state(w, ticks);
  bar_state_free(&w->state);
  bar_iterate_free(&w->iterate);
  bar_factor_free(&w->factor, ticks);
  bar_dense_free(&w->dense);
  if (BarrierLp *b = w->lp) {
    cone_free(b);
    mem_free(&b->free_cols);
    mem_free(&b->col_unit);
    bar_rowcopy_free(&b->rowcopy);
    // Costs, bounds, matrix and the other borrowed arrays are not freed one by one: they belong to
    // the problem's data, or they point into this single block and go with it.
    mem_free(&b->data_copy);
    mem_free(&w->lp);
  }
  // The problem's pointer is cleared only if it still names this work, so a problem that has since
  // been given another one keeps it. The test must come before the work itself is freed.
  if (w->problem && w->problem->barrier_work == w) bar_work_detach(w->problem);
  mem_free(pwork);
}

void bar_free_work(Problem *lp, TickCounter *ticks) {
  if (!lp || !lp->barrier_work) return;
  BarrierWork *w = static_cast<BarrierWork *>(lp->barrier_work);
  // Setting the back link makes the test in bar_work_free apply to the problem being released,
  // whatever the link held before.
  w->problem = lp;
  bar_work_free(&w, ticks ? ticks : tick_default_counter());
  lp->barrier_work = nullptr;
}

// ---------------------------------------------------------------------------
// Iterates and state.

int bar_iterate_alloc(BarrierIterate *it, int32_t n, int64_t len, int with_upper, TickCounter *ticks) {
  // On failure the vectors already made stay in the iterate, and the caller releases them with
  // bar_iterate_free. Without upper bounds s and w are left as they were, which is null in a
  // zeroed record.
  it->x = alloc_zeroed<double>(len);
  it->y = alloc_zeroed<double>(len);
  it->z = alloc_zeroed<double>(len);
  if (!it->x || !it->y || !it->z) return ZRVERR_NO_MEMORY;
  if (with_upper) {
    it->s = alloc_zeroed<double>(n);
    it->w = alloc_zeroed<double>(n);
    if (!it->s || !it->w) return ZRVERR_NO_MEMORY;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(len) + 2 * static_cast<uint64_t>(n) + 5);
  return 0;
}

void bar_iterate_free(BarrierIterate **pit) {
  if (!pit || !*pit) return;
  BarrierIterate *it = *pit;
  mem_free(&it->x);
  mem_free(&it->y);
  mem_free(&it->z);
  mem_free(&it->s);
  mem_free(&it->w);
  mem_free(pit);
}

namespace {

// A fresh iterate record: measures at 1e75, unit homogeneous scales.
BarrierIterate *iterate_new() {
  BarrierIterate *it = alloc_zeroed<BarrierIterate>(1);
  if (!it) return nullptr;
  it->prim_inf = it->prim_inf_max = it->prim_rel = 1e75;
  it->upper_inf = it->upper_inf_max = 1e75;
  it->dual_inf = it->dual_inf_max = it->dual_rel = 1e75;
  // Zeroed memory would not do for these scales, since 1 is their neutral value; kappa is left at
  // 0.
  it->tau = it->tau_dual = 1.0;
  return it;
}

int iterate_vectors(BarrierWork *work, BarrierIterate *it, TickCounter *ticks) {
  const BarrierLp *b = work->lp;
  // The sum is widened before the addition: 2,000,000,000 columns and 1,000,000,000 rows would not
  // fit in 32 bits.
  return bar_iterate_alloc(it, b->cols, static_cast<int64_t>(b->cols) + b->rows, (b->flags & BAR_FLAG_UPPER) != 0,
                           ticks);
}

}  // namespace

// The old iterate is gone even if the new one fails. A partly built iterate stays on the work,
// where bar_work_free finds it.
int bar_iterate_create(BarrierWork *work, TickCounter *ticks) {
  bar_iterate_free(&work->iterate);
  work->iterate = iterate_new();
  if (!work->iterate) return ZRVERR_NO_MEMORY;
  return iterate_vectors(work, work->iterate, ticks);
}

int bar_saved_iterate_create(BarrierWork *work, SavedIterate *saved, TickCounter *ticks) {
  // An earlier iterate is not freed here, so the caller must have released it. Because the new one
  // is stored only when complete, a failure leaves the slot empty with merit 1e75.
  saved->iterate = nullptr;
  saved->merit = 1e75;
  BarrierIterate *it = iterate_new();
  if (!it) return ZRVERR_NO_MEMORY;
  it->iteration = -1;
  int st = iterate_vectors(work, it, ticks);
  if (st != 0) {
    bar_iterate_free(&it);
    return st;
  }
  saved->iterate = it;
  return 0;
}

void bar_state_free(BarrierState **pstate) {
  if (!pstate || !*pstate) return;
  BarrierState *s = *pstate;
  // Vectors of every size class stand in one list because the ones not allocated are null. A
  // vector added to bar_state_create must be added here too, or it leaks.
  double **vecs[] = {&s->dx, &s->ds, &s->dy, &s->dz, &s->dw, &s->corr_lo, &s->corr_up, &s->prev_dx, &s->prev_ds,
                     &s->prev_dy, &s->prev_dz, &s->prev_dw, &s->prev_corr_lo, &s->prev_corr_up, &s->prev_rhs_x,
                     &s->work_dx, &s->work_dy, &s->r_p, &s->r_d, &s->r_u, &s->theta, &s->rhs_y, &s->rhs_y2,
                     &s->rhs_x, &s->work_x, &s->tau_dx, &s->tau_dy_rec};
  for (double **v : vecs) mem_free(v);
  // The cone vectors made here (the conic barrier releases its own first;
  // whatever it left is released now).
  for (double *&v : s->cone_v) mem_free(&v);
  for (double *&v : s->cone_w) mem_free(&v);
  for (double *&v : s->cone_arr) mem_free(&v);
  mem_free(&s->cone_col_scale);
  mem_free(&s->cone_scale);
  mem_free(&s->cone_root_f);
  mem_free(&s->cone_r);
  bar_iterate_free(&s->saved_alt.iterate);
  bar_iterate_free(&s->saved_best.iterate);
  mem_free(pstate);
}

int bar_state_create(Environment *env, BarrierWork *work, int cone) {
  TickCounter *ticks = lp_ticks(env);
  bar_state_free(&work->state);
  BarrierState *s = alloc_zeroed<BarrierState>(1);
  if (!s) return ZRVERR_NO_MEMORY;
  // The state is hung on the work before its vectors exist, so each early return below leaves them
  // reachable for bar_work_free.
  work->state = s;
  const BarrierLp *b = work->lp;

  // Algorithm switches.
  const int32_t alg = kParamBaralg.get(env);
  const int32_t centering = kParamBarCentering.get(env);
  const bool has_q = b->qdiag != nullptr;
  // A setting of -1 gives 0 and any other non-zero setting gives 1. A setting of 0 gives 1 without
  // a quadratic diagonal and 0 with one.
  const int32_t fixed = centering == 0 ? !has_q : centering != -1;
  // Algorithm 0 takes variant 1 for a linear objective, or with Q when the dense columns use
  // variant 2; otherwise both switches stay 0 from the zeroed record. The dense set must therefore
  // be created before the state.
  if (alg == 0) {
    if (!has_q || (work->dense && work->dense->variant == 2)) {
      s->selfdual = 1;
      s->centering_fixed = fixed;
    }
  } else if (alg == 1 || alg == 2) {
    s->selfdual = alg;
    s->centering_fixed = fixed;
  }

  const int64_t n = b->cols, m = b->rows, nm = n + m;
  const bool upper = (b->flags & BAR_FLAG_UPPER) != 0;
  double **pvecs[] = {&s->dx, &s->dy, &s->dz, &s->corr_lo, &s->prev_dx, &s->prev_dz, &s->prev_corr_lo,
                      &s->prev_rhs_x, &s->work_dx, &s->work_dy, &s->r_d, &s->theta, &s->rhs_y, &s->rhs_y2,
                      &s->rhs_x, &s->work_x, &s->tau_dx, &s->tau_dy_rec};
  // These vectors come unzeroed, so the main loop has to fill each before it reads it.
  for (double **v : pvecs)
    if (!(*v = alloc_raw<double>(nm))) return ZRVERR_NO_MEMORY;
  double **rvecs[] = {&s->prev_dy, &s->r_p};
  for (double **v : rvecs)
    if (!(*v = alloc_raw<double>(m))) return ZRVERR_NO_MEMORY;
  // Without a finite upper bound these seven pointers stay null, so code using them must look at
  // the flag first.
  if (upper) {
    double **uvecs[] = {&s->ds, &s->dw, &s->corr_up, &s->prev_ds, &s->prev_dw, &s->prev_corr_up, &s->r_u};
    for (double **v : uvecs)
      if (!(*v = alloc_raw<double>(n))) return ZRVERR_NO_MEMORY;
  }
  // This is the present team size, not the capped BarrierLp::threads, so the two can differ: after
  // a team of 4, a later team of 16 gives 16 here and 4 there.
  s->threads = env ? team_barrier_threads(env) : 1;
  if (cone) {
    for (double *&v : s->cone_v)
      if (!(v = alloc_raw<double>(nm))) return ZRVERR_NO_MEMORY;
    for (double *&v : s->cone_w)
      if (!(v = alloc_raw<double>(nm))) return ZRVERR_NO_MEMORY;
    if (!(s->cone_col_scale = alloc_raw<double>(nm)) || !(s->cone_scale = alloc_raw<double>(n)))
      return ZRVERR_NO_MEMORY;
    for (double *&v : s->cone_arr)
      if (!(v = alloc_raw<double>(b->cone_count))) return ZRVERR_NO_MEMORY;
    if (!(s->cone_r = alloc_raw<double>(nm)) || !(s->cone_root_f = alloc_raw<double>(nm))) return ZRVERR_NO_MEMORY;
  }
  // The saved iterates come last and belong to the state, so bar_state_free releases them after a
  // failure as well.
  int st = bar_saved_iterate_create(work, &s->saved_alt, ticks);
  if (st != 0) return st;
  st = bar_saved_iterate_create(work, &s->saved_best, ticks);
  tick_add(ticks, 40);
  return st;
}

// ---------------------------------------------------------------------------
// Dense-column set and row copy.

void bar_dense_free(DenseColumnSet **pd) {
  if (!pd || !*pd) return;
  DenseColumnSet *d = *pd;
  mem_free(&d->update_list);
  mem_free(&d->col_mark);
  mem_free(&d->aug_col);
  mem_free(&d->aug_beg);
  mem_free(&d->aug_ind);
  mem_free(&d->aug_val);
  mem_free(pd);
}

int bar_dense_create(BarrierWork *work, int kind, int32_t aug_rows, int32_t update_cols, int64_t aug_nnz,
                     TickCounter *ticks) {
  bar_dense_free(&work->dense);
  DenseColumnSet *d = alloc_zeroed<DenseColumnSet>(1);
  if (!d) return ZRVERR_NO_MEMORY;
  // Kinds 1 and 2 keep their number as variant and share mode 1. Any other kind, 0 or 7 for
  // example, becomes variant 3 in mode 2.
  d->variant = (kind == 1 || kind == 2) ? kind : 3;
  d->mode = (kind == 1 || kind == 2) ? 1 : 2;
  d->aug_rows = aug_rows;
  d->update_cols = update_cols;
  d->total = aug_rows + update_cols;
  const int64_t n = work->lp->cols, m = work->lp->rows;
  bool ok = aug_rows >= 0 && update_cols >= 0 && aug_nnz >= 0;
  // col_mark starts at 0, which means an ordinary column; the two index lists are left for the
  // caller to fill. The chain stops at the first failure, and a negative size ends in the same
  // memory error.
  ok = ok && (d->update_list = alloc_raw<int32_t>(update_cols)) && (d->aug_col = alloc_raw<int32_t>(aug_rows)) &&
       (d->col_mark = alloc_zeroed<int32_t>(n));
  // Only augmented rows need the extra entries, so in mode 2 these three arrays stay null. With
  // 1000 rows and 3 augmented rows there are 1004 starts.
  if (ok && d->mode == 1)
    ok = (d->aug_beg = alloc_zeroed<int64_t>(m + aug_rows + 1)) && (d->aug_ind = alloc_raw<int32_t>(aug_nnz)) &&
         (d->aug_val = alloc_raw<double>(aug_nnz));
  if (!ok) {
    bar_dense_free(&d);
    return ZRVERR_NO_MEMORY;
  }
  work->dense = d;
  tick_add(ticks, static_cast<uint64_t>(n) + 10);
  return 0;
}

void bar_rowcopy_free(RowCopy **pc) {
  if (!pc || !*pc) return;
  RowCopy *c = *pc;
  mem_free(&c->rowbeg);
  mem_free(&c->rowcol);
  mem_free(&c->rowpos);
  mem_free(&c->row_unit);
  mem_free(pc);
}

int bar_rowcopy_create(BarrierWork *work) {
  BarrierLp *b = work->lp;
  // The old copy goes first, so a failure leaves no row copy at all. The new arrays are sized by
  // nnz, which must be current, and are only allocated here, not filled.
  bar_rowcopy_free(&b->rowcopy);
  RowCopy *c = alloc_zeroed<RowCopy>(1);
  if (!c) return ZRVERR_NO_MEMORY;
  bool ok = (c->rowbeg = alloc_zeroed<int64_t>(static_cast<int64_t>(b->rows) + 1)) &&
            (c->rowcol = alloc_raw<int32_t>(b->nnz)) && (c->rowpos = alloc_raw<int64_t>(b->nnz)) &&
            (c->row_unit = alloc_raw<int32_t>(b->rows));
  if (!ok) {
    bar_rowcopy_free(&c);
    return ZRVERR_NO_MEMORY;
  }
  // The coefficients are read through rowpos from the matrix itself, which
  // keeps the copy at 12 bytes an entry instead of 20.
  c->by_rows = 1;
  b->rowcopy = c;
  return 0;
}

// ---------------------------------------------------------------------------
// Factor record.

int64_t bar_factor_work_len(int32_t dim, int32_t rows) {
  int64_t len = std::max<int64_t>({13664, 2 * static_cast<int64_t>(dim), 2 * static_cast<int64_t>(rows)});
  // All three candidates are even, so the remainder is 0 or 2 and one step of 2 is enough. For dim
  // 7001 and fewer rows, 14002 leaves 2 and becomes 14004.
  if (len % 4 == 2) len += 2;
  return len;
}

int bar_factor_create(Environment *env, CholeskyFactor **pf, int32_t rows, int32_t dim, int64_t upd_max,
                      int32_t threads) {
  CholeskyFactor *f = alloc_zeroed<CholeskyFactor>(1);
  *pf = f;
  if (!f) return ZRVERR_NO_MEMORY;
  if (dim < 0 || rows < 0 || upd_max < 0) return ZRVERR_NO_MEMORY;
  if (threads < 1) threads = 1;
  f->dim = dim;
  f->rows = rows;
  f->memory_emphasis = env ? kParamMemoryemphasis.get(env) != 0 : 0;
  f->phase = 0;
  f->pivot_ratio = 1.0;
  // The store is initialised ahead of the arrays, so if one of them cannot be had, bar_factor_free
  // closes a store in a known state.
  barrier_ooc_init(&f->ooc);

  // The permutations must cover whichever is larger: with 1000 rows and 3 augmented rows, dim is
  // 1003 and they get 1003 entries.
  const int64_t n = dim, pn = std::max(dim, rows);
  f->threads = threads;
  bool ok = (f->col_rows = alloc_zeroed<int32_t *>(n)) && (f->col_count = alloc_zeroed<int32_t>(n)) &&
            (f->col_beg = alloc_zeroed<int64_t>(n + 1)) && (f->col_beg2 = alloc_zeroed<int64_t>(n + 1)) &&
            (f->perm = alloc_zeroed<int32_t>(pn)) && (f->iperm = alloc_zeroed<int32_t>(pn)) &&
            (f->diag = alloc_zeroed<double>(n)) && (f->snode = alloc_zeroed<int32_t>(n)) &&
            (f->work_i = alloc_zeroed<int32_t>(n));
  if (!ok) return ZRVERR_NO_MEMORY;
  if (upd_max > 0) {
    // The slot count is set before the tables exist, so the release must test each table for null.
    // The zeroed tables make unused slots null pointers.
    f->upd_max = upd_max;
    ok = (f->upd_cap = alloc_zeroed<int32_t>(upd_max)) && (f->upd_nnz = alloc_zeroed<int32_t>(upd_max)) &&
         (f->upd_ind = alloc_zeroed<int32_t *>(upd_max)) && (f->upd_val = alloc_zeroed<double *>(upd_max)) &&
         (f->upd_beta = alloc_zeroed<double *>(upd_max));
    if (!ok) return ZRVERR_NO_MEMORY;
  }
  if (!(f->formed_diag = alloc_zeroed<double>(n))) return ZRVERR_NO_MEMORY;
  if (threads > 1) {
    ok = (f->task_first = alloc_zeroed<int32_t>(n)) && (f->task_end = alloc_zeroed<int32_t>(n)) &&
         (f->done = alloc_zeroed<int32_t>(n));
    if (!ok) return ZRVERR_NO_MEMORY;
  }
  int64_t ti = 0, ti2 = 0, tw = 0;
  f->work_len = bar_factor_work_len(dim, rows);
  // The last step turns doubles into bytes, with tw as both input and output. With 4 threads and a
  // work length of 14004, tw goes from 56016 doubles to 448128 bytes.
  if (!mul_fits(threads, n, &ti) || !mul_fits(threads, n + 1, &ti2) || !mul_fits(threads, f->work_len, &tw) ||
      !mul_fits(tw, 8, &tw))
    return ZRVERR_NO_MEMORY;
  if (!(f->thr_i = alloc_zeroed<int32_t>(ti)) || !(f->thr_i2 = alloc_zeroed<int32_t>(ti2))) return ZRVERR_NO_MEMORY;
  // Zeroed by the allocator: a thread's pages become resident only as far as
  // its work reaches into them.
  f->thr_work = static_cast<double *>(mem_calloc_aligned(32, static_cast<uint64_t>(tw)));
  if (!f->thr_work) return ZRVERR_NO_MEMORY;
  // tw is in bytes by now, so the charge is one tick per 64 bytes: 7002 for 448128 bytes.
  tick_add(lp_ticks(env), 12 * static_cast<uint64_t>(n) + static_cast<uint64_t>(tw / 64) + 20);
  return 0;
}

namespace {

// Releases the row lists: one list per supernode, owned by its first column;
// the other columns of the supernode point into it one row further each.
// Walking backwards, a column shares its predecessor's list exactly when its
// pointer is the predecessor's plus one.
void free_row_lists(CholeskyFactor *f) {
  if (!f->col_rows) return;
  // Going backwards keeps the predecessor's pointer intact for the test. With columns 4 to 6 in
  // one supernode at p, p+1 and p+2, columns 6 and 5 are only cleared and column 4 frees p. Going
  // forwards, column 5 would find column 4 cleared and free p+1, which is not the start of a
  // block.
  for (int32_t j = f->dim - 1; j >= 0; --j) {
    int32_t *list = f->col_rows[j];
    if (!list) continue;
    const bool shared = j > 0 && f->col_rows[j - 1] && list == f->col_rows[j - 1] + 1;
    if (!shared) mem_free(&f->col_rows[j]);
    f->col_rows[j] = nullptr;
  }
}

}  // namespace

void bar_factor_free(CholeskyFactor **pf, TickCounter *ticks) {
  if (!pf || !*pf) return;
  CholeskyFactor *f = *pf;
  if (!ticks) ticks = tick_default_counter();
  chol_free(&f->engine, ticks);
  // The loop runs over all slots, not just the upd_count stored ones, so buffers in slots not in
  // use at the moment are released as well. The tables holding the pointers must be freed after
  // it.
  for (int64_t s = 0; s < f->upd_max; ++s) {
    if (f->upd_ind) mem_free(&f->upd_ind[s]);
    if (f->upd_val) mem_free(&f->upd_val[s]);
    if (f->upd_beta) mem_free(&f->upd_beta[s]);
  }
  mem_free(&f->upd_cap);
  mem_free(&f->upd_nnz);
  mem_free(&f->upd_ind);
  mem_free(&f->upd_val);
  mem_free(&f->upd_beta);
  mem_free(&f->aux);
  // This needs both col_rows and dim, so it has to come before the pointer table is freed.
  free_row_lists(f);
  mem_free(&f->col_rows);
  mem_free(&f->col_count);
  mem_free(&f->col_beg);
  mem_free(&f->col_beg2);
  mem_free(&f->pull_src);
  mem_free(&f->pull_pos);
  mem_free(&f->perm);
  mem_free(&f->iperm);
  mem_free(&f->diag);
  mem_free(&f->formed_diag);
  mem_free(&f->snode);
  mem_free(&f->work_i);
  mem_free(&f->task_first);
  mem_free(&f->task_end);
  mem_free(&f->done);
  mem_free(&f->thr_i);
  mem_free(&f->thr_i2);
  mem_free(&f->thr_work);
  barrier_ooc_close(&f->ooc, ticks);
  // The order of the matrix is read from the record, so the ticks are charged before the record
  // goes.
  tick_add(ticks, static_cast<uint64_t>(f->dim) + 20);
  mem_free(pf);
}
