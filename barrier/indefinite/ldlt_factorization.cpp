// Numeric factorization of the indefinite solver: the retry steps that raise
// the tolerances, assembly of each front from the matrix, the left-looking
// updates from the dependent set, the supernode factorization, and the final
// layout of the factor for the solves. Supernodes run in index order on one
// thread, or on the team by the subtree schedule (subtree_schedule.cpp): each
// thread factors its own subtrees, then the top is handed out under the
// solver mutex; a supernode waits on the status bytes of those it depends
// on, and the ticks of each chunk (a thread's subtrees, one supernode of the
// top) are charged to the caller in chunk order.

#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/mt/wake.h"
#include "runtime/sort.h"

namespace {

enum : unsigned char { kPending = 0, kFactored = 1, kFailed = 2 };

// Waits until the status byte of a supernode leaves "pending" and returns
// it (acquire: the supernode's block and D are then visible). Spins with a
// pause hint for some 10 microseconds, then sleeps until the store wakes it,
// so that on a loaded machine the thread it waits for gets the processor.
unsigned char await_status(const std::atomic<unsigned char> *status) {
  unsigned char v;
  for (uint32_t spins = 0; (v = status->load(std::memory_order_acquire)) == kPending; ++spins) {
    if (spins < 256)
      __builtin_ia32_pause();
    else
      status->wait(kPending, std::memory_order_acquire);
  }
  return v;
}

// Sets the status of a supernode that has left "pending" and wakes its
// waiters (no system call when none sleeps).
void publish_status(std::atomic<unsigned char> *status, unsigned char v) { thr_wake_store(*status, v); }

void sign_term(double *pos, double *neg, int32_t col, double g) {
  if (g < 0) pos[col] -= g;
  else neg[col] -= g;
}

void apply_retries(IndefSolver *s) {
  for (int32_t r = 0; r < s->retries; ++r) {
    if (s->perturb_tol < 0) s->perturb_tol = 0;
    else if (s->perturb_tol == 0) s->perturb_tol = 1e-14;
    else if (s->perturb_tol < 1) s->perturb_tol *= 10;
    else {
      s->pivot_tol = s->pivot_tol == 0 ? 1e-14 : s->pivot_tol * 10;
      if (s->pivot_tol > 0.1) s->pivot_tol = 0.1;
    }
  }
  s->retries = 0;
}

// Sets the column- and row-position maps of a target supernode (or resets
// them to -1 with reset set).
void set_maps(const IndefSupernode *t, int32_t *colmap, int32_t *rowmap, bool reset) {
  for (int32_t j = 0; j < t->ncols; ++j) colmap[t->cols[j]] = reset ? -1 : j;
  for (int32_t j = 0; j < t->nrows - t->ncols; ++j) rowmap[t->rows[j]] = reset ? -1 : t->ncols + j;
}

// Applies the update of every factored member of the dependent set of
// supernode i. With wait set (parallel schedule) each member's status byte is
// awaited first; a failed member fails i.
int pull_updates(IndefSolver *s, int32_t i, int32_t *scratch, UpdateBuffer *buf, int32_t *n_empty, TickCounter *tc,
                 bool wait) {
  IndefSupernode *t = s->supernodes[i];
  int32_t n = s->n;
  int32_t *cpos = scratch, *ccol = scratch + n, *colmap = scratch + 2 * n, *rowmap = scratch + 3 * n;
  bool has_cols = t->ncols > 0;
  if (has_cols) set_maps(t, colmap, rowmap, false);
  int32_t d = has_cols ? t->cols[0] : -1;
  if (has_cols && t->nrows > t->ncols && t->rows[0] < d) d = t->rows[0];
  int32_t e = has_cols ? t->cols[t->ncols - 1] : -1;
  int st = 0;
  const int32_t *items;
  int32_t count;
  intset_items(t->depend, &items, &count);
  for (int32_t k = 0; k < count && !st; ++k) {
    int32_t sidx = items[k];
    if (wait) {
      if (await_status(&s->sn_status[sidx]) == kFailed) {
        st = -1;
        break;
      }
    }
    const IndefSupernode *sd = s->supernodes[sidx];
    if (!has_cols || sd->ncols == 0) continue;
    st = indef_update_from_descendant(sd, n, t->ncols, t->nrows, t->cols, d, e, t->values, cpos, ccol, colmap,
                                      rowmap, s->diag_pos_sum, s->diag_neg_sum, n_empty, buf, tc);
  }
  if (has_cols) set_maps(t, colmap, rowmap, true);
  return st;
}

int finish_layout(IndefSolver *s, TickCounter *tc) {
  if (s->n_empty_updates > s->nsuper) {
    // The saved sets stay: the parallel schedule still awaits their members.
    int st = indef_keep_saved_sets(s, tc);
    if (!st) st = indef_build_depend_sets_solver(s, 1, tc);
    if (st) return st;
  }
  int32_t next = 0, koff = 0, below = 0;
  int64_t roff = 0, n2x2 = 0;
  for (int32_t k = 0; k < s->nsuper; ++k) {
    IndefSupernode *sn = s->supernodes[k];
    sn->start = next;
    for (int32_t j = 0; j < sn->ncols; ++j) {
      s->pivot_col[next + j] = sn->cols[j];
      s->pivot_pos[sn->cols[j]] = next + j;
    }
    next += sn->ncols;
    s->sn_nrows[k] = sn->nrows;
    s->sn_ncols[k] = sn->ncols;
    s->sn_values[k] = sn->values;
    s->sn_start[k] = sn->start;
    s->sn_kind_off[k] = koff;
    s->sn_row_off[k] = roff;
    if (sn->ncols) memcpy(s->pivot_kind + koff, sn->kind, static_cast<size_t>(sn->ncols));
    koff += sn->ncols;
    int64_t nr = sn->nrows - sn->ncols;
    if (nr > INT64_MAX - roff) return ZRVERR_INT_OVERFLOW;
    roff += nr;
    if (nr > below) below = static_cast<int32_t>(nr);
    if (sn->ncols && sn->dinv_rec) n2x2 += sn->dinv_rec->count_2x2;
  }
  mem_free(&s->lrow_pos);
  mem_free(&s->dinv_off);
  mem_free(&s->solve_rows);
  s->lrow_pos = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(roff ? roff : 1) * sizeof(int32_t)));
  s->dinv_off = static_cast<double *>(mem_alloc(static_cast<uint64_t>(n2x2 ? n2x2 : 1) * sizeof(double)));
  s->solve_rows = static_cast<double *>(mem_alloc(static_cast<uint64_t>(below ? below : 1) * sizeof(double)));
  if (!s->lrow_pos || !s->dinv_off || !s->solve_rows) return ZRVERR_NO_MEMORY;
  int64_t b = 0;
  for (int32_t k = 0; k < s->nsuper; ++k) {
    IndefSupernode *sn = s->supernodes[k];
    int64_t nr = sn->nrows - sn->ncols;
    // The solves address the rows by pivot position, which is final now.
    int32_t *pos = s->lrow_pos + s->sn_row_off[k];
    for (int64_t r = 0; r < nr; ++r) pos[r] = s->pivot_pos[sn->rows[r]];
    if (sn->ncols == 0) continue;
    memcpy(s->dinv + s->sn_kind_off[k], sn->dinv_rec->diag, sizeof(double) * static_cast<size_t>(sn->ncols));
    for (int32_t m = 0; m < sn->dinv_rec->count_2x2; ++m) s->dinv_off[b++] = sn->dinv_rec->off[m];
  }
  tick_add(tc, static_cast<uint64_t>(s->n) + static_cast<uint64_t>(roff) + static_cast<uint64_t>(s->nsuper));
  return 0;
}

int factorize_sequential(Environment *env, IndefSolver *s, TickCounter *tc) {
  int32_t n = s->n;
  UpdateBuffer buf;
  auto *work = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n ? n : 1) * sizeof(int32_t)));
  if (!work) return ZRVERR_NO_MEMORY;
  for (int64_t i = 2 * static_cast<int64_t>(n); i < 4 * static_cast<int64_t>(n); ++i) work[i] = -1;
  const int32_t *gmap = indef_input_map(s);
  int st = indef_pool_consolidate(s, 0);
  int32_t *colmap_in = work + 2 * n;  // input-index map of the assembly (all -1 between uses)
  s->run_threads = 1;
  s->root_on_team = 1;
  for (int32_t i = 0; i < s->nsuper && !st; ++i) {
    if (env && (st = limit_check_termination(env)) != 0) break;
    st = indef_assemble_supernode(s, i, gmap, colmap_in, 0, tc);
    if (!st) st = pull_updates(s, i, work, &buf, &s->n_empty_updates, tc, false);
    if (!st)
      st = indef_factor_super(s->supernodes[i], i, s, 0, &s->n_delayed, &s->n_perturbed, s->pivot_tol, tc);
  }
  s->root_on_team = 0;
  mem_free(&work);
  update_buffer_free(&buf);
  return st;
}

struct ParallelRun {
  IndefSolver *s;
  int status;
};

int parallel_body(Environment *env, void *arg) {
  auto *run = static_cast<ParallelRun *>(arg);
  IndefSolver *s = run->s;
  for (int32_t t = 0; t < s->nthreads; ++t) s->task_recs[t].env = env;
  run->status = team_run_tasks(env, s->nthreads, s->tasks);
  return 0;
}

// Charges the finished chunks from next_to_charge on, in chunk order.
void charge_done_chunks(FactorTask *ft) {
  IndefSolver *s = ft->solver;
  int32_t &next = *ft->next_to_charge;
  while (next < s->nchunks && ft->chunk_done[next]) {
    tick_add(ft->caller_ticks, ft->chunk_ticks[next] / static_cast<uint64_t>(s->nthreads));
    ++next;
  }
}

// Copies the rows i < count of a block (q columns, leading dimension ld)
// whose map entry is not -1 into buf (leading dimension: the number kept),
// compacting the map alike. Returns the number of rows kept.
int32_t gather_rows(const double *rows, int64_t ld, int32_t q, int32_t *map, int32_t count, int32_t kept,
                    double *buf) {
  int32_t o = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (map[i] == -1) continue;
    for (int32_t c = 0; c < q; ++c) buf[o + static_cast<int64_t>(c) * kept] = rows[i + static_cast<int64_t>(c) * ld];
    map[o++] = map[i];
  }
  return o;
}

// A run that fails part way may leave, in the inboxes of parents it never
// factored, columns that children have already given up. The parents take
// them now, each into a front assembled afresh (its values are assembled
// again by the next run, as for any supernode that received columns), so
// that every column belongs to one supernode again and the next
// factorization works on the whole matrix.
int take_orphaned_columns(IndefSolver *s, TickCounter *tc) {
  int32_t *colmap = nullptr;
  int st = 0;
  for (int32_t i = 0; i < s->nsuper && !st; ++i) {
    IndefSupernode *sn = s->supernodes[i];
    if (sn->inbox_lists.load(std::memory_order_relaxed) == 0) continue;
    if (!colmap) {
      colmap = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(s->n ? s->n : 1) * sizeof(int32_t)));
      if (!colmap) return ZRVERR_NO_MEMORY;
      for (int32_t k = 0; k < s->n; ++k) colmap[k] = -1;
    }
    st = indef_assemble_supernode(s, i, indef_input_map(s), colmap, 0, tc);
    if (!st) st = indef_take_delayed(sn, s, i, 0, tc);
  }
  mem_free(&colmap);
  return st;
}

}  // namespace

// The team takes a factorization whose independent subtrees carry at least
// this many flops. Measured on a shared 8-core x86-64 machine (load 7-8) with
// tools/bench/indef_threads_bench: subtrees of 1e8 flops ran in 0.055-0.07 s
// on 2 to 8 threads against 0.097 s on one, of 4e7 flops in 0.020 s on 2 but
// 0.052 s on 8 against 0.036 s on one. The augmented systems of the LP models
// at hand keep nearly all their work in the top (dano3mip: 9.5e8 of 9.6e8
// flops in a dense root of 1386 columns), so they stay on one thread.
double indef_serial_flops = 1.0e8;

double *update_buffer_take(UpdateBuffer *buf, uint64_t count) {
  if (count > buf->capacity) {
    mem_free(&buf->data);
    buf->capacity = 0;
    // Grown by half again at least, so that a run of slowly growing updates
    // reallocates a few times only.
    uint64_t want = count + count / 2;
    buf->data = static_cast<double *>(mem_alloc(want * sizeof(double)));
    if (!buf->data) return nullptr;
    buf->capacity = want;
  }
  return buf->data;
}

void update_buffer_free(UpdateBuffer *buf) {
  mem_free(&buf->data);
  buf->capacity = 0;
}

const int32_t *indef_input_map(const IndefSolver *s) {
  const IndefMatrix *m = s->matrix;
  if (m->source) return m->position_map;
  if (m->colform) return m->colform->to_input;
  return nullptr;
}

void indef_set_pivot_tol(IndefSolver *s, double value) { s->pivot_tol = value; }
void indef_set_perturb_tol(IndefSolver *s, double value) { s->perturb_tol = value; }

int indef_assemble_supernode(IndefSolver *s, int32_t k, const int32_t *gmap, int32_t *colmap, int32_t thread,
                             TickCounter *tc) {
  IndefSupernode *sn = s->supernodes[k];
  if (sn->ncols == 0) {
    sn->values = nullptr;
    return 0;
  }
  int64_t size = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(sn->nrows), static_cast<int64_t>(sn->ncols), &size))
    return ZRVERR_NO_MEMORY;
  int st = indef_pool_alloc(s, &sn->values, size, thread, tc);
  if (st) return st;
  sort_int_asc(sn->ncols, sn->cols, tc);
  int32_t c = sn->ncols, ld = sn->nrows;
  const IndefMatrix *m = s->matrix;
  if (m->blocks && sn->changed == 0 && k < m->blocks->nsuper) {
    memcpy(sn->values, m->blocks->block_values[k], sizeof(double) * static_cast<size_t>(size));
  } else {
    memset(sn->values, 0, sizeof(double) * static_cast<size_t>(size));
    const int32_t *g = gmap;
    for (int32_t j = 0; j < c; ++j) colmap[g ? g[sn->cols[j]] : sn->cols[j]] = j;
    for (int32_t j = 0; j < ld - c; ++j) colmap[g ? g[sn->rows[j]] : sn->rows[j]] = c + j;
    for (int32_t j = 0; j < c; ++j) {
      int32_t in = g ? g[sn->cols[j]] : sn->cols[j];
      indef_scatter_column(m, sn->values + static_cast<int64_t>(j) * ld, in, colmap, s->use_q, tc);
      colmap[in] = -1;
    }
    for (int32_t j = 0; j < ld - c; ++j) colmap[g ? g[sn->rows[j]] : sn->rows[j]] = -1;
  }
  for (int32_t j = 0; j < c; ++j) {
    int32_t col = sn->cols[j];
    double v = sn->values[static_cast<int64_t>(j) * ld + j];
    if (v > 0) {
      s->diag_pos_sum[col] = v;
      s->diag_neg_sum[col] = 0;
    } else {
      s->diag_neg_sum[col] = v;
      s->diag_pos_sum[col] = 0;
    }
  }
  tick_add(tc, static_cast<uint64_t>(size) + static_cast<uint64_t>(c));
  return 0;
}

int indef_update_from_descendant(const IndefSupernode *sd, int32_t n, int32_t t_ncols, int32_t t_nrows,
                                 const int32_t *t_cols, int32_t d, int32_t e, double *t_values, int32_t *cpos,
                                 int32_t *ccol, const int32_t *colmap, const int32_t *rowmap, double *diag_pos_sum,
                                 double *diag_neg_sum, int32_t *n_empty, UpdateBuffer *buf, TickCounter *tc) {
  const int32_t q = sd->ncols, ns = sd->nrows, nr = ns - q;
  const int32_t *R = sd->rows;
  const double *L = sd->values;
  int nf = 0;
  int32_t u0 = indef_bsearch(d, R, nr, &nf, tc);
  int32_t cnt2 = nr - u0;
  const double *rows0 = L + q + u0;  // row of R[u0] in the descendant's block
  if (e == n - 1 && t_nrows == t_ncols) {
    if (cnt2 == 0) {
      ++*n_empty;
      return 0;
    }
    int32_t b = 0;
    for (int32_t i = 0; i < cnt2; ++i) {
      cpos[i] = colmap[R[u0 + i]];
      if (cpos[i] == -1) ++b;
    }
    if (b == cnt2) {
      ++*n_empty;
      return 0;
    }
    int32_t k = cnt2 - b;
    uint64_t wsz = static_cast<uint64_t>(q) * static_cast<uint64_t>(k);
    uint64_t gsz = static_cast<uint64_t>(k) * static_cast<uint64_t>(k);
    uint64_t bsz = b > 0 ? wsz : 0;
    double *work = update_buffer_take(buf, wsz + gsz + bsz + 1);
    if (!work) return ZRVERR_NO_MEMORY;
    double *W = work, *G = work + wsz;
    const double *X = rows0;
    int64_t ldx = ns;
    if (b > 0) {
      double *buf = G + gsz;
      gather_rows(rows0, ns, q, cpos, cnt2, k, buf);
      X = buf;
      ldx = k;
      tick_add(tc, static_cast<uint64_t>(cnt2) * static_cast<uint64_t>(q));
    }
    indef_scale_by_d(sd->d_rec, k, X, ldx, W, tc);
    indef_gemm_lower(k, q, X, ldx, W, k, 1.0, 0.0, G, k, tc);
    for (int32_t i = 0; i < k; ++i) {
      int32_t a = cpos[i];
      double *col = t_values + static_cast<int64_t>(a) * t_ncols;
      double g = G[i + static_cast<int64_t>(i) * k];
      sign_term(diag_pos_sum, diag_neg_sum, t_cols[a], g);
      col[a] -= g;
      for (int32_t j = i + 1; j < k; ++j) col[cpos[j]] -= G[j + static_cast<int64_t>(i) * k];
    }
    tick_add(tc, gsz + 1);
    return 0;
  }
  int32_t cnt3 = indef_bsearch(e + 1, R + u0, cnt2, &nf, tc);
  int32_t l = 0, m = 0;
  for (int32_t i = 0; i < cnt2; ++i) {
    int32_t r = R[u0 + i];
    int32_t cm = colmap[r];
    if (i < cnt3) {
      ccol[i] = cm;
      if (cm == -1) ++l;
    }
    cpos[i] = cm != -1 ? cm : rowmap[r];
    if (cpos[i] == -1) ++m;
  }
  tick_add(tc, static_cast<uint64_t>(cnt2) + 1);
  if (l == cnt3) {
    ++*n_empty;
    return 0;
  }
  int strategy = 1;
  if (l + m != 0) {
    double D3 = cnt3, D2 = cnt2, Dl = l, Dm = m;
    double c1 = D3 * D2, c2 = D2 * (2 * D3 - 2 * Dl), c3 = D3 * (2 * D2 - 2 * Dm),
           c4 = (D3 - Dl) * (D3 + 2 * D2 - Dl - 2 * Dm);
    double best = c1 < 1e75 ? c1 : 1e75;
    if (c2 < best) {
      best = c2;
      strategy = 2;
    }
    if (c3 < best) {
      best = c3;
      strategy = 3;
    }
    if (c4 < best) strategy = 4;
  }
  bool compact_cols = strategy == 2 || strategy == 4, compact_all = strategy == 3 || strategy == 4;
  uint64_t wsz = 0, gsz = 0, csz = 0, asz = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(q), static_cast<uint64_t>(cnt3), &wsz) ||
      __builtin_mul_overflow(static_cast<uint64_t>(cnt3), static_cast<uint64_t>(cnt2), &gsz))
    return ZRVERR_NO_MEMORY;
  if (compact_cols) csz = static_cast<uint64_t>(q) * static_cast<uint64_t>(cnt3 - l);
  if (compact_all) asz = static_cast<uint64_t>(q) * static_cast<uint64_t>(cnt2 - m);
  uint64_t total = wsz + gsz + csz + asz + 1;
  if (total > (UINT64_MAX >> 4)) return ZRVERR_NO_MEMORY;
  double *work = update_buffer_take(buf, total);
  if (!work) return ZRVERR_NO_MEMORY;
  double *W = work, *G = W + wsz, *cbuf = G + gsz, *abuf = cbuf + csz;
  const double *Xc = rows0, *Xa = rows0;
  int64_t ldc = ns, lda = ns;
  int32_t h = cnt3, r = cnt2;
  if (compact_cols) {
    h = gather_rows(rows0, ns, q, ccol, cnt3, cnt3 - l, cbuf);
    Xc = cbuf;
    ldc = h;
  }
  indef_scale_by_d(sd->d_rec, h, Xc, ldc, W, tc);
  if (compact_all) {
    r = gather_rows(rows0, ns, q, cpos, cnt2, cnt2 - m, abuf);
    Xa = abuf;
    lda = r;
  }
  tick_add(tc, (csz + asz) + 1);
  indef_gemm_nt(r, h, q, Xa, lda, W, h, G, r, tc);
  for (int32_t o = 0; o < h; ++o) {
    int32_t a = ccol[o];
    if (a == -1) continue;
    double *col = t_values + static_cast<int64_t>(a) * t_nrows;
    const double *g = G + static_cast<int64_t>(o) * r;
    for (int32_t i = 0; i < r; ++i) {
      int32_t b = cpos[i];
      if (b == -1 || b < a) continue;
      if (b == a) sign_term(diag_pos_sum, diag_neg_sum, t_cols[a], g[i]);
      col[b] -= g[i];
    }
  }
  tick_add(tc, static_cast<uint64_t>(h) * static_cast<uint64_t>(r) + 1);
  return 0;
}

namespace {

// Factors supernode i on the task's thread: assembly, the updates of its
// dependent set (each member awaited first), the pivoting. Publishes the
// supernode's status either way.
int factor_on_team(FactorTask *ft, int32_t i) {
  IndefSolver *s = ft->solver;
  int st = ft->status;
  if (!st && ft->env) st = limit_check_termination(ft->env);
  if (st) {
    ft->status = st;
    publish_status(&s->sn_status[i], kFailed);
    return st;
  }
  IndefSupernode *sn = s->supernodes[i];
  st = indef_assemble_supernode(s, i, indef_input_map(s), ft->scratch + 2 * s->n, ft->thread, ft->own_ticks);
  // Every member of the dependent set is awaited before its update is
  // pulled; the members of the saved set that are not in the current one
  // (after a rebuild) are awaited too, since they may still send delayed
  // columns.
  int32_t a = sn->depend->count, b = sn->depend_saved ? sn->depend_saved->count : 0;
  if (!st && (a > 0 || b > 0)) {
    st = pull_updates(s, i, ft->scratch, ft->update_buf, &ft->n_empty_updates, ft->own_ticks, true);
    if (!st && (a < b || sn->ncols == 0)) {
      for (int32_t k = 0; k < b; ++k) {
        if (await_status(&s->sn_status[sn->depend_saved->items[k]]) == kFailed) {
          st = -1;
          break;
        }
      }
    }
  }
  if (!st)
    st = indef_factor_super(sn, i, s, ft->thread, &ft->n_delayed, &ft->n_perturbed, s->pivot_tol, ft->own_ticks);
  if (st) {
    // A failed member (-1) fails this supernode without a status of its
    // own: the thread that failed first reports.
    if (st > 0) ft->status = st;
    else if (!ft->status) ft->status = ZRVERR_MT_STATE;
    publish_status(&s->sn_status[i], kFailed);
    return st;
  }
  publish_status(&s->sn_status[i], kFactored);
  return 0;
}

// Records chunk c as done with the ticks since start (under the solver
// mutex). The caller's counter is charged by the caller's thread alone, once
// the team is done: a member's clock advances only by its own thread, and
// never at moments set by how the other threads' chunks happen to end.
void finish_chunk(FactorTask *ft, int32_t c, uint64_t start) {
  IndefSolver *s = ft->solver;
  pthread_mutex_lock(s->mutex);
  if (c >= 0) {
    ft->chunk_ticks[c] += ft->own_ticks->count - start;
    ft->chunk_done[c] = 1;
  }
  pthread_mutex_unlock(s->mutex);
}

}  // namespace

// A thread first factors its own subtrees (chunk t), then takes supernodes
// of the top one at a time in index order (chunk T + k for the k-th). After a
// failure the remaining supernodes are still published, as failed, so that
// no thread waits forever.
void indef_factor_task(WorkerRecord *, void *arg) {
  auto *ft = static_cast<FactorTask *>(arg);
  IndefSolver *s = ft->solver;
  const SubtreeSchedule *sc = ft->schedule;
  const int32_t T = sc->nthreads, t = ft->thread;
  uint64_t start = ft->own_ticks->count;
  for (int32_t k = sc->list_start[t]; k < sc->list_start[t + 1]; ++k) factor_on_team(ft, sc->order[k]);
  finish_chunk(ft, t, start);
  const int32_t top = sc->list_start[T], ntop = sc->list_start[T + 1] - top;
  for (;;) {
    pthread_mutex_lock(s->mutex);
    int32_t k = s->next_chunk++;
    pthread_mutex_unlock(s->mutex);
    if (k >= ntop) return;
    start = ft->own_ticks->count;
    factor_on_team(ft, sc->order[top + k]);
    finish_chunk(ft, T + k, start);
  }
}

int indef_factorize_parallel(Environment *env, IndefSolver *s, const SubtreeSchedule *schedule) {
  int32_t T = s->nthreads, n = s->n;
  if (static_cast<uint64_t>(T) * static_cast<uint64_t>(n) > (1ull << 61) - 1) return ZRVERR_NO_MEMORY;
  if (!schedule || schedule->nthreads != T) return ZRVERR_BAD_ARGUMENT;
  TickCounter *caller = env_counter(env);
  const SubtreeSchedule &sc = *schedule;
  int st = 0;
  s->nchunks = T + (sc.list_start[T + 1] - sc.list_start[T]);
  auto *work = static_cast<int32_t *>(
      mem_alloc(4 * static_cast<uint64_t>(T) * static_cast<uint64_t>(n ? n : 1) * sizeof(int32_t)));
  auto *chunk_ticks = static_cast<uint64_t *>(mem_calloc(static_cast<uint64_t>(s->nchunks) + 1, sizeof(uint64_t)));
  auto *chunk_done = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(s->nchunks) + 1, sizeof(int32_t)));
  auto *bufs = static_cast<UpdateBuffer *>(mem_calloc(static_cast<uint64_t>(T), sizeof(UpdateBuffer)));
  if (!work || !chunk_ticks || !chunk_done || !bufs) {
    mem_free(&work);
    mem_free(&chunk_ticks);
    mem_free(&chunk_done);
    mem_free(&bufs);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < s->nsuper; ++i) s->sn_status[i].store(kPending, std::memory_order_relaxed);
  int32_t next_to_charge = 0;
  s->run_threads = T;
  st = indef_pools_for_team(s);
  if (!st) st = indef_keep_saved_sets(s, caller);
  for (int32_t t = 0; t < T && !st; ++t) {
    st = indef_pool_consolidate(s, t);
    FactorTask *ft = &s->task_recs[t];
    ft->own_ticks->count = caller->count;
    ft->own_ticks->shift = caller->shift;
    ft->caller_ticks = caller;
    ft->scratch = work + 4 * static_cast<int64_t>(t) * n;
    for (int64_t i = 2 * static_cast<int64_t>(n); i < 4 * static_cast<int64_t>(n); ++i) ft->scratch[i] = -1;
    ft->update_buf = &bufs[t];
    ft->schedule = schedule;
    ft->status = 0;
    ft->n_empty_updates = ft->n_delayed = ft->n_perturbed = 0;
    ft->chunk_done = chunk_done;
    ft->chunk_ticks = chunk_ticks;
    ft->next_to_charge = &next_to_charge;
    ft->env = env;
    s->tasks[t].fn = indef_factor_task;
    s->tasks[t].arg = ft;
  }
  const bool ran = st == 0;
  if (ran) {
    s->next_chunk = 0;
    ParallelRun run{s, 0};
    if (env && env_not_in_team_run(env)) {
      int rs = team_run(env, &run, parallel_body, T, 1, 0);
      st = rs < 0 ? -rs : rs;
      if (!st) st = run.status;
    } else if (env) {
      st = team_run_tasks(env, T, s->tasks);
    } else {
      st = ZRVERR_MT_STATE;
    }
  }
  if (ran) {
    // The chunks that ended, in chunk order (also after a failure).
    pthread_mutex_lock(s->mutex);
    charge_done_chunks(&s->task_recs[0]);
    pthread_mutex_unlock(s->mutex);
  }
  if (!st) {
    // A thread whose supernode failed only because a member failed reports
    // the thread state code; the status of the failure itself (an abort, a
    // lack of memory), from whichever thread met it, is what the run reports.
    for (int32_t t = 0; t < T; ++t) {
      const int own = s->task_recs[t].status;
      if (own && (!st || st == ZRVERR_MT_STATE)) st = own;
    }
    for (int32_t t = 0; t < T && !st; ++t) {
      FactorTask *ft = &s->task_recs[t];
      s->n_empty_updates += ft->n_empty_updates;
      s->n_delayed += ft->n_delayed;
      s->n_perturbed += ft->n_perturbed;
    }
  }
  for (int32_t t = 0; t < T; ++t) {
    update_buffer_free(&bufs[t]);
    s->task_recs[t].update_buf = nullptr;
    s->task_recs[t].schedule = nullptr;
  }
  mem_free(&bufs);
  mem_free(&work);
  mem_free(&chunk_ticks);
  mem_free(&chunk_done);
  return st;
}

int indef_factorize(Environment *env, IndefSolver *s) {
  TickCounter *tc = env_counter(env);
  apply_retries(s);
  s->n_empty_updates = s->n_perturbed = s->n_delayed = 0;
  if (!s->diag_ready) {
    for (int32_t p = 0; p < s->n; ++p) s->diag[p] = indef_matrix_diag_entry(s->matrix, p, s->use_q, tc);
    s->diag_ready = 1;
  }
  // Both schedules apply the same updates in the same order: which one runs
  // changes the time, not the factor. The team takes the factorization only
  // when its subtrees carry enough work; the top alone gains nothing from it.
  // The figures of the structure were recorded when it was laid out; a
  // structure found too light once is not cut again.
  int st = 0;
  SubtreeSchedule sc;
  bool serial = true;
  if (s->known_flops < 0) indef_note_layout(s, tc);
  if (indef_team_may_pay(s) && !(s->known_flops == s->light_flops && indef_serial_flops > 0)) {
    st = indef_subtree_schedule(s, s->nthreads, &sc);
    // A tree that gives subtrees to fewer than two threads (a chain) would
    // keep one thread at work and the others waiting.
    serial = !st && (sc.subtree_flops < indef_serial_flops || indef_schedule_busy_threads(&sc) < 2);
    s->light_flops = serial ? s->known_flops : 0;
  }
  if (!st) st = serial ? factorize_sequential(env, s, tc) : indef_factorize_parallel(env, s, &sc);
  indef_subtree_schedule_free(&sc);
  if (st) {
    // The run's own status is what the caller learns.
    take_orphaned_columns(s, tc);
    return st;
  }
  return finish_layout(s, tc);
}

void indef_inertia(Environment *env, const IndefSolver *s, int32_t *pos, int32_t *neg, int32_t *zer) {
  (void)env;
  int32_t p = 0, ng = 0, z = 0;
  for (int32_t k = 0; k < s->nsuper; ++k) {
    const IndefSupernode *sn = s->supernodes[k];
    for (int32_t j = 0; j < sn->ncols; ++j) {
      unsigned char kd = sn->kind[j];
      if (kd == INDEF_PIVOT_ZERO) ++z;
      else if (kd == INDEF_PIVOT_1X1) {
        if (sn->d_rec->diag[j] > 0) ++p;
        else ++ng;
      } else {
        ++p;
        ++ng;
        ++j;
      }
    }
  }
  *pos = p;
  *neg = ng;
  *zer = z;
}
