// Backward solves y^T B = c^T: U^T (basis columns to positions), the update
// file backwards (newest first, transposed), L^T (positions to rows), in
// dense, listed and hypersparse forms.
#include "factor/lu_record.h"

namespace {

// Where the results of an L^T pass go: a packed vector (double or the
// factor's own values), or added into a dense double array.
template <class V> struct PackSink {
  // May be the same array as the list handed to btran_lower_sparse, as in btran_sparse_t: the
  // listed route copies that list before its first put, and the dense route does not read it.
  int32_t *idx;
  V *val;
  int n = 0;
  static constexpr bool add = false;
  template <class R> void put(int r, R v) {
    idx[n] = r;
    val[n] = (V)v;
    n++;
  }
};
struct AddSink {
  double *y;
  // Read by the dense route of btran_lower_sparse, which then skips the drop tolerance, since
  // adding a tiny value to y costs no extra entry. The listed route applies the tolerance for both
  // sinks.
  static constexpr bool add = true;
  template <class R> void put(int r, R v) { y[r] += (double)v; }
};

// Update file backwards on a dense position vector.
template <class R, class O> uint64_t eta_apply_back_dense(EtaFileT<R, O> *e, R *w, TickCounter *t) {
  // The newest etas are passed over while w is zero at their target, so the backward pass starts
  // at the first one with a non-zero there. With three etas and a zero only at the newest target,
  // i ends at 1, skipped is 1 and applied is 2.
  int i = e->eta_count - 1;
  int skipped = 0;
  while (i >= 0 && w[e->eta_target[i]] == R(0)) {
    i--;
    skipped++;
  }
  int applied = i + 1;
  uint64_t entries = eta_back_from<false>(e, w, i, nullptr, nullptr, nullptr);
  tick_add(t, (uint64_t)(3 * (e->eta_count ? (int64_t)e->eta_beg[e->eta_count] : 0) + 3 * applied + skipped + 2));
  return entries;
}

// Dense U^T pass: c by basis column into w (work_dense) by position.
template <class R, class O> void btran_upper_dense(LuFactorT<R, O> *f, R *w, const double *c, TickCounter *t) {
  const int m = f->dim;
  int s = 0;
  while (s < m && c[f->ustep_col[s]] == 0) s++;
  // w is not cleared on entry and may hold values of an earlier solve. Zeros have to be stored
  // here because the dot products below can read these positions.
  for (int j = 0; j < s; j++) w[f->ustep_pos[j]] = 0;
  // Steps below u_trivial need no elimination and are copied. There is no pivot division in this
  // pass; diag_inv comes in with the L^T pass.
  for (int j = s; j < f->u_trivial; j++) w[f->ustep_pos[j]] = R(c[f->ustep_col[j]]);
  // With m = 6, u_trivial = 2 and s = 3, steps 0 to 2 were zeroed, the copy loop did nothing and
  // the dot products run for steps 3 to 5.
  int j0 = std::max(s, f->u_trivial);
  for (int j = j0; j < m; j++) {
    int c1 = f->ustep_col[j];
    R v = R(c[c1]);
    // Relies on the triangular step order: the positions in this column belong to earlier steps,
    // so their w is final.
    for (O x = f->u_col_beg[c1]; x < f->u_col_end[c1]; x++) v -= f->u_col_val[x] * w[f->u_col_pos[x]];
    w[f->ustep_pos[j]] = v;
  }
  tick_add(t, (uint64_t)(5 * (m - j0) + 4 * j0 + 4) + (uint64_t)(3 * u_estimate(f) * (double)(m - j0) / std::max(1, m)));
}

// Listed U^T pass: a by basis column into w (work_row) by position; list
// receives the positions kept. Returns their number.
template <class R, class O>
int btran_upper_sparse(LuFactorT<R, O> *f, const PackedSparseVector *a, R *w, int32_t *list, TickCounter *t) {
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  // In this pass work_pos and mark_pos are indexed by basis column, while the L^T pass indexes the
  // same arrays by row or position. Both must be zero on entry, and each value taken up is zeroed
  // again so that the next pass finds them clean.
  R *wp = f->work_pos;
  int32_t *mk = f->mark_pos;
  LuHeap *h = &f->heap;
  const int na = a->count;
  int s0 = m;
  int n = 0;
  int64_t kept_heap = 0, swept = 0, kept_sweep = 0;
  // Few entries make the heap worth considering: with m = 3000, 99 entries pass the test (2970)
  // and 100 do not. Values are assigned, not added, so a column must not occur twice in a.
  if ((double)m > 30.0 * (double)na) {
    for (int e = 0; e < na; e++) {
      int c = a->indices[e];
      wp[c] = R(a->values[e]);
      mk[c] = 1;
      int k = f->col_ustep[c];
      h->items[e] = k;
      s0 = std::min(s0, k);
    }
    tick_add(t, 6ull * na + 1);
    // The heap is used only if the steps from the first entry to the end outnumber the entries by
    // more than 20 to 1. Otherwise the plain sweep from s0 takes over.
    if ((double)(m - s0) > 20.0 * (double)na) {
      h->count = 0;
      // The heap is built in place over the steps parked in items. The heap holds e elements when
      // items[e] is read, so no unread step has been overwritten.
      for (int e = 0; e < na; e++) lu_heap_push_min(h, h->items[e]);
      // Makes the sweep below empty unless the loop hands over to it by setting s0 again.
      s0 = m;
      while (h->count > 0) {
        int k = lu_heap_pop_min(h);
        int c = f->ustep_col[k];
        mk[c] = 0;
        R v = wp[c];
        wp[c] = 0;
        // A value at or below the tolerance is dropped along with its effect on later steps; its
        // wp slot has already been zeroed.
        if (lu_abs(v) > tol) {
          int p = f->ustep_pos[k];
          w[p] = v;
          list[n++] = p;
          kept_heap++;
          u_row_scatter_push(f, wp, mk, h, p, v);
          if (h->count == 0) break;
          // Hands over to the sweep once the heap is large relative to its smallest step: 3 steps
          // left with the smallest at 30 gives 30 >= 30. The pending values stay in wp, where the
          // sweep finds them; only the marks have to be removed.
          if (10.0 * h->count >= (double)h->items[0]) {
            s0 = h->items[0];
            for (int i = 0; i < h->count; i++) mk[f->ustep_col[h->items[i]]] = 0;
            tick_add(t, 3ull * h->count + 1);
            h->count = 0;
            break;
          }
        }
      }
      h->count = 0;
    } else {
      // The sweep finds entries by value and uses no marks, so they are taken back here.
      for (int e = 0; e < na; e++) mk[a->indices[e]] = 0;
      tick_add(t, 3ull * na + 1);
    }
  } else {
    for (int e = 0; e < na; e++) {
      int c = a->indices[e];
      wp[c] = R(a->values[e]);
      s0 = std::min(s0, f->col_ustep[c]);
    }
    tick_add(t, 4ull * na + 1);
  }
  // Steps are taken in ascending order, so the row scatter of one step reaches the later ones
  // before they are read.
  for (int k = s0; k < m; k++) {
    int c = f->ustep_col[k];
    R v = wp[c];
    swept++;
    if (v == R(0)) continue;
    wp[c] = 0;
    if (lu_abs(v) > tol) {
      int p = f->ustep_pos[k];
      w[p] = v;
      list[n++] = p;
      kept_sweep++;
      u_row_scatter(f, wp, p, v);
    }
  }
  double md = std::max(1, m);
  tick_add(t, (uint64_t)(10 * kept_heap + 3 * swept + 5 * kept_sweep + 2) +
                  (uint64_t)(4 * u_estimate(f) * kept_heap / md + 3 * u_estimate(f) * kept_sweep / md));
  return n;
}

// Listed L^T pass: w (work_row) by position, non-zero only at list[0..n-1],
// into the sink by row. w, work_pos and mark_pos are zero on return.
template <class R, class O, class Sink>
void btran_lower_sparse(LuFactorT<R, O> *f, Sink *out, R *w, int n, const int32_t *list, TickCounter *t,
                        uint64_t *count = nullptr) {
  uint64_t cnt = 0;
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  R *wp = f->work_pos;
  int32_t *mk = f->mark_pos;
  LuHeap *h = &f->heap;
  // One array serves two purposes in the heap route: the heap grows from the front and positions
  // below l_trivial are parked from the back, from tail to m - 1. The marks keep a position from
  // being entered twice, so the two parts together hold at most m items.
  int32_t *items = h->items;
  // A tenth of the positions is the limit: with m = 1000, a list of 100 takes the dense route.
  if (f->hyper_off || 10.0 * (double)n >= (double)m) {
    // Dense route: results by row kept in work_pos for the dot products.
    cnt += eta_apply_back_dense(&f->etas, w, t);
    int top = m - 1;
    while (top >= 0 && w[top] == R(0)) top--;
    // Each result is diag_inv[p] * w[p] plus L entries times results already found at higher
    // positions, hence the descending order. A result dropped by the tolerance leaves its wp slot
    // zero and so does not feed later ones.
    for (int p = top; p >= f->l_trivial; p--) {
      cnt += (uint64_t)(f->l_end[p] - f->l_beg[p]) + 1;
      R s = f->diag_inv[p] * w[p];
      for (O x = f->l_beg[p]; x < f->l_end[p]; x++) s += f->l_val[x] * wp[f->l_row[x]];
      w[p] = 0;
      if (Sink::add || lu_abs(s) > tol) {
        int r = f->pos_row[p];
        wp[r] = s;
        out->put(r, s);
      }
    }
    // work_pos could not be cleared inside the loop, because lower positions still read these
    // rows.
    for (int p = top; p >= f->l_trivial; p--) wp[f->pos_row[p]] = 0;
    for (int p = 0; p < f->l_trivial && p <= top; p++) {
      R v = w[p];
      if (v != R(0)) {
        w[p] = 0;
        if (Sink::add || lu_abs(v) > tol) {
          out->put(f->pos_row[p], f->diag_inv[p] * v);
          cnt++;
        }
      }
    }
    if (count) *count += cnt;
    int solved = std::max(0, top - f->l_trivial + 1);
    tick_add(t, (uint64_t)(m - top + 5 * solved + 4 + 3 * f->l_trivial) +
                    (uint64_t)(3 * (double)f->nnz_l * sharef(f, (double)solved)));
    return;
  }
  for (int i = 0; i < n; i++) {
    items[i] = list[i];
    mk[list[i]] = 1;
  }
  // The update file may add positions to items and raise np, so the steps after it count with np,
  // not n.
  int np = n;
  cnt += eta_apply_back<true>(&f->etas, w, mk, items, &np, t);
  cnt += (uint64_t)np;
  tick_add(t, 3ull * n + 1);
  int c = -1;
  if ((double)m > 30.0 * (double)np) {
    h->count = 0;
    int32_t *aside = f->list_scratch;
    int na = 0;
    for (int i = 0; i < np; i++) {
      int p = items[i];
      // Scaling happens once, before any scatter. Products with the L rows are later added to the
      // scaled values and need no further diag_inv.
      w[p] *= f->diag_inv[p];
      if (p < f->l_trivial)
        aside[na++] = p;
      else
        lu_heap_push_max(h, p);
    }
    int tail = m;
    for (int i = 0; i < na; i++) items[--tail] = aside[i];
    tick_add(t, 4ull * np + 2ull * na + 2);
    bool to_sweep = false;
    int64_t kept = 0;
    if (h->count > 0) {
      // items[0] is the highest position in the heap. With np = 10, position 301 keeps the heap
      // and position 300 goes to the sweep.
      if (items[0] > 30.0 * np) {
        while (h->count > 0) {
          int p = lu_heap_pop_max(h);
          mk[p] = 0;
          R v = w[p];
          w[p] = 0;
          if (lu_abs(v) > tol) {
            out->put(f->pos_row[p], v);
            kept++;
            cnt += (uint64_t)(f->lrow_end[p] - f->lrow_beg[p]);
            for (O x = f->lrow_beg[p]; x < f->lrow_end[p]; x++) {
              int p2 = f->lrow_pos[x];
              w[p2] += f->lrow_val[x] * v;
              if (!mk[p2]) {
                mk[p2] = 1;
                if (p2 < f->l_trivial)
                  items[--tail] = p2;
                else
                  lu_heap_push_max(h, p2);
              }
            }
          }
          if (h->count == 0) break;
          // The same kind of handover as in the U^T pass: 5 positions left with the highest at 100
          // gives 100 >= 100, and the sweep starts at c = 100.
          if (20.0 * h->count >= (double)items[0]) {
            c = items[0];
            to_sweep = true;
            break;
          }
        }
      } else {
        c = items[0];
        to_sweep = true;
      }
    }
    tick_add(t, (uint64_t)(9 * kept + 2) + (uint64_t)(6 * (double)f->nnz_l * sharef(f, (double)kept)));
    if (to_sweep) {
      // Marks of both the heap and the parked positions are cleared, but their values stay in w.
      // The sweep covers the former and the loop after it the latter.
      for (int i = 0; i < h->count; i++) mk[items[i]] = 0;
      for (int i = tail; i < m; i++) mk[items[i]] = 0;
      h->count = 0;
    } else {
      // Without a sweep the heap has run empty, and only the parked positions remain to be output.
      for (int i = tail; i < m; i++) {
        int p = items[i];
        mk[p] = 0;
        if (lu_abs(w[p]) > tol) out->put(f->pos_row[p], w[p]);
        w[p] = 0;
      }
      h->count = 0;
      tick_add(t, 7ull * (m - tail) + 1);
      if (count) *count += cnt;
      return;
    }
  } else {
    for (int i = 0; i < np; i++) {
      int p = items[i];
      mk[p] = 0;
      w[p] *= f->diag_inv[p];
      c = std::max(c, p);
    }
    tick_add(t, 4ull * np + 1);
    if (c < 0) {
      if (count) *count += cnt;
      return;
    }
  }
  // Sweep from c down.
  int64_t swept = 0, kept = 0;
  for (int p = c; p >= f->l_trivial; p--) {
    R v = w[p];
    swept++;
    if (v == R(0)) continue;
    w[p] = 0;
    if (lu_abs(v) > tol) {
      out->put(f->pos_row[p], v);
      kept++;
      cnt += (uint64_t)(f->lrow_end[p] - f->lrow_beg[p]);
      for (O x = f->lrow_beg[p]; x < f->lrow_end[p]; x++) w[f->lrow_pos[x]] += f->lrow_val[x] * v;
    }
  }
  if (count) *count += cnt;
  // Positions below l_trivial are already scaled and have no L row to scatter, so they are just
  // output. With l_trivial = 50, c = 80 gives lim = 49 and c = 20 gives lim = 20.
  int lim = std::min(c, f->l_trivial - 1);
  for (int p = 0; p <= lim; p++) {
    R v = w[p];
    if (v != R(0)) {
      w[p] = 0;
      if (lu_abs(v) > tol) out->put(f->pos_row[p], v);
    }
  }
  tick_add(t, (uint64_t)(2 * swept + 5 * kept + 2 + 2 * (lim + 1) + 1) +
                  (uint64_t)(3 * (double)f->nnz_l * sharef(f, (double)kept)));
}

} // namespace

// Dense L^T pass (after the update file backwards): w by position into y by row.
template <class R, class O> void btran_lower_dense(LuFactorT<R, O> *f, double *y, R *w, TickCounter *t) {
  const int m = f->dim;
  eta_apply_back_dense(&f->etas, w, t);
  int top = m - 1;
  while (top >= 0 && w[top] == R(0)) {
    // y is overwritten, not added to, so rows beyond the last non-zero need an explicit zero.
    y[f->pos_row[top]] = 0;
    top--;
  }
  if (f->hyper_off) {
    // Gather form: dot products with the L columns read y as stored.
    for (int p = top; p >= f->l_trivial; p--) {
      R v = f->diag_inv[p] * w[p];
      for (O x = f->l_beg[p]; x < f->l_end[p]; x++) v += f->l_val[x] * R(y[f->l_row[x]]);
      y[f->pos_row[p]] = (double)v;
    }
  } else {
    // The whole range is scaled before the first scatter, because the scatter adds to lower
    // positions that must already be scaled.
    for (int p = top; p >= f->l_trivial; p--) w[p] *= f->diag_inv[p];
    for (int p = top; p >= f->l_trivial; p--) {
      R v = w[p];
      y[f->pos_row[p]] = (double)v;
      if (v != R(0))
        for (O x = f->lrow_beg[p]; x < f->lrow_end[p]; x++) w[f->lrow_pos[x]] += f->lrow_val[x] * v;
    }
  }
  for (int p = 0; p < f->l_trivial && p <= top; p++) y[f->pos_row[p]] = (double)(w[p] * f->diag_inv[p]);
  tick_add(t, (uint64_t)(3 * (m - 1 - top) + 6 * std::max(0, top - f->l_trivial + 1) + 4 * f->l_trivial + 2) +
                  (uint64_t)(3 * (double)f->nnz_l * sharef(f, (double)std::max(0, top - f->l_trivial + 1))));
}

// y and c may be the same array. The U^T pass reads y by basis column and finishes in work_dense
// before the L^T pass writes y by row. work_dense is left filled.
template <class R, class O> void btran_dense_t(LuFactorT<R, O> *f, double *y, const double *c, TickCounter *t) {
  const int m = f->dim;
  if (y != c) {
    for (int i = 0; i < m; i++) y[i] = c[i];
    tick_add(t, 2ull * m + 1);
  }
  btran_upper_dense(f, f->work_dense, y, t);
  btran_lower_dense(f, y, f->work_dense, t);
}

// out->indices first carries the position list between the two passes and then receives the result
// rows, so it needs room for as many entries as either can produce, up to dim.
template <class R, class O>
void btran_sparse_t(LuFactorT<R, O> *f, PackedSparseVector *out, const PackedSparseVector *a, TickCounter *t) {
  int n = btran_upper_sparse(f, a, f->work_row, out->indices, t);
  PackSink<double> sink{out->indices, out->values};
  btran_lower_sparse(f, &sink, f->work_row, n, out->indices, t);
  out->count = sink.n;
}

template <class R, class O>
void btran_unit_cached_t(LuFactorT<R, O> *f, PackedSparseVector *out, int r, TickCounter *t, uint64_t *count) {
  solve_leaving_row_t(f, r, t, count);
  const PackedVecT<R> &lr = f->leaving_row;
  // The leaving row is copied because the L^T pass zeroes its input. The stored vector survives
  // for a following basis update.
  for (int i = 0; i < lr.count; i++) f->work_row[lr.indices[i]] = lr.values[i];
  tick_add(t, 3ull * lr.count + 1);
  PackSink<double> sink{out->indices, out->values};
  btran_lower_sparse(f, &sink, f->work_row, lr.count, lr.indices, t, count);
  out->count = sink.n;
}

template <class R, class O> void btran_unit_add_scaled_t(LuFactorT<R, O> *f, double *y, int r, TickCounter *t, double d) {
  EtaFileT<R, O> *e = &f->etas;
  if (f->update_count == 0 || !f->last_eta_usable) {
    // A real U^T solve of (r, d); the leaving-row store's arrays serve as
    // scratch, its count and column stay as they are.
    PackedVecT<R> &lr = f->leaving_row;
    int32_t one_idx = r;
    double one_val = d;
    PackedSparseVector a{1, &one_idx, &one_val};
    int32_t *list = f->leaving_row_col >= 0 && lr.count > 0 ? f->list_scratch : lr.indices;
    if (list == f->list_scratch) {
      // The store is held: keep it and use other scratch (list_scratch is
      // only used by the trivial-position parking, which the dense route and
      // small lists leave alone; the add sink needs no index array).
    }
    int n = btran_upper_sparse(f, &a, f->work_row, list, t);
    AddSink sink{y};
    btran_lower_sparse(f, &sink, f->work_row, n, list, t);
    tick_add(t, 1);
    return;
  }
  // After an update the last eta holds the leaving column's row of U^-1
  // divided by the pivot: scale it and finish with the older etas and L^T.
  int k = e->eta_last_len;
  // An appended eta starts at the last begin, an identity eta right behind the file's end: with
  // eta_count = 3 that is eta_beg[2] or eta_beg[3].
  O b = e->eta_beg[e->eta_count - e->eta_last_added];
  // r is not used on this path, so the result belongs to the column replaced last; the caller must
  // pass that column.
  for (int i = 0; i < k; i++) f->work_row[e->eta_pos[b + i]] = R(d) * e->eta_val[b + i];
  // Hides the newest eta while the older ones are applied, since its content is already the start
  // vector. The count must be restored afterwards, or the update would be lost from the file.
  e->eta_count -= e->eta_last_added;
  AddSink sink{y};
  btran_lower_sparse(f, &sink, f->work_row, k, e->eta_pos + b, t);
  e->eta_count += e->eta_last_added;
  tick_add(t, (uint64_t)k);
}

// The templates are defined in this source file, so other files can link only to the type pairs
// instantiated here.
#define LU_BTRAN_INST(R, O)                                                                                    \
  template void btran_dense_t<R, O>(LuFactorT<R, O> *, double *, const double *, TickCounter *);              \
  template void btran_lower_dense<R, O>(LuFactorT<R, O> *, double *, R *, TickCounter *);                    \
  template void btran_sparse_t<R, O>(LuFactorT<R, O> *, PackedSparseVector *, const PackedSparseVector *,     \
                                     TickCounter *);                                                          \
  template void btran_unit_cached_t<R, O>(LuFactorT<R, O> *, PackedSparseVector *, int, TickCounter *, uint64_t *);       \
  template void btran_unit_add_scaled_t<R, O>(LuFactorT<R, O> *, double *, int, TickCounter *, double);
LU_INSTANTIATE(LU_BTRAN_INST)

// ---------------------------------------------------------------------------
// Dispatch by the object's flags.

void btran_dense(LuFactorBase *b, double *y, const double *c, TickCounter *t) {
  with_build(b, [&](auto *f) { btran_dense_t(f, y, c, t); });
}
void btran_sparse(LuFactorBase *b, PackedSparseVector *out, const PackedSparseVector *a, TickCounter *t) {
  with_build(b, [&](auto *f) { btran_sparse_t(f, out, a, t); });
}
void btran_unit(LuFactorBase *b, PackedSparseVector *out, int r, TickCounter *t) {
  // The one-entry vector keeps r in out's first index slot.
  double one = 1.0;
  // Sharing the array is possible because btran_upper_sparse finishes reading a before it writes
  // its first list entry.
  out->indices[0] = r;
  PackedSparseVector a{1, out->indices, &one};
  with_build(b, [&](auto *f) { btran_sparse_t(f, out, &a, t); });
}
void btran_unit_cached(LuFactorBase *b, PackedSparseVector *out, int r, TickCounter *t) {
  with_build(b, [&](auto *f) { btran_unit_cached_t(f, out, r, t); });
}
// The L^T pass adds its work to *count without resetting it, so the caller sets the starting
// value.
void btran_unit_cached_counted(LuFactorBase *b, PackedSparseVector *out, int r, uint64_t *count, TickCounter *t) {
  with_build(b, [&](auto *f) { btran_unit_cached_t(f, out, r, t, count); });
}
void btran_unit_add_scaled(LuFactorBase *b, double *y, int r, TickCounter *t, double d) {
  with_build(b, [&](auto *f) { btran_unit_add_scaled_t(f, y, r, t, d); });
}
