// Forward solves x = B^-1 a: the L pass (row space to position space), the
// update etas (oldest first) and the U pass (position space to basis
// columns), in dense, listed and hypersparse forms; the spike and the
// leaving-row vector kept for the basis update.
#include "factor/lu_record.h"

// Dense eta pass: oldest eta first.
template <class R, class O> void eta_apply_dense(EtaFileT<R, O> *e, R *w, TickCounter *t) {
  const int n = e->eta_count;
  for (int i = 0; i < n; i++) {
    R s = 0;
    for (O x = e->eta_beg[i]; x < e->eta_beg[i + 1]; x++) s += e->eta_val[x] * w[e->eta_pos[x]];
    w[e->eta_target[i]] = s;
  }
  tick_add(t, (uint64_t)(3 * (n ? (int64_t)e->eta_beg[n] : 0) + 4 * n + 1));
}

// Listed eta pass; targets that receive a non-zero value join the list.
// Returns the entries visited plus one per eta applied.
template <class R, class O>
static uint64_t eta_apply_listed(EtaFileT<R, O> *e, R *w, int32_t *mark, int32_t *list, int *count, TickCounter *t) {
  const int ne = e->eta_count;
  if (ne == 0) return 0;
  int n = *count;
  int64_t entries = e->eta_beg[ne];
  int start = 0;
  if ((int64_t)n < 2 * entries) {
    start = ETA_FIRST_NONE;
    for (int i = 0; i < n && start != 0; i++) start = std::min(start, e->eta_first[list[i]]);
    tick_add(t, 2ull * n);
  }
  uint64_t visited = 0;
  for (int i = start; i < ne; i++) {
    R s = 0;
    for (O x = e->eta_beg[i]; x < e->eta_beg[i + 1]; x++) s += e->eta_val[x] * w[e->eta_pos[x]];
    int tg = e->eta_target[i];
    w[tg] = s;
    if (!mark[tg] && s != R(0)) {
      mark[tg] = 1;
      list[n++] = tg;
    }
    visited += (uint64_t)(e->eta_beg[i + 1] - e->eta_beg[i]) + 1;
  }
  *count = n;
  tick_add(t, (uint64_t)(3 * entries + 5 * (ne > start ? ne - start : 0) + 2));
  return visited;
}

// Listed (or hypersparse) L pass of a packed right-hand side, then the
// listed eta pass. On return work_pos holds the vector in position space,
// list[0..count-1] its touched positions, each marked in mark_pos; work_row
// and mark_row are zero again. Returns the L and eta entries visited.
template <class R, class O>
static uint64_t ftran_l_eta(LuFactorT<R, O> *f, const PackedSparseVector *a, int32_t *list, int *count,
                            TickCounter *t) {
  const int m = f->dim;
  R *wr = f->work_row, *wp = f->work_pos;
  int32_t *mr = f->mark_row, *mp = f->mark_pos;
  LuHeap *h = &f->heap;
  h->count = 0;
  int n = 0;
  uint64_t visited = 0;
  const int na = a->count;
  int start = m;
  int64_t heap_done = 0, swept = 0;
  // Entries of a at trivial L positions are solved at once; the others are
  // scattered by row and handed to the route's own bookkeeping.
  auto scatter = [&](auto &&on_row) {
    for (int e = 0; e < na; e++) {
      int r = a->indices[e];
      int k = f->row_pos[r];
      if (k < f->l_trivial) {
        wp[k] = R(a->values[e]) * f->diag_inv[k];
        mp[k] = 1;
        list[n++] = k;
      } else {
        wr[r] = R(a->values[e]);
        on_row(r, k);
      }
    }
  };
  if (!f->hyper_off && (double)m > 50.0 * (double)na) {
    scatter([&](int r, int k) {
      if (!mr[r]) {
        mr[r] = 1;
        lu_heap_push_min(h, k);
      }
    });
    while (h->count > 0) {
      int k = lu_heap_pop_min(h);
      int r = f->pos_row[k];
      mr[r] = 0;
      R v = wr[r];
      heap_done++;
      if (v != R(0)) {
        wr[r] = 0;
        for (O x = f->l_beg[k]; x < f->l_end[k]; x++) {
          int r2 = f->l_row[x];
          wr[r2] += f->l_val[x] * v;
          if (!mr[r2]) {
            mr[r2] = 1;
            lu_heap_push_min(h, f->row_pos[r2]);
          }
        }
        visited += (uint64_t)(f->l_end[k] - f->l_beg[k]) + 1;
        wp[k] = f->diag_inv[k] * v;
        mp[k] = 1;
        list[n++] = k;
      }
      if (h->count == 0) break;
      if ((double)h->count * 50.0 >= (double)(m - h->items[0])) {
        start = h->items[0];
        for (int i = 0; i < h->count; i++) mr[f->pos_row[h->items[i]]] = 0;
        h->count = 0;
        break;
      }
    }
  } else {
    scatter([&](int, int k) { start = std::min(start, k); });
  }
  // Sweep from the start position.
  int first_swept = n;
  for (int k = start; k < m; k++) {
    int r = f->pos_row[k];
    R v = wr[r];
    swept++;
    if (v == R(0)) continue;
    for (O x = f->l_beg[k]; x < f->l_end[k]; x++) wr[f->l_row[x]] += f->l_val[x] * v;
    visited += (uint64_t)(f->l_end[k] - f->l_beg[k]) + 1;
    wp[k] = v * f->diag_inv[k];
    list[n++] = k;
  }
  for (int i = first_swept; i < n; i++) {
    mp[list[i]] = 1;
    wr[f->pos_row[list[i]]] = 0;
  }
  tick_add(t, (uint64_t)(6 * na + 9 * heap_done + 5 * (n - first_swept) + 2 * swept + 3 * (n - first_swept)) +
                  (uint64_t)(4 * (double)f->nnz_l * share(f, (double)heap_done) +
                             3 * (double)f->nnz_l * share(f, (double)swept)));
  *count = n;
  visited += eta_apply_listed(&f->etas, wp, mp, list, count, t);
  return visited;
}

// Back substitution from U step s down, appending to the result pattern.
template <class R, class O>
static uint64_t ftran_u_backsolve(LuFactorT<R, O> *f, DenseWorkVector *res, int s, TickCounter *t) {
  R *w = f->work_pos;
  uint64_t visited = 0;
  int b = res->count;
  int64_t applied = 0, steps = 0;
  for (int j = s; j >= f->u_trivial; j--) {
    int p = f->ustep_pos[j];
    R v = w[p];
    w[p] = 0;
    steps++;
    if (!(lu_abs(v) > R(LuTraits<R, O>::drop_tol))) continue;
    int c = f->ustep_col[j];
    for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) w[f->u_col_pos[x]] -= f->u_col_val[x] * v;
    visited += (uint64_t)(f->u_col_end[c] - f->u_col_beg[c]) + 1;
    res->values[c] = (double)v;
    res->pattern[b++] = c;
    applied++;
  }
  int lim = std::min(s, f->u_trivial - 1);
  for (int j = 0; j <= lim; j++) {
    int p = f->ustep_pos[j];
    R v = w[p];
    w[p] = 0;
    if (lu_abs(v) > R(LuTraits<R, O>::drop_tol)) {
      res->values[f->ustep_col[j]] = (double)v;
      res->pattern[b++] = f->ustep_col[j];
    }
  }
  res->count = b;
  tick_add(t, (uint64_t)(3 * steps + 5 * applied + 3 * (lim + 1)) +
                  (uint64_t)(3 * u_estimate(f) * share(f, (double)applied)));
  return visited;
}

// The values at the U steps items[from..to) that pass the drop tolerance go
// to the result, appended from b; their work and mark entries are cleared.
// Returns the result's new count.
template <class R, class O>
static int ftran_u_flush(LuFactorT<R, O> *f, DenseWorkVector *res, const int32_t *items, int from, int to, int b) {
  R *w = f->work_pos;
  for (int i = from; i < to; i++) {
    int j = items[i];
    int p = f->ustep_pos[j];
    f->mark_pos[p] = 0;
    if (lu_abs(w[p]) > R(LuTraits<R, O>::drop_tol)) {
      res->values[f->ustep_col[j]] = (double)w[p];
      res->pattern[b++] = f->ustep_col[j];
    }
    w[p] = 0;
  }
  return b;
}

// Listed U pass over the kept U steps in the heap's item array (cnt of
// them, the largest is *start). Returns the U entries visited; *start is -1
// when the pass is complete, else the step back substitution continues from.
template <class R, class O>
static uint64_t ftran_u_hyper(LuFactorT<R, O> *f, DenseWorkVector *res, int *start, int cnt, TickCounter *t) {
  const double tol = LuTraits<R, O>::drop_tol;
  R *w = f->work_pos;
  int32_t *mp = f->mark_pos;
  LuHeap *h = &f->heap;
  int32_t *items = h->items;
  const int m = f->dim;
  uint64_t visited = 0;
  int b = res->count;
  if (*start < f->u_trivial) {
    res->count = ftran_u_flush(f, res, items, 0, cnt, b);
    *start = -1;
    tick_add(t, 8ull * cnt);
    return 0;
  }
  if (!((double)*start > 30.0 * (double)cnt)) {
    for (int i = 0; i < cnt; i++) mp[f->ustep_pos[items[i]]] = 0;
    tick_add(t, 6ull * cnt);
    return 0;
  }
  // Partition: trivial steps to the tail list (from the last slot down),
  // the others onto the max-heap.
  h->count = 0;
  int ntail = 0;
  int32_t *aside = f->list_scratch;
  for (int i = 0; i < cnt; i++) {
    int j = items[i];
    if (j < f->u_trivial)
      aside[ntail++] = j;
    else
      lu_heap_push_max(h, j);
  }
  int tail = m; // tail list occupies items[tail..m-1]
  for (int i = 0; i < ntail; i++) items[--tail] = aside[i];
  int64_t applied = 0;
  bool leave = false;
  while (h->count > 0) {
    int j = lu_heap_pop_max(h);
    int p = f->ustep_pos[j];
    mp[p] = 0;
    R v = w[p];
    w[p] = 0;
    if (!(lu_abs(v) > R(tol))) {
      if (h->count == 0) break;
      continue;
    }
    int c = f->ustep_col[j];
    if ((double)(f->u_col_end[c] - f->u_col_beg[c]) >= (double)j / 20.0) {
      w[p] = v;
      mp[p] = 1;
      lu_heap_push_max(h, j);
      leave = true;
      break;
    }
    res->values[c] = (double)v;
    res->pattern[b++] = c;
    applied++;
    for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) {
      int p2 = f->u_col_pos[x];
      w[p2] -= f->u_col_val[x] * v;
      if (!mp[p2]) {
        mp[p2] = 1;
        int j2 = f->pos_ustep[p2];
        if (j2 < f->u_trivial)
          items[--tail] = j2;
        else
          lu_heap_push_max(h, j2);
      }
    }
    visited += (uint64_t)(f->u_col_end[c] - f->u_col_beg[c]) + 1;
    if (h->count == 0) break;
    if ((double)h->count * 20.0 >= (double)h->items[0]) {
      leave = true;
      break;
    }
  }
  tick_add(t, (uint64_t)(11 * applied + 3 * cnt) + (uint64_t)(5 * u_estimate(f) * share(f, (double)applied)));
  res->count = b;
  if (leave && h->count > 0) {
    for (int i = 0; i < h->count; i++) mp[f->ustep_pos[h->items[i]]] = 0;
    for (int i = tail; i < m; i++) mp[f->ustep_pos[items[i]]] = 0;
    *start = h->items[0];
    h->count = 0;
    return visited;
  }
  // Heap empty: the tail list, last parked first.
  res->count = ftran_u_flush(f, res, items, tail, m, b);
  tick_add(t, 8ull * (m - tail));
  *start = -1;
  h->count = 0;
  return visited;
}

template <class R, class O> static void svec_clear(DenseWorkVector *v, TickCounter *t) {
  if (v->count == 0) return;
  tick_add(t, dense_work_clear(v));
}

// Sparse FTRAN; with keep_spike the column after L and the etas stays in
// `spike`. count (may be null) receives the factor entries visited.
template <class R, class O>
int ftran_sparse_t(LuFactorT<R, O> *f, DenseWorkVector *res, const PackedSparseVector *a, int keep_spike,
                   uint64_t *count, TickCounter *t) {
  const R tol = R(LuTraits<R, O>::drop_tol);
  svec_clear<R, O>(res, t);
  int32_t *list = f->spike.indices;
  int n = 0;
  uint64_t visited = ftran_l_eta(f, a, list, &n, t);
  R *w = f->work_pos;
  int32_t *mp = f->mark_pos;
  int start = -1;
  int kept = 0;
  // Positions above the drop tolerance are kept (in the spike when asked);
  // the hypersparse U pass also takes their U steps and leaves them marked.
  auto keep_pass = [&](auto hyper) {
    int32_t *items = f->heap.items;
    for (int i = 0; i < n; i++) {
      int p = list[i];
      if (!hyper) mp[p] = 0;
      if (lu_abs(w[p]) > tol) {
        if (hyper) items[kept] = f->pos_ustep[p];
        start = std::max(start, f->pos_ustep[p]);
        if (keep_spike) {
          f->spike.values[kept] = w[p];
          list[kept] = p;
        }
        kept++;
      } else {
        w[p] = 0;
        if (hyper) mp[p] = 0;
      }
    }
    f->spike.count = keep_spike ? kept : 0;
  };
  if (f->hyper_off) {
    keep_pass(std::false_type{});
  } else {
    keep_pass(std::true_type{});
    if (start >= 0) visited += ftran_u_hyper(f, res, &start, kept, t);
  }
  tick_add(t, (uint64_t)((keep_spike ? (f->hyper_off ? 5 : 6) : 4) * n + 1));
  if (start >= 0) visited += ftran_u_backsolve(f, res, start, t);
  if (count) *count += visited;
  return res->count;
}

// The spike alone: L and the update etas, no U pass.
template <class R, class O> void ftran_spike_partial_t(LuFactorT<R, O> *f, const PackedSparseVector *a, TickCounter *t) {
  const R tol = R(LuTraits<R, O>::drop_tol);
  int32_t *list = f->spike.indices;
  int n = 0;
  ftran_l_eta(f, a, list, &n, t);
  int kept = 0;
  for (int i = 0; i < n; i++) {
    int p = list[i];
    R v = f->work_pos[p];
    if (lu_abs(v) > tol) {
      list[kept] = p;
      f->spike.values[kept] = v;
      kept++;
    }
    f->work_pos[p] = 0;
    f->mark_pos[p] = 0;
  }
  f->spike.count = kept;
  tick_add(t, (uint64_t)(3 * n + 2 * kept + 1));
}

// x = B^-1 a, dense; x may be a.
template <class R, class O> void ftran_dense_t(LuFactorT<R, O> *f, double *x, const double *a, TickCounter *t) {
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  if (x != a) {
    for (int i = 0; i < m; i++) x[i] = a[i];
    tick_add(t, 2ull * m + 1);
  }
  R *w = f->work_dense;
  // L pass; the row-space vector stays in the caller's doubles.
  for (int k = 0; k < f->l_trivial; k++) w[k] = f->diag_inv[k] * R(x[f->pos_row[k]]);
  for (int k = f->l_trivial; k < m; k++) {
    R v = R(x[f->pos_row[k]]);
    if (lu_abs(v) > tol) {
      w[k] = f->diag_inv[k] * v;
      for (O e = f->l_beg[k]; e < f->l_end[k]; e++) {
        int r = f->l_row[e];
        x[r] += (double)(f->l_val[e] * v);
      }
    } else {
      w[k] = 0;
    }
  }
  eta_apply_dense(&f->etas, w, t);
  int64_t nontriv = 0;
  for (int j = m - 1; j >= f->u_trivial; j--) {
    int p = f->ustep_pos[j], c = f->ustep_col[j];
    R v = w[p];
    if (lu_abs(v) > tol) {
      for (O e = f->u_col_beg[c]; e < f->u_col_end[c]; e++) w[f->u_col_pos[e]] -= f->u_col_val[e] * v;
      x[c] = (double)v;
    } else {
      x[c] = 0;
    }
    nontriv++;
  }
  for (int j = 0; j < f->u_trivial; j++) x[f->ustep_col[j]] = (double)w[f->ustep_pos[j]];
  double md = std::max(1, m);
  tick_add(t, (uint64_t)(4 * m + 4 * nontriv + 3 * f->u_trivial + 6) +
                  (uint64_t)(3 * (double)f->nnz_l * (m - f->l_trivial) / md +
                             3 * u_estimate(f) * (m - f->u_trivial) / md));
}

// The row of U^-1 of basis column c, kept in `leaving_row`.
template <class R, class O> void solve_leaving_row_t(LuFactorT<R, O> *f, int c, TickCounter *t, uint64_t *count) {
  if (f->leaving_row.count > 0 && f->leaving_row_col == c) return;
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  int e = f->col_ustep[c];
  int p = f->ustep_pos[e];
  PackedVecT<R> *lr = &f->leaving_row;
  int n = 0;
  if (f->u_row_beg[p] == f->u_row_end[p]) {
    lr->indices[0] = p;
    lr->values[0] = R(1);
    lr->count = 1;
    f->leaving_row_col = c;
    return;
  }
  R *w = f->work_pos; // by basis column here
  int32_t *mk = f->mark_pos;
  w[c] = R(1);
  int start = e;
  int64_t pops = 0, swept = 0, kept_heap = 0;
  if ((float)(m - e) > 50.0f) {
    LuHeap *h = &f->heap;
    h->count = 0;
    lu_heap_push_min(h, e);
    mk[c] = 1;
    start = m;
    while (h->count > 0) {
      int j = lu_heap_pop_min(h);
      pops++;
      int c1 = f->ustep_col[j];
      mk[c1] = 0;
      R v = w[c1];
      w[c1] = 0;
      if (lu_abs(v) > tol) {
        int pj = f->ustep_pos[j];
        lr->indices[n] = pj;
        lr->values[n] = v;
        n++;
        kept_heap++;
        if (count) *count += (uint64_t)(f->u_row_end[pj] - f->u_row_beg[pj]);
        u_row_scatter_push(f, w, mk, h, pj, v);
      }
      if (h->count == 0) break;
      if ((double)h->count * 50.0 >= (double)h->items[0]) {
        start = h->items[0];
        for (int i = 0; i < h->count; i++) mk[f->ustep_col[h->items[i]]] = 0;
        tick_add(t, 3ull * h->count);
        h->count = 0;
        break;
      }
    }
  }
  int64_t kept_sweep = 0;
  for (int j = start; j < m; j++) {
    int c1 = f->ustep_col[j];
    R v = w[c1];
    swept++;
    if (v == R(0)) continue;
    w[c1] = 0;
    if (lu_abs(v) > tol) {
      int pj = f->ustep_pos[j];
      lr->indices[n] = pj;
      lr->values[n] = v;
      n++;
      kept_sweep++;
      if (count) *count += (uint64_t)(f->u_row_end[pj] - f->u_row_beg[pj]);
      u_row_scatter(f, w, pj, v);
    }
  }
  lr->count = n;
  f->leaving_row_col = c;
  double md = std::max(1, m);
  tick_add(t, (uint64_t)(5 * n + 4 * (pops > 0 ? pops - 1 : 0) + 2 * swept + 4) +
                  (uint64_t)(4 * u_estimate(f) * kept_heap / md + 3 * u_estimate(f) * kept_sweep / md));
}

#define LU_FTRAN_INST(R, O)                                                                                   \
  template void eta_apply_dense<R, O>(EtaFileT<R, O> *, R *, TickCounter *);                                 \
  template int ftran_sparse_t<R, O>(LuFactorT<R, O> *, DenseWorkVector *, const PackedSparseVector *, int,   \
                                    uint64_t *, TickCounter *);                                               \
  template void ftran_spike_partial_t<R, O>(LuFactorT<R, O> *, const PackedSparseVector *, TickCounter *);   \
  template void ftran_dense_t<R, O>(LuFactorT<R, O> *, double *, const double *, TickCounter *);             \
  template void solve_leaving_row_t<R, O>(LuFactorT<R, O> *, int, TickCounter *, uint64_t *);
LU_INSTANTIATE(LU_FTRAN_INST)

// ---------------------------------------------------------------------------
// Dispatch by the object's flags.

void ftran_dense(LuFactorBase *b, double *x, const double *a, TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_dense_t(f, x, a, t); });
}
int ftran_sparse(LuFactorBase *b, DenseWorkVector *res, const PackedSparseVector *a, TickCounter *t) {
  return with_build(b, [&](auto *f) { return ftran_sparse_t(f, res, a, 0, nullptr, t); });
}
int ftran_spike(LuFactorBase *b, DenseWorkVector *res, const PackedSparseVector *a, TickCounter *t) {
  return with_build(b, [&](auto *f) { return ftran_sparse_t(f, res, a, 1, nullptr, t); });
}
int ftran_spike_counted(LuFactorBase *b, DenseWorkVector *res, const PackedSparseVector *a, uint64_t *count,
                        TickCounter *t) {
  *count = 0;
  return with_build(b, [&](auto *f) { return ftran_sparse_t(f, res, a, 1, count, t); });
}
void ftran_spike_partial(LuFactorBase *b, const PackedSparseVector *a, TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_spike_partial_t(f, a, t); });
}
void solve_leaving_row(LuFactorBase *b, int c, TickCounter *t) {
  with_build(b, [&](auto *f) { solve_leaving_row_t(f, c, t); });
}
