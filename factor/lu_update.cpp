// Forrest-Tomlin update of the factors after a basis exchange: U's column r
// is replaced by the spike, the pivot row of U is eliminated by one row eta
// in the update file, and the U order is restored; both copies of U are
// kept consistent. Also the stability test of a pending exchange and the
// cost rule that decides between an update and a refactorization.
#include "factor/lu_record.h"

namespace {

template <class T> int urealloc(T **p, int64_t n) {
  uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) * sizeof(T) : 1;
  if (n > 0 && bytes / sizeof(T) != static_cast<uint64_t>(n)) return 1;
  void *q = *p ? mem_realloc(*p, bytes) : mem_alloc(bytes);
  if (!q) return 1;
  *p = static_cast<T *>(q);
  return 0;
}

// Column q of [A | I | unit columns] as a packed vector into the given storage.
void column_of(const LuProblem *lp, int q, PackedSparseVector *col, int32_t *idx1, double *val1) {
  const LuColumns &M = lp->cols;
  if (q >= 0 && q < M.n) {
    col->count = M.cnt[q];
    col->indices = const_cast<int32_t *>(M.idx + M.beg[q]);
    col->values = const_cast<double *>(M.val + M.beg[q]);
  } else if (q >= M.n && q < M.n + M.n_extra) {
    *idx1 = M.extra_row[q - M.n];
    *val1 = M.extra_coef[q - M.n];
    col->count = 1;
    col->indices = idx1;
    col->values = val1;
  } else {
    col->count = 0;
    col->indices = idx1;
    col->values = val1;
  }
}

int column_count(const LuProblem *lp, int v) {
  const LuColumns &M = lp->cols;
  if (v >= 0 && v < M.n) return M.cnt[v];
  return v >= M.n && v < M.n + M.n_extra ? 1 : 0;
}

// Removes the entry keyed k from the segment [beg, end) of keys/vals by
// moving the last entry into its slot; returns the slot of that last entry.
template <class R, class O> O drop_entry(int32_t *keys, R *vals, O beg, O end, int k) {
  O last = end - 1;
  for (O z = beg; z <= last; z++) {
    if (keys[z] == k) {
      keys[z] = keys[last];
      vals[z] = vals[last];
      break;
    }
  }
  return last;
}

template <class R, class O> void swap_steps(LuFactorT<R, O> *f, int i, int j) {
  if (i == j) return;
  std::swap(f->ustep_col[i], f->ustep_col[j]);
  std::swap(f->ustep_pos[i], f->ustep_pos[j]);
  f->col_ustep[f->ustep_col[i]] = i;
  f->col_ustep[f->ustep_col[j]] = j;
  f->pos_ustep[f->ustep_pos[i]] = i;
  f->pos_ustep[f->ustep_pos[j]] = j;
}

// Moves steps i+1..j down by one and puts step i at step j (i < j).
template <class R, class O> void shift_step(LuFactorT<R, O> *f, int i, int j) {
  if (i >= j) return;
  int c = f->ustep_col[i], p = f->ustep_pos[i];
  for (int s = i; s < j; s++) {
    f->ustep_col[s] = f->ustep_col[s + 1];
    f->ustep_pos[s] = f->ustep_pos[s + 1];
    f->col_ustep[f->ustep_col[s]] = s;
    f->pos_ustep[f->ustep_pos[s]] = s;
  }
  f->ustep_col[j] = c;
  f->ustep_pos[j] = p;
  f->col_ustep[c] = j;
  f->pos_ustep[p] = j;
}

template <class R, class O> int64_t ucol_len_at_step(const LuFactorT<R, O> *f, int s) {
  int c = f->ustep_col[s];
  return (int64_t)(f->u_col_end[c] - f->u_col_beg[c]);
}

// Room for n more entries in the update file: 0, or 1 when none.
template <class R, class O> int eta_reserve(EtaFileT<R, O> *e, int64_t n) {
  int K = e->eta_count;
  int64_t need = (int64_t)(K ? e->eta_beg[K] : 0) + n;
  if (need < (int64_t)e->eta_entry_cap) return 0;
  if (need > (int64_t)e->eta_entry_limit) return 1;
  double c;
  if (K >= 5) {
    c = need * 1.2;
    if (e->eta_auto)
      c = K < 100 ? c / (K + 1) * 100 : c;
    else
      c = c / (K + 1) * e->eta_max;
    if (c < need) c = (double)need;
  } else {
    c = (double)e->eta_entry_cap;
  }
  int64_t ci = (int64_t)std::min(c, 9.2e18);
  if (ci <= need) ci = need + n + 1;
  ci = std::min<int64_t>(ci, e->eta_entry_limit);
  if (e->eta_entry_cap == 0) {
    mem_free(&e->eta_pos);
    mem_free(&e->eta_val);
    if (urealloc(&e->eta_pos, ci) || urealloc(&e->eta_val, ci)) {
      mem_free(&e->eta_pos);
      mem_free(&e->eta_val);
      e->eta_entry_limit = 0;
      return 1;
    }
    e->eta_entry_cap = static_cast<O>(ci);
    e->eta_count = 0;
    return 0;
  }
  if (urealloc(&e->eta_pos, ci) || urealloc(&e->eta_val, ci)) {
    e->eta_entry_limit = e->eta_entry_cap;
    return 1;
  }
  e->eta_entry_cap = static_cast<O>(ci);
  return 0;
}

// Appends the row eta of an update with pivot position w.
template <class R, class O>
void eta_append(EtaFileT<R, O> *e, int m, int w, const PackedVecT<R> *rho, R alpha, TickCounter *t) {
  const int n = rho->count;
  e->eta_last_len = n;
  O b = e->eta_count ? e->eta_beg[e->eta_count] : 0;
  if (n == 1 && rho->indices[0] == w && rho->values[0] == alpha) {
    // Identity eta: written behind the last eta, not appended.
    e->eta_pos[b] = w;
    e->eta_val[b] = R(1);
    e->eta_last_added = 0;
    return;
  }
  e->eta_last_added = 1;
  R finv = R(1) / alpha;
  if (e->eta_count == 0) {
    for (int p = 0; p < m; p++) e->eta_first[p] = ETA_FIRST_NONE;
    for (int i = 0; i < n; i++) e->eta_first[rho->indices[i]] = 0;
  } else {
    for (int i = 0; i < n; i++) {
      int p = rho->indices[i];
      e->eta_first[p] = std::min(e->eta_first[p], e->eta_count);
    }
  }
  for (int i = 0; i < n; i++) {
    e->eta_pos[b + i] = rho->indices[i];
    e->eta_val[b + i] = rho->values[i] * finv;
  }
  e->eta_target[e->eta_count] = w;
  if (e->eta_count == 0) e->eta_beg[0] = 0;
  e->eta_count++;
  e->eta_beg[e->eta_count] = b + n;
  tick_add(t, (uint64_t)(3 * n + (e->eta_count == 1 ? m : 0) + 2));
}

// Writes the spike as the new column r, restores the triangular order and
// inserts the column into the row copy. Returns 1 when the row copy is out
// of room.
template <class R, class O> int lu_place_spike(LuFactorT<R, O> *f, int r, int w, TickCounter *t) {
  const int m = f->dim;
  int k = f->pos_ustep[w];
  const PackedVecT<R> &s = f->spike;
  O end = f->colfile_end;
  f->u_col_beg[r] = end;
  int F = k, E = k;
  int ns = s.count;
  for (int i = 0; i < ns; i++) {
    int p = s.indices[i];
    if (p == w) continue;
    f->u_col_pos[end] = p;
    f->u_col_val[end] = s.values[i];
    end++;
    f->u_row_len[p]++;
    int j = f->pos_ustep[p];
    if (j > F) F = j;
    if (j > k && j > E && ucol_len_at_step(f, j) == 0) E = j;
  }
  f->u_col_end[r] = end;
  f->colfile_end = end;

  if (m - k < 10 * ns) {
    // Case A: to the last step.
    if (k < f->u_trivial) f->u_trivial--;
    shift_step(f, k, m - 1);
  } else if (F < f->u_trivial) {
    f->u_trivial--;
    swap_steps(f, k, f->u_trivial);
  } else {
    if (E > k) {
      swap_steps(f, k, E);
      k = E;
    }
    if (k < f->u_trivial) {
      f->u_trivial--;
      swap_steps(f, k, f->u_trivial);
      k = f->u_trivial;
    }
    if (F > k) {
      if (k < F - 2 * ucol_len_at_step(f, F)) {
        int a;
        for (;;) {
          // The largest step among the positions of the column at step F.
          int c = f->ustep_col[F];
          a = k;
          for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) a = std::max(a, f->pos_ustep[f->u_col_pos[x]]);
          swap_steps(f, F, k);
          F = a;
          if (!(k < a - 2 * ucol_len_at_step(f, a))) break;
        }
        if (a > k) shift_step(f, k, a);
      } else {
        shift_step(f, k, F);
      }
    }
  }
  // Insert the new column into the row copy.
  int status = 0;
  for (O x = f->u_col_beg[r]; x < f->u_col_end[r]; x++) {
    int p = f->u_col_pos[x];
    R v = f->u_col_val[x];
    O e = f->u_row_end[p];
    if (e <= f->rowfile_end && e <= f->rowfile_last && f->u_row_col[e] == -1) {
      f->u_row_col[e] = r;
      f->u_row_val[e] = v;
      f->u_row_end[p] = e + 1;
      continue;
    }
    int len = f->u_row_len[p];
    if ((int64_t)f->rowfile_end >= (int64_t)f->rowfile_last - 2 * (int64_t)len) {
      status = 1;
      break;
    }
    O nb = f->rowfile_end + 1;
    O y = nb;
    for (O z = f->u_row_beg[p]; z < f->u_row_end[p]; z++) {
      f->u_row_col[y] = f->u_row_col[z];
      f->u_row_val[y] = f->u_row_val[z];
      f->u_row_col[z] = -1;
      y++;
    }
    f->u_row_col[y] = r;
    f->u_row_val[y] = v;
    y++;
    f->u_row_beg[p] = nb;
    f->u_row_end[p] = y;
    f->rowfile_end += 1 + 2 * len;
  }
  tick_add(t, (uint64_t)(4 * ns + 8));
  return status;
}

} // namespace

template <class R, class O>
int lu_replace_column(LuProblem *lp, LuFactorT<R, O> *f, int r, int64_t *u_col_extra, double *row_file_factor,
                      double alpha) {
  using T = LuTraits<R, O>;
  TickCounter *t = lu_ticks(lp);
  const int m = f->dim;
  EtaFileT<R, O> *e = &f->etas;
  const int n = f->update_count;
  const int ns = f->spike.count;
  const int nr = f->leaving_row.count;
  f->update_count = n + 1;
  if (n >= e->eta_max || (n >= 100 && e->eta_unstable) || eta_reserve(e, nr) ||
      (int64_t)f->colfile_end + ns >= (int64_t)f->colfile_limit) {
    tick_add(t, 1);
    return 1;
  }
  if ((int64_t)f->colfile_end + ns >= (int64_t)f->colfile_len) {
    // Enlarge the column file to the need extrapolated over the updates to come.
    int64_t need = (int64_t)f->colfile_end + ns;
    int64_t X = *u_col_extra;
    double ex = ((double)(need - (int64_t)f->colfile_len) + (double)X) * 1.2 + 1;
    if (e->eta_auto) {
      if (n < 100) ex = ex / (n + 1) * 100;
    } else if (n < e->eta_max) {
      ex = ex / (n + 1) * e->eta_max;
    }
    int64_t h = ex > (double)f->colfile_extra_cap ? (int64_t)f->colfile_extra_cap : (int64_t)ex;
    *u_col_extra = h;
    double nl = (double)f->colfile_len + (double)h - (double)X;
    int64_t newlen = nl >= (double)T::max_off ? (int64_t)T::max_off : (int64_t)f->colfile_len + h - X;
    if (newlen <= need || urealloc(&f->u_col_val, newlen) || urealloc(&f->u_col_pos, newlen)) {
      *u_col_extra = X;
      f->colfile_extra_cap = static_cast<O>(X);
      tick_add(t, 1);
      return 1;
    }
    f->colfile_len = static_cast<O>(newlen);
  }
  const int w = f->ustep_pos[f->col_ustep[r]];
  // The old column r leaves the row copy.
  for (O x = f->u_col_beg[r]; x < f->u_col_end[r]; x++) {
    int p = f->u_col_pos[x];
    O last = drop_entry(f->u_row_col, f->u_row_val, f->u_row_beg[p], f->u_row_end[p], r);
    f->u_row_col[last] = -1;
    f->u_row_end[p] = last;
    f->u_row_len[p]--;
  }
  // Row w leaves U.
  for (O z = f->u_row_beg[w]; z < f->u_row_end[w]; z++) {
    int c = f->u_row_col[z];
    f->u_row_col[z] = -1;
    f->u_col_end[c] = drop_entry(f->u_col_pos, f->u_col_val, f->u_col_beg[c], f->u_col_end[c], w);
  }
  f->u_row_len[w] = 0;
  f->u_row_end[w] = f->u_row_beg[w];
  eta_append(e, m, w, &f->leaving_row, R(alpha), t);
  f->last_eta_usable = 1;
  if (lu_place_spike(f, r, w, t) == 0) return 0;

  // The row copy is out of room: move L out of its buffer, or enlarge it,
  // and lay the row copy out again from the column file.
  const int64_t J = f->u_col_end[r] - f->u_col_beg[r];
  bool fits = false;
  if (!f->l_own_row && (int64_t)f->rowfile_len > (int64_t)f->rowfile_last + 1) {
    int64_t nl = (int64_t)f->rowfile_len - (int64_t)f->rowfile_last - 1;
    f->l_own_row = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * nl));
    f->l_own_val = static_cast<R *>(mem_alloc(sizeof(R) * nl));
    if (!f->l_own_row || !f->l_own_val) {
      mem_free(&f->l_own_row);
      mem_free(&f->l_own_val);
      return 1;
    }
    // Read L through its own views (after a restore they point elsewhere).
    O off = f->rowfile_last + 1;
    for (int64_t x = 0; x < nl; x++) {
      f->l_own_row[x] = f->l_row[off + x];
      f->l_own_val[x] = f->l_val[off + x];
    }
    f->l_row = f->l_own_row;
    f->l_val = f->l_own_val;
    for (int k = 0; k < m; k++) {
      f->l_beg[k] -= off;
      f->l_end[k] -= off;
    }
    f->rowfile_last = f->rowfile_len - 1;
    if (J < (int64_t)f->rowfile_len - (int64_t)f->rowfile_end) {
      if (!f->files_compressed) *row_file_factor *= 1.1;
      fits = true;
    }
  }
  if (!fits) {
    double want = ((double)J + (double)f->rowfile_len) * 1.1;
    int64_t len;
    if (want > (double)T::max_off) {
      len = (int64_t)T::max_off - 1;
    } else {
      len = (int64_t)want;
      if (!f->files_compressed) *row_file_factor *= 1.1;
    }
    mem_free(&f->u_row_col);
    mem_free(&f->u_row_val);
    f->u_row_col = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * ((uint64_t)len + 1)));
    f->u_row_val = static_cast<R *>(mem_alloc(sizeof(R) * (uint64_t)std::max<int64_t>(len, 1)));
    if (!f->u_row_col || !f->u_row_val) {
      mem_free(&f->u_row_col);
      mem_free(&f->u_row_val);
      f->rowfile_len = 0;
      f->factored = f->factor_kept = 0;
      return 1;
    }
    f->rowfile_len = static_cast<O>(len);
    f->rowfile_last = f->rowfile_len - 1;
    f->u_row_col[len] = -1;
    if (!f->l_own_row) {
      // L had no entries in the old buffer; keep the views valid.
      f->l_row = f->u_row_col;
      f->l_val = f->u_row_val;
    }
  }
  lu_build_row_file(f, m, t);
  return 0;
}

// The stability test of a pending exchange (r leaves, q enters).
template <class R, class O>
static void lu_update_factor_t(LuProblem *lp, LuFactorT<R, O> *f, int r, int q, int discard, int *status, double aa) {
  TickCounter *t = lu_ticks(lp);
  // Held on entry: a vector with entries, whatever column it was solved for
  // (one for another column is replaced by r's and stays held).
  bool held_lr = f->leaving_row.count > 0;
  bool held_sp = f->spike.count > 0;
  solve_leaving_row_t(f, r, t);
  R big = 0;
  for (int i = 0; i < f->leaving_row.count; i++) big = std::max(big, lu_abs(f->leaving_row.values[i]));
  if (aa <= 1e-13 || (double)big / aa > 1e8) {
    *status = LU_UNSTABLE;
  } else {
    if (!held_sp) {
      PackedSparseVector col;
      int32_t i1;
      double v1;
      column_of(lp, q, &col, &i1, &v1);
      ftran_spike_partial_t(f, &col, t);
    }
    R sb = 0;
    for (int i = 0; i < f->spike.count; i++) sb = std::max(sb, lu_abs(f->spike.values[i]));
    if ((double)sb > 1e8) *status = LU_UNSTABLE;
  }
  if (*status) f->etas.eta_unstable = 1;
  if (*status || discard) {
    if (!held_lr) {
      f->leaving_row.count = 0;
      f->leaving_row_col = -1;
    }
    if (!held_sp) f->spike.count = 0;
  }
}

template <class R, class O>
static int lu_update_or_refactor_t(LuProblem *lp, LuFactorT<R, O> *f, int r, int q, int leave_var, double alpha,
                                   double active_nnz) {
  TickCounter *t = lu_ticks(lp);
  PackedSparseVector col;
  int32_t i1;
  double v1;
  column_of(lp, q, &col, &i1, &v1);
  solve_leaving_row_t(f, r, t);
  if (f->spike.count == 0) ftran_spike_partial_t(f, &col, t);
  const int m = f->dim;
  const int w = f->ustep_pos[f->col_ustep[r]];
  f->nnz_total += (double)f->leaving_row.count - (double)(f->u_col_end[r] - f->u_col_beg[r]) -
                  (double)(f->u_row_end[w] - f->u_row_beg[w]) + (double)f->spike.count;
  bool refactor = false;
  if (f->etas.eta_auto) {
    double P = f->cost_avg;
    const double h = lp->refactor_weight;
    double A = 2.0 * m + (f->basis_nnz ? (double)f->cur_basis_nnz * (double)f->factor_nnz / (double)f->basis_nnz : 0);
    f->cur_basis_nnz += static_cast<O>(column_count(lp, q) - column_count(lp, leave_var));
    double B = (h * (A + 0.1 * active_nnz) + f->cost_sum) / (f->update_count + 1);
    f->cost_avg = B;
    if (B > P && f->update_count > 60)
      refactor = true;
    else
      f->cost_sum += f->nnz_total;
  }
  int st;
  if (!refactor) {
    st = lu_replace_column(lp, f, r, &lp->u_col_extra, &lp->row_file_factor, alpha);
    lp->eta_cap_hint = f->etas.eta_entry_cap;
    if (st == 0) {
      f->leaving_row_col = -1;
      f->leaving_row.count = 0;
      f->spike.count = 0;
      tick_add(t, 1);
      if (lp->pricing.replaced) lp->pricing.replaced(lp, lp->pricing.handle);
      return 0;
    }
  }
  tick_add(t, 1);
  if (lp->refactor) return lp->refactor(lp, lp->refactor_handle);
  st = lu_factor_basis(lp, &lp->markowitz_tol, 1, nullptr, lp->pivot_tol);
  if (st == LU_REPAIRED && lp->refresh_after_repair) return lp->refresh_after_repair(lp, lp->refresh_handle);
  return st;
}

#define LU_UPD_INST(R, O) \
  template int lu_replace_column<R, O>(LuProblem *, LuFactorT<R, O> *, int, int64_t *, double *, double);
LU_INSTANTIATE(LU_UPD_INST)

void lu_update_factor(LuProblem *lp, int r, int q, int discard, int *status, double alpha_abs) {
  with_build(lp->factor, [&](auto *f) { lu_update_factor_t(lp, f, r, q, discard, status, alpha_abs); });
}

int lu_update_or_refactor(LuProblem *lp, int r, int q, int leave_var, double alpha, double active_nnz) {
  if (!lp || !lp->factor) return ZRVERR_NO_FACTOR;
  return with_build(lp->factor,
                    [&](auto *f) { return lu_update_or_refactor_t(lp, f, r, q, leave_var, alpha, active_nnz); });
}
