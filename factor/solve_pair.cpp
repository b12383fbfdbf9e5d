// Paired solves for steepest-edge pricing: alpha = B^-1 a_q together with
// tau = B^-1 rho in one forward traversal (tau kept where alpha is not
// zero), and rho = B^-T e_r together with w = B^-T alpha_q in one backward
// traversal; their counted forms.
#include "factor/lu_record.h"

namespace {

// Work counts of the paired solves: shared (walked for the main vector)
// and extra (walked only for the companion). Null pointers count nothing.
struct PairCount {
  uint64_t *shared = nullptr;
  uint64_t *extra = nullptr;
  // The counts add to what the caller's counters already hold. The forward solve never resets
  // them, while btran_unit_and_column_t sets them to zero before it starts.
  void add_shared(uint64_t n) {
    if (shared) *shared += n;
  }
  void add_extra(uint64_t n) {
    if (extra) *extra += n;
  }
};

// The joint forward solve. First vector: tau (rho in, row space in `tau`,
// position space in work_pos). Second vector: alpha (a_q in, row space in
// the result's value array, position space in work_row).
template <class R, class O> struct PairFtran {
  using T = LuTraits<R, O>;
  // kernel() scatters both right-hand sides and either hands over to dense_rest() or follows the
  // non-zeros with heaps; both routes run L, then the etas, then store alpha's spike, then run U.
  // The arrays tau and alpha->values serve twice, by row during L and by basis column for the
  // result, so each row entry must be zero again before record() writes.
  LuFactorT<R, O> *f;
  DenseWorkVector *alpha;
  double *tau;
  TickCounter *t;
  PairCount cnt;
  int m;
  int32_t *list; // position list: the index array of `spike`
  int nlist = 0;
  // tol decides whether an alpha value is stored, in the spike or in the hypersparse result. ptol
  // is the separate limit below which a tau value without an alpha partner is no longer followed.
  const R tol = R(T::drop_tol), ptol = R(T::pair_tol);

  int64_t llen(int k) const { return (int64_t)(f->l_end[k] - f->l_beg[k]); }
  int64_t ulen(int c) const { return (int64_t)(f->u_col_end[c] - f->u_col_beg[c]); }

  // Rule J at position k; returns true when it did something. With
  // `push`, rows touched for the first time are marked and their positions
  // pushed on the min-heap.
  bool rule_j(int k, bool push) {
    // Both row values are read up front because scatter clears them. With y1 = 2, y2 = 4 and a
    // multiplier of 0.5, tau[r] gains 1 and alpha's row r gains 2; when y2 is 0, tau alone is
    // updated and work_row[k] stays untouched.
    int i = f->pos_row[k];
    double *a2 = alpha->values;
    double y2 = a2[i], y1 = tau[i];
    if (y2 == 0 && y1 == 0) return false;
    // Both vectors where alpha has a value, else tau alone.
    auto scatter = [&](auto both) {
      if (both) a2[i] = 0;
      tau[i] = 0;
      R v1 = R(y1), v2 = R(y2);
      for (O x = f->l_beg[k]; x < f->l_end[k]; x++) {
        int r = f->l_row[x];
        tau[r] += (double)(f->l_val[x] * v1);
        if (both) a2[r] += (double)(f->l_val[x] * v2);
        // The mark keeps a row from being pushed twice. The kernel clears it when the position is
        // popped, and popping the smallest position first means the contributions to a row are
        // complete by then, since L entries lead to later positions.
        if (push && !f->mark_row[r]) {
          f->mark_row[r] = 1;
          lu_heap_push_min(&f->heap, f->row_pos[r]);
        }
      }
      f->work_pos[k] = f->diag_inv[k] * v1;
      if (both) f->work_row[k] = f->diag_inv[k] * v2;
    };
    if (y2 != 0) {
      scatter(std::true_type{});
      cnt.add_shared((uint64_t)llen(k) + 1);
    } else {
      scatter(std::false_type{});
      cnt.add_extra((uint64_t)llen(k) + 1);
    }
    return true;
  }

  // One vector alone at position k (the stretch before the other starts).
  // `second` selects alpha; with `listing` its stored positions are listed.
  void alone(int k, bool second, bool listing) {
    // Valid as long as the other vector is still zero at position k, which l_dense() ensures by
    // using it only below the larger of the two start positions.
    int i = f->pos_row[k];
    double *row = second ? alpha->values : tau;
    double y = row[i];
    if (y == 0) return;
    row[i] = 0;
    R v = R(y);
    for (O x = f->l_beg[k]; x < f->l_end[k]; x++) row[f->l_row[x]] += (double)(f->l_val[x] * v);
    if (second) {
      f->work_row[k] = f->diag_inv[k] * v;
      if (listing && !f->mark_pos[k]) {
        f->mark_pos[k] = 1;
        list[nlist++] = k;
      }
    } else {
      f->work_pos[k] = f->diag_inv[k] * v;
      cnt.add_extra((uint64_t)llen(k) + 1);
    }
  }

  void l_dense(int start1, int start2, bool listing) {
    // With start1 = 40, start2 = 25 and m = 100, alpha runs alone over 25 to 39 and both run over
    // 40 to 99. A vector without non-trivial entries has start m, which leaves the joint loop
    // empty.
    int lo = std::min(start1, start2), hi = std::max(start1, start2);
    bool second_first = start2 < start1;
    for (int k = lo; k < hi && k < m; k++) alone(k, second_first, listing);
    for (int k = hi; k < m; k++) {
      // Read before rule_j(), which sets this row entry to zero. Only alpha's positions are listed
      // here, so a position with tau alone stays off the list.
      bool second_stored = alpha->values[f->pos_row[k]] != 0;
      rule_j(k, false);
      if (listing && second_stored && !f->mark_pos[k]) {
        f->mark_pos[k] = 1;
        list[nlist++] = k;
      }
    }
    tick_add(t, (uint64_t)(8 * (m - std::min(lo, m)) + 1) +
                    (uint64_t)(3 * (double)f->nnz_l * sharef(f, (double)(m - std::min(lo, m)))));
  }

  // Etas on both vectors. mode 0: every eta; 1: list targets where alpha is
  // not zero; 2: listed, with the start eta, list targets where either is.
  void etas(int mode) {
    EtaFileT<R, O> *e = &f->etas;
    const int ne = e->eta_count;
    if (ne == 0) return;
    int start = 0;
    // The early etas can be skipped only in mode 2, where the list covers both vectors. In mode 1
    // tau may be non-zero at unlisted positions, and an eta acting on it would be missed. The
    // search is made when it is cheap against the file: 10 listed positions against 400 eta
    // entries pass, as 10 < 800.
    if (mode == 2 && (int64_t)nlist < 2 * (int64_t)e->eta_beg[ne]) {
      start = ETA_FIRST_NONE;
      for (int i = 0; i < nlist && start != 0; i++) start = std::min(start, e->eta_first[list[i]]);
      tick_add(t, 2ull * nlist);
    }
    R *w1 = f->work_pos, *w2 = f->work_row;
    for (int i = start; i < ne; i++) {
      R s1 = 0, s2 = 0;
      for (O x = e->eta_beg[i]; x < e->eta_beg[i + 1]; x++) {
        s1 += e->eta_val[x] * w1[e->eta_pos[x]];
        s2 += e->eta_val[x] * w2[e->eta_pos[x]];
      }
      int tg = e->eta_target[i];
      // The target's value is replaced, not added to, so its old value counts only if the eta
      // lists that position among its own entries. Both sums are therefore finished before either
      // target is written.
      w1[tg] = s1;
      w2[tg] = s2;
      if (mode >= 1 && !f->mark_pos[tg] && (s2 != R(0) || (mode == 2 && s1 != R(0)))) {
        f->mark_pos[tg] = 1;
        list[nlist++] = tg;
      }
      cnt.add_shared((uint64_t)(e->eta_beg[i + 1] - e->eta_beg[i]));
    }
    tick_add(t, (uint64_t)(4 * (int64_t)e->eta_beg[ne] + 6 * (ne > start ? ne - start : 0)));
  }

  void record(int c, R y1, R y2) {
    // Appends without looking for duplicates; the U passes visit a step at most once, so a column
    // enters the pattern at most once.
    tau[c] = (double)y1;
    alpha->values[c] = (double)y2;
    alpha->pattern[alpha->count++] = c;
  }

  void backsolve(int s) {
    R *w1 = f->work_pos, *w2 = f->work_row;
    int64_t swept = 0;
    // Where alpha is zero, tau is still propagated although it is not recorded, because it can
    // contribute to a later step at which alpha is non-zero. The test is for exact zero here,
    // without a drop tolerance.
    for (int j = s; j >= f->u_trivial; j--) {
      int k = f->ustep_pos[j], c = f->ustep_col[j];
      R y2 = w2[k], y1 = w1[k];
      swept++;
      if (y2 != R(0)) {
        w1[k] = w2[k] = 0;
        for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) {
          int p = f->u_col_pos[x];
          w2[p] -= f->u_col_val[x] * y2;
          w1[p] -= f->u_col_val[x] * y1;
        }
        record(c, y1, y2);
        cnt.add_shared((uint64_t)ulen(c));
      } else if (y1 != R(0)) {
        w1[k] = 0;
        for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) w1[f->u_col_pos[x]] -= f->u_col_val[x] * y1;
        cnt.add_extra((uint64_t)ulen(c));
      }
    }
    // All trivial steps are visited whatever s was, since updates from the steps above can land on
    // them. They need no propagation, and clearing both work entries leaves the arrays zero for
    // the next solve.
    for (int j = 0; j < f->u_trivial; j++) {
      int k = f->ustep_pos[j];
      if (w2[k] != R(0)) record(f->ustep_col[j], w1[k], w2[k]);
      w2[k] = 0;
      w1[k] = 0;
    }
    tick_add(t, (uint64_t)(8 * swept + 5 * f->u_trivial + 1) +
                    (uint64_t)(3 * u_estimate(f) * sharef(f, (double)swept)));
  }

  // Kernel step 4 (dense) or 5 (listed second) after rho was scattered;
  // then the spike and the back substitution.
  template <class V> void dense_rest(const PackedSparseVector *aq, int start1) {
    // Expects rho already scattered, with start1 its smallest non-trivial L position, or m if it
    // has none. Listing is used for a short a_q: with m = 1000, 99 entries are listed and 100 are
    // not.
    int start2 = m;
    bool listing = !(f->hyper_off || 10.0 * aq->count >= m);
    nlist = 0;
    for (int e = 0; e < aq->count; e++) {
      int i = aq->indices[e];
      int k = f->row_pos[i];
      if (k < f->l_trivial) {
        f->work_row[k] = R(aq->values[e]) * f->diag_inv[k];
        if (listing && !f->mark_pos[k]) {
          f->mark_pos[k] = 1;
          list[nlist++] = k;
        }
      } else {
        alpha->values[i] = aq->values[e];
        start2 = std::min(start2, k);
      }
    }
    tick_add(t, 5ull * aq->count + 1);
    l_dense(start1, start2, listing);
    int ns = 0;
    // Position k enters the spike when its value is above the drop
    // tolerance; a smaller value is cleared from the work row.
    auto keep = [&](int k) {
      R v = f->work_row[k];
      if (lu_abs(v) > tol) {
        // The spike's index array is also the list being read. ns never runs ahead of the read
        // index, so only slots already consumed are overwritten.
        list[ns] = k;
        f->spike.values[ns] = v;
        ns++;
      } else {
        f->work_row[k] = 0;
      }
    };
    if (!listing) {
      etas(0);
      for (int k = 0; k < m; k++)
        if (f->work_row[k] != R(0)) keep(k);
      tick_add(t, 2ull * m);
    } else {
      etas(1);
      for (int i = 0; i < nlist; i++) {
        int k = list[i];
        f->mark_pos[k] = 0;
        keep(k);
      }
      tick_add(t, 3ull * nlist);
    }
    f->spike.count = ns;
    // The list holds alpha's positions alone, so it gives no upper bound for tau's U steps, and
    // the back substitution has to begin at the last step.
    backsolve(m - 1);
  }

  // The kernel, rho with values of type V.
  template <class V> void kernel(const int32_t *rho_idx, const V *rho_val, int rho_n, const PackedSparseVector *aq) {
    // The caller must have cleared alpha's values beforehand, and tau must be zero apart from rho
    // itself, because the L pass adds into both arrays by row. Entries are assigned rather than
    // summed, so a row may occur only once in rho and once in a_q.
    alpha->count = 0;
    // rho scattered: trivial L positions solved at once (listed, in the
    // hypersparse path), the others by row, their first position kept or,
    // listed, their rows marked and pushed on the min-heap.
    int start1 = m;
    auto scatter_rho = [&](auto listed) {
      for (int e = 0; e < rho_n; e++) {
        int i = rho_idx[e];
        int k = f->row_pos[i];
        if (k < f->l_trivial) {
          f->work_pos[k] = R(rho_val[e]) * f->diag_inv[k];
          cnt.add_extra(1);
          // When rho is read from the spike's arrays, this list shares its index array. nlist is
          // at most e here and rho_idx[e] has already been read, so no unread index is lost.
          if (listed && !f->mark_pos[k]) {
            f->mark_pos[k] = 1;
            list[nlist++] = k;
          }
        } else {
          tau[i] = (double)rho_val[e];
          if (!listed) {
            start1 = std::min(start1, k);
          } else if (!f->mark_row[i]) {
            f->mark_row[i] = 1;
            lu_heap_push_min(&f->heap, k);
          }
        }
      }
    };
    // The larger of the two counts decides. With m = 1000, 50 entries in either vector choose the
    // dense route and 49 stay hypersparse.
    if (f->hyper_off || 20.0 * std::max(rho_n, aq->count) >= m) {
      scatter_rho(std::false_type{});
      tick_add(t, 5ull * rho_n + 1);
      dense_rest<V>(aq, start1);
      return;
    }
    // Hypersparse path.
    LuHeap *h = &f->heap;
    h->count = 0;
    nlist = 0;
    int32_t *mp = f->mark_pos, *mr = f->mark_row;
    scatter_rho(std::true_type{});
    for (int e = 0; e < aq->count; e++) {
      int i = aq->indices[e];
      int k = f->row_pos[i];
      if (k < f->l_trivial) {
        f->work_row[k] = R(aq->values[e]) * f->diag_inv[k];
        if (!mp[k]) {
          mp[k] = 1;
          list[nlist++] = k;
        }
      } else {
        alpha->values[i] = aq->values[e];
        if (!mr[i]) {
          mr[i] = 1;
          lu_heap_push_min(h, k);
        }
      }
    }
    tick_add(t, 6ull * (rho_n + aq->count) + 1);
    int64_t popped = 0;
    while (h->count > 0) {
      int k = lu_heap_pop_min(h);
      mr[f->pos_row[k]] = 0;
      popped++;
      // A position whose two values have cancelled to exact zero makes rule_j() return false and
      // is not listed, so the later passes spend nothing on it.
      if (rule_j(k, true) && !mp[k]) {
        mp[k] = 1;
        list[nlist++] = k;
      }
      // Once the heap holds more than a tenth of the remaining positions, a plain sweep takes
      // over. With m = 1000 and smallest position 800, 21 waiting entries give 210 > 200 and end
      // the loop.
      if (h->count > 0 && (double)h->count * 10.0 > (double)(m - h->items[0])) break;
    }
    tick_add(t, (uint64_t)(12 * popped) + (uint64_t)(5 * (double)f->nnz_l * sharef(f, (double)popped)));
    // The rows still waiting lose their marks, since the sweep works without the heap and mark_row
    // has to be zero again at the end. Starting at the smallest waiting position misses nothing,
    // because all non-zero rows left lie at or after it.
    if (h->count > 0) {
      int from = h->items[0];
      for (int i = 0; i < h->count; i++) mr[f->pos_row[h->items[i]]] = 0;
      tick_add(t, 3ull * h->count);
      h->count = 0;
      for (int k = from; k < m; k++) {
        if (rule_j(k, false) && !mp[k]) {
          mp[k] = 1;
          list[nlist++] = k;
        }
      }
      tick_add(t, (uint64_t)(2 * (m - from)) + (uint64_t)(4 * (double)f->nnz_l * sharef(f, (double)(m - from))));
    }
    etas(2);
    // Collect: the spike, and the U steps to work on at both ends of the
    // heap's item array (trivial steps at the top end).
    int32_t *items = h->items;
    // The heap is empty now, so its array is free for use: non-trivial steps grow from slot 0 and
    // trivial ones from slot m - 1 down. A listed position yields at most one step, so the two
    // ends cannot meet.
    int nb = 0, top_end = m, ns = 0, top = 1;
    R *w1 = f->work_pos, *w2 = f->work_row;
    for (int i = 0; i < nlist; i++) {
      int k = list[i];
      int st = f->pos_ustep[k];
      bool cand = false;
      // A kept alpha value takes its tau partner along whatever its size. A small alpha value is
      // zeroed, and the position survives only if tau exceeds ptol; otherwise both values and the
      // mark are cleared. Candidates keep their marks, which stops the U pass from queueing them
      // again.
      if (lu_abs(w2[k]) > tol) {
        list[ns] = k;
        f->spike.values[ns] = w2[k];
        ns++;
        cand = true;
      } else {
        w2[k] = 0;
        if (lu_abs(w1[k]) > ptol) {
          cand = true;
        } else {
          w1[k] = 0;
          mp[k] = 0;
        }
      }
      if (cand) {
        if (st < f->u_trivial)
          items[--top_end] = st;
        else
          items[nb++] = st;
        top = std::max(top, st + 1);
      }
    }
    tick_add(t, 5ull * nlist);
    f->spike.count = ns;
    int back_from;
    bool finished = false;
    // top is one more than the largest candidate step. With nb = 10, top = 301 takes the heap and
    // top = 300 the back substitution. With nb = 0 the heap is always chosen, as top is at least
    // 1, and only the parked trivial steps remain to be recorded.
    if ((double)top > 30.0 * nb) {
      // Hypersparse U pass.
      h->count = 0;
      // The heap is built in the array it reads from. It holds i entries when items[i] is read, so
      // it covers only slots already taken.
      for (int i = 0; i < nb; i++) lu_heap_push_max(h, items[i]);
      back_from = -1;
      int64_t rec = 0, prop = 0;
      while (h->count > 0) {
        int st = lu_heap_pop_max(h);
        int k = f->ustep_pos[st];
        mp[k] = 0;
        R y2 = w2[k], y1 = w1[k];
        w2[k] = w1[k] = 0;
        int c = f->ustep_col[st];
        bool apply2;
        // Three cases: alpha above tol moves both vectors and is recorded, tau alone above ptol is
        // propagated without a record, and anything else is dropped. A drop still checks the
        // heap's density before going on, as the next step may be better reached by back
        // substitution.
        if (lu_abs(y2) > tol) {
          apply2 = true;
        } else if (lu_abs(y1) > ptol) {
          apply2 = false;
        } else {
          if (h->count == 0) break;
          if ((double)h->count * 20.0 >= (double)h->items[0]) {
            back_from = h->items[0];
            break;
          }
          continue;
        }
        // A long column would flood the heap: at step 400 a column of 21 entries exceeds 400 / 20.
        // The values just cleared are put back and the back substitution restarts at this same
        // step, so nothing of it is lost or applied twice.
        if ((double)ulen(c) > (double)st / 20.0) {
          w1[k] = y1;
          if (apply2) w2[k] = y2;
          back_from = st;
          break;
        }
        if (apply2) {
          record(c, y1, y2);
          cnt.add_shared((uint64_t)ulen(c));
          rec++;
        } else {
          cnt.add_extra((uint64_t)ulen(c));
          prop++;
        }
        for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) {
          int j = f->u_col_pos[x];
          if (apply2) w2[j] -= f->u_col_val[x] * y2;
          w1[j] -= f->u_col_val[x] * y1;
          if (!mp[j]) {
            mp[j] = 1;
            int sj = f->pos_ustep[j];
            // Trivial steps are parked instead of pushed because nothing has to be propagated from
            // them; their values are final once the heap is done.
            if (sj < f->u_trivial)
              items[--top_end] = sj;
            else
              lu_heap_push_max(h, sj);
          }
        }
        if (h->count == 0) break;
        if ((double)h->count * 20.0 >= (double)h->items[0]) {
          back_from = h->items[0];
          break;
        }
      }
      tick_add(t, (uint64_t)(nb + 11 * rec + 8 * prop) +
                      (uint64_t)(6 * u_estimate(f) * sharef(f, (double)rec) +
                                 5 * u_estimate(f) * sharef(f, (double)prop)));
      if (back_from < 0) {
        // With the heap exhausted, the parked steps hold the last values. Only those with alpha
        // above tol are recorded, but both work entries and the mark are cleared for each parked
        // step.
        for (int i = top_end; i < m; i++) {
          int st = items[i];
          int k = f->ustep_pos[st];
          mp[k] = 0;
          if (lu_abs(w2[k]) > tol) record(f->ustep_col[st], w1[k], w2[k]);
          w1[k] = w2[k] = 0;
        }
        tick_add(t, 12ull * (m - top_end));
        finished = true;
      } else {
        // backsolve() uses no marks and covers all trivial steps itself, so the parked list and
        // the heap are only unmarked and then abandoned; the values stay in the work arrays for
        // it.
        for (int i = top_end; i < m; i++) mp[f->ustep_pos[items[i]]] = 0;
        for (int i = 0; i < h->count; i++) mp[f->ustep_pos[h->items[i]]] = 0;
        h->count = 0;
      }
    } else {
      for (int i = top_end; i < m; i++) mp[f->ustep_pos[items[i]]] = 0;
      for (int i = 0; i < nb; i++) mp[f->ustep_pos[items[i]]] = 0;
      tick_add(t, 3ull * (nb + m - top_end));
      back_from = top - 1;
    }
    if (!finished) backsolve(back_from);
  }
};

template <class R, class O>
void ftran_pair_sparse_t(LuFactorT<R, O> *f, DenseWorkVector *alpha, const PackedSparseVector *aq, double *tau,
                         const PackedSparseVector *rho, uint64_t *shared, uint64_t *extra, TickCounter *t) {
  // alpha is cleared before the kernel starts, since its value array first accumulates a_q by row.
  PairFtran<R, O> P{f, alpha, tau, t, {shared, extra}, f->dim, f->spike.indices};
  dense_work_clear(alpha);
  P.template kernel<double>(rho->indices, rho->values, rho->count, aq);
}

template <class R, class O>
void ftran_pair_dense_t(LuFactorT<R, O> *f, double *tau, double *b1, DenseWorkVector *alpha,
                        const PackedSparseVector *aq, TickCounter *t) {
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  PairFtran<R, O> P{f, alpha, tau, t, {}, m, f->spike.indices};
  int start1 = m;
  // b1 may be tau itself. A trivial row is then zeroed after it has been solved, as tau later
  // receives results by basis column; a non-trivial row simply stays in place. With a separate b1
  // the input is left unchanged.
  for (int i = 0; i < m; i++) {
    double v = b1[i];
    if (!(lu_abs(R(v)) > tol)) continue;
    int k = f->row_pos[i];
    if (k < f->l_trivial) {
      f->work_pos[k] = R(v) * f->diag_inv[k];
      if (b1 == tau) b1[i] = 0;
    } else {
      tau[i] = v;
      start1 = std::min(start1, k);
    }
  }
  tick_add(t, (uint64_t)((b1 == tau ? 4 : 3) * m + 1));
  dense_work_clear(alpha);
  // The dense pair solve looks at the count of a_q only, not at hyper_off.
  int save = f->hyper_off;
  f->hyper_off = 0;
  P.template dense_rest<double>(aq, start1);
  f->hyper_off = save;
}

template <class R, class O>
void ftran_pair_packed_t(LuFactorT<R, O> *f, double *tau, double *b1, DenseWorkVector *alpha,
                         const PackedSparseVector *aq, TickCounter *t) {
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  int n = 0;
  // The spike's arrays serve as a packed copy of rho. If b1 is tau, each non-zero entry is taken
  // out, because the kernel scatters rho into tau again and needs the rest zero. A separate b1 is
  // only read, and its entries at or below tol are skipped.
  for (int i = 0; i < m; i++) {
    double v = b1[i];
    if (b1 == tau) {
      if (v == 0) continue;
      b1[i] = 0;
    } else if (!(lu_abs(R(v)) > tol)) {
      continue;
    }
    f->spike.indices[n] = i;
    f->spike.values[n] = R(v);
    n++;
  }
  f->spike.count = n;
  tick_add(t, 2ull * m + 1);
  PairFtran<R, O> P{f, alpha, tau, t, {}, m, f->spike.indices};
  dense_work_clear(alpha);
  // rho is read completely (as 80-bit values in the extended builds)
  // before the spike is written; the list overwrites only read slots.
  P.template kernel<R>(f->spike.indices, f->spike.values, n, aq);
}

// ---------------------------------------------------------------------------
// The paired backward solve: rho = B^-T e_r (first) and w = B^-T alpha_q
// (second). First vector by basis column in work_pos, by position in
// work_row; second in work_pos2 / work_row2. List A (positions of the first
// vector) in rho's index array, list B (either vector) in mark_row.

template <class R, class O> struct PairBtran {
  using T = LuTraits<R, O>;
  // upper() solves with U^T and leaves both vectors by position together with lists A and B;
  // lower() then applies the etas backwards and L^T, and writes rho packed and w dense by row. It
  // relies on those lists, so upper() has to run first.
  LuFactorT<R, O> *f;
  PackedSparseVector *rho;
  double *w;
  TickCounter *t;
  PairCount cnt;
  int m;
  const R tol = R(T::drop_tol), ptol = R(T::pair_tol);
  // Lengths of lists A and B. B occupies mark_row, which elsewhere holds marks, so lower() must
  // zero its first nbl slots on either route.
  int na = 0, nbl = 0;

  // A U^T step at step k: rules 2.2 to 2.4. Returns true unless dropped.
  bool u_step(int k, bool marks, bool from_heap) {
    // Takes both values out of the column-space arrays before deciding, so a dropped step leaves
    // no residue. With a = 2, b = 3 and a row entry of 0.5, column c2 loses 1 in the first vector
    // and 1.5 in the second.
    int c = f->ustep_col[k];
    R a = f->work_pos[c], b = f->work_pos2[c];
    f->work_pos[c] = 0;
    f->work_pos2[c] = 0;
    int p = f->ustep_pos[k];
    uint64_t len = (uint64_t)(f->u_row_end[p] - f->u_row_beg[p]) + (from_heap ? 1 : 0);
    // Both vectors where the first is kept, else the second alone.
    auto scatter = [&](auto both) {
      if (both) {
        f->work_row[p] = a;
        rho->indices[na++] = p;
      }
      f->work_row2[p] = b;
      f->mark_row[nbl++] = p;
      for (O x = f->u_row_beg[p]; x < f->u_row_end[p]; x++) {
        int c2 = f->u_row_col[x];
        if (both) f->work_pos[c2] -= f->u_row_val[x] * a;
        f->work_pos2[c2] -= f->u_row_val[x] * b;
        // In the U^T pass mark_pos is indexed by basis column, not by position. It has to be all
        // zero again before lower() uses it by position.
        if (marks && !f->mark_pos[c2]) {
          f->mark_pos[c2] = 1;
          lu_heap_push_min(&f->heap, f->col_ustep[c2]);
        }
      }
    };
    if (lu_abs(a) > tol) {
      scatter(std::true_type{});
      cnt.add_shared(len);
      return true;
    }
    if (lu_abs(b) > ptol) {
      scatter(std::false_type{});
      cnt.add_extra(len);
      return true;
    }
    return false;
  }

  void upper(int r, const DenseWorkVector *aq) {
    LuHeap *h = &f->heap;
    int nrec = 0;
    int32_t *rec = f->list_scratch;
    f->work_pos[r] = R(1);
    f->mark_pos[r] = 1;
    rec[nrec++] = f->col_ustep[r];
    // The column r may also occur in alpha_q; the mark then prevents a second record of the same
    // step, while its value still goes to the second vector.
    for (int e = 0; e < aq->count; e++) {
      int c = aq->pattern[e];
      f->work_pos2[c] = R(aq->values[c]);
      if (!f->mark_pos[c]) {
        f->mark_pos[c] = 1;
        rec[nrec++] = f->col_ustep[c];
      }
    }
    int s0 = m;
    for (int i = 0; i < nrec; i++) s0 = std::min(s0, rec[i]);
    int64_t heap_kept = 0, sweep_kept = 0, swept = 0;
    // The heap pays off only over a long range. With m = 1000, a first step of 969 leaves 31 steps
    // and uses it, whereas 970 leaves 30 and goes straight to the sweep.
    if ((float)(m - s0) > 30.0f) {
      h->count = 0;
      for (int i = 0; i < nrec; i++) lu_heap_push_min(h, rec[i]);
      while (h->count > 0) {
        int k = lu_heap_pop_min(h);
        f->mark_pos[f->ustep_col[k]] = 0;
        if (!u_step(k, true, true)) continue;
        heap_kept++;
        if (h->count == 0) break;
        if (10.0 * h->count >= (double)h->items[0]) break;
      }
      for (int i = 0; i < h->count; i++) f->mark_pos[f->ustep_col[h->items[i]]] = 0;
      // The sweep resumes at the smallest waiting step. An emptied heap gives m, so the sweep does
      // nothing.
      s0 = h->count > 0 ? h->items[0] : m;
      h->count = 0;
    } else {
      for (int i = 0; i < nrec; i++) f->mark_pos[f->ustep_col[rec[i]]] = 0;
    }
    for (int k = s0; k < m; k++) {
      swept++;
      if (u_step(k, false, false)) sweep_kept++;
    }
    double md = std::max(1, m);
    tick_add(t, (uint64_t)(4 * nrec + 6 * heap_kept + 2 * swept + 4 * sweep_kept + 2) +
                    (uint64_t)(5 * u_estimate(f) * heap_kept / md + 3 * u_estimate(f) * sweep_kept / md));
  }

  void put(int p, R f1, bool keep1) {
    // rho's index array has held list A and later the parked positions. Both are copied to the
    // heap's array or no longer needed by the first call, so appending here may overwrite them.
    if (keep1) {
      rho->indices[rho->count] = f->pos_row[p];
      rho->values[rho->count] = (double)f1;
      rho->count++;
    }
  }

  // Dense gather from position top down.
  void lower_dense(int top) {
    R *in1 = f->work_row, *in2 = f->work_row2;
    R *res1 = f->work_pos, *res2 = f->work_pos2; // by row
    int p = top;
    uint64_t l_first = 0, l_second = 0;
    if (top >= f->l_trivial && top >= 0) {
      // Above the first non-zero of the other vector only one needs solving, as the other's
      // results there are zero. If the first vector is non-zero at 90 and the second begins at 70,
      // positions 90 to 71 are solved for the first alone and the rest jointly. Rows skipped for w
      // keep the zero set at the start.
      if (in1[top] != R(0)) {
        for (; p >= f->l_trivial && in2[p] == R(0); p--) {
          R s = f->diag_inv[p] * in1[p];
          for (O x = f->l_beg[p]; x < f->l_end[p]; x++) s += f->l_val[x] * res1[f->l_row[x]];
          in1[p] = 0;
          int r = f->pos_row[p];
          res1[r] = s;
          if (s != R(0)) put(p, s, true);
          l_first += (uint64_t)(f->l_end[p] - f->l_beg[p]) + 1;
        }
      } else {
        for (; p >= f->l_trivial && in1[p] == R(0); p--) {
          R s = f->diag_inv[p] * in2[p];
          for (O x = f->l_beg[p]; x < f->l_end[p]; x++) s += f->l_val[x] * res2[f->l_row[x]];
          in2[p] = 0;
          int r = f->pos_row[p];
          res2[r] = s;
          w[r] = (double)s;
          l_second += (uint64_t)(f->l_end[p] - f->l_beg[p]) + 1;
        }
      }
      for (; p >= f->l_trivial; p--) {
        R s1 = f->diag_inv[p] * in1[p], s2 = f->diag_inv[p] * in2[p];
        for (O x = f->l_beg[p]; x < f->l_end[p]; x++) {
          s1 += f->l_val[x] * res1[f->l_row[x]];
          s2 += f->l_val[x] * res2[f->l_row[x]];
        }
        in1[p] = in2[p] = 0;
        int r = f->pos_row[p];
        res1[r] = s1;
        res2[r] = s2;
        if (s1 != R(0)) put(p, s1, true);
        w[r] = (double)s2;
        l_first += (uint64_t)(f->l_end[p] - f->l_beg[p]) + 1;
      }
      // The results can be cleared only after the whole gather, because each lower position reads
      // the results of later ones through its L entries.
      for (int q = top; q >= f->l_trivial; q--) {
        int r = f->pos_row[q];
        res1[r] = res2[r] = 0;
      }
    }
    // Trivial positions depend on no other result, so scaling by the diagonal inverse completes
    // them. Positions above top are zero in both vectors and are not visited.
    for (int q = 0; q <= std::min(top, f->l_trivial - 1); q++) {
      if (in1[q] != R(0)) put(q, f->diag_inv[q] * in1[q], true);
      w[f->pos_row[q]] = (double)(f->diag_inv[q] * in2[q]);
      in1[q] = in2[q] = 0;
    }
    cnt.add_shared(l_first);
    cnt.add_extra(l_second);
    int solved = std::max(0, top - f->l_trivial + 1);
    tick_add(t, (uint64_t)(6 * solved + 4 * f->l_trivial + 2) +
                    (uint64_t)(4 * (double)f->nnz_l * sharef(f, (double)solved)));
  }

  // Back eta pass on one vector: dense, or listed extending the pattern in
  // items[0..*np). Returns the entries applied.
  uint64_t eta_back(R *v, bool listed, int32_t *items, int *np) {
    if (listed) return eta_apply_back<true>(&f->etas, v, f->mark_pos, items, np, t);
    return eta_apply_back<false>(&f->etas, v, f->mark_pos, items, np, t);
  }

  // One L^T scatter step at position p (rules 5.2 to 5.4); returns false
  // when both values were dropped.
  bool l_step(int p, bool marks, int32_t *items, int *tail) {
    // Expects values already scaled by diag_inv; the contributions are added to scaled values at
    // earlier positions. If the first vector is kept, the second goes along at any size, otherwise
    // it must exceed ptol by itself.
    R f1 = f->work_row[p], g = f->work_row2[p];
    f->work_row[p] = f->work_row2[p] = 0;
    int r = f->pos_row[p];
    bool both;
    if (lu_abs(f1) > tol) {
      put(p, f1, true);
      both = true;
    } else if (lu_abs(g) > ptol) {
      both = false;
    } else {
      return false;
    }
    w[r] = (double)g;
    for (O x = f->lrow_beg[p]; x < f->lrow_end[p]; x++) {
      int p2 = f->lrow_pos[x];
      if (both) f->work_row[p2] += f->lrow_val[x] * f1;
      f->work_row2[p2] += f->lrow_val[x] * g;
      if (marks && !f->mark_pos[p2]) {
        f->mark_pos[p2] = 1;
        if (p2 < f->l_trivial)
          items[--*tail] = p2;
        else
          lu_heap_push_max(&f->heap, p2);
      }
    }
    uint64_t len = (uint64_t)(f->lrow_end[p] - f->lrow_beg[p]) + 1;
    if (both)
      cnt.add_shared(len);
    else
      cnt.add_extra(len);
    return true;
  }

  void lower() {
    LuHeap *h = &f->heap;
    int32_t *items = h->items;
    // With m = 1000, 50 positions in list A are enough for the dense route, which needs no pattern
    // and finds its top by scanning down for the last non-zero.
    if (f->hyper_off || 20.0 * na >= (double)m) {
      for (int i = 0; i < nbl; i++) f->mark_row[i] = 0;
      int np = 0;
      cnt.add_shared(eta_back(f->work_row, false, items, &np));
      cnt.add_extra(eta_back(f->work_row2, false, items, &np));
      int top = m - 1;
      while (top > 0 && f->work_row[top] == R(0) && f->work_row2[top] == R(0)) top--;
      if (m > 0) lower_dense(top);
      return;
    }
    // Pattern: list A, then the rest of list B.
    int np = 0;
    for (int i = 0; i < na; i++) {
      int p = rho->indices[i];
      if (!f->mark_pos[p]) {
        f->mark_pos[p] = 1;
        items[np++] = p;
      }
    }
    // List B already contains all of list A, because u_step() enters a position there in both of
    // its cases. The marks let just the remainder through, so items has no duplicates.
    for (int i = 0; i < nbl; i++) {
      int p = f->mark_row[i];
      f->mark_row[i] = 0;
      if (!f->mark_pos[p]) {
        f->mark_pos[p] = 1;
        items[np++] = p;
      }
    }
    // Both calls share items and np, so positions added for the first vector are in the pattern
    // for the second, and np ends up covering the union.
    cnt.add_shared(eta_back(f->work_row, true, items, &np));
    cnt.add_extra(eta_back(f->work_row2, true, items, &np));
    tick_add(t, 3ull * (na + nbl) + 1);
    // Weighs the pattern against the non-trivial part of L. With m = 1000 and l_trivial = 500, 100
    // or more positions lead to the dense gather.
    if ((double)m * m <= 20.0 * (double)(m - f->l_trivial) * np) {
      int top = -1;
      for (int i = 0; i < np; i++) {
        f->mark_pos[items[i]] = 0;
        top = std::max(top, items[i]);
      }
      if (top >= 0) lower_dense(top);
      return;
    }
    // Hypersparse: scale, park trivial positions, heap the others.
    h->count = 0;
    int32_t *aside = rho->indices;
    int nas = 0;
    // Scaling comes before any L^T contribution, since those must not be scaled. An entry of 4
    // with diagonal inverse 0.5 and a contribution of 0.5 has to become 2.5; scaling last would
    // give 2.25.
    for (int i = 0; i < np; i++) {
      int p = items[i];
      f->work_row[p] *= f->diag_inv[p];
      f->work_row2[p] *= f->diag_inv[p];
      if (p < f->l_trivial)
        aside[nas++] = p;
      else
        lu_heap_push_max(h, p);
    }
    int tail = m;
    // Parked positions move to the top of the array only after the whole pattern has been read, as
    // writing there earlier could overwrite unread entries. Heap and tail together hold np
    // positions, so they do not overlap.
    for (int i = 0; i < nas; i++) items[--tail] = aside[i];
    tick_add(t, 4ull * np + 2ull * nas + 2);
    int sweep_from = -1;
    int64_t kept = 0;
    if (h->count > 0) {
      // Few positions over a long range justify the heap: with 4 waiting, the largest must exceed
      // 120. Taking the largest first means that contributions from later positions have arrived
      // before a value is used.
      if ((double)h->items[0] > 30.0 * h->count) {
        while (h->count > 0) {
          int p = lu_heap_pop_max(h);
          f->mark_pos[p] = 0;
          if (l_step(p, true, items, &tail)) kept++;
          if (h->count == 0) break;
          if (10.0 * h->count >= (double)h->items[0]) {
            sweep_from = h->items[0];
            break;
          }
        }
      } else {
        sweep_from = h->items[0];
      }
    }
    tick_add(t, (uint64_t)(9 * kept + 2) + (uint64_t)(6 * (double)f->nnz_l * sharef(f, (double)kept)));
    if (sweep_from >= 0) {
      // The sweep visits positions by number, so heap and tail are only unmarked. It then passes
      // over all trivial positions, which also covers the parked ones and those reached during the
      // sweep.
      for (int i = 0; i < h->count; i++) f->mark_pos[h->items[i]] = 0;
      for (int i = tail; i < m; i++) f->mark_pos[items[i]] = 0;
      h->count = 0;
      int64_t sk = 0;
      for (int p = sweep_from; p >= f->l_trivial; p--)
        if (l_step(p, false, items, &tail)) sk++;
      for (int p = 0; p < f->l_trivial; p++) {
        R f1 = f->work_row[p], g = f->work_row2[p];
        if (lu_abs(f1) > tol) put(p, f1, true);
        w[f->pos_row[p]] = (double)g;
        f->work_row[p] = f->work_row2[p] = 0;
      }
      tick_add(t, (uint64_t)(2 * (sweep_from + 1) + 5 * sk) +
                      (uint64_t)(4 * (double)f->nnz_l * sharef(f, (double)sk)));
      return;
    }
    // Without a sweep, the parked positions are all that remains. They are written out and their
    // marks and work entries cleared, which leaves the shared arrays zero for the next solve.
    for (int i = tail; i < m; i++) {
      int p = items[i];
      f->mark_pos[p] = 0;
      R f1 = f->work_row[p], g = f->work_row2[p];
      if (lu_abs(f1) > tol) put(p, f1, true);
      w[f->pos_row[p]] = (double)g;
      f->work_row[p] = f->work_row2[p] = 0;
    }
    tick_add(t, 7ull * (m - tail) + 1);
  }
};

template <class R, class O>
void btran_unit_and_column_t(LuFactorT<R, O> *f, PackedSparseVector *rho, int r, double *w,
                             const DenseWorkVector *aq, uint64_t *first, uint64_t *second, TickCounter *t) {
  const int m = f->dim;
  // w must start at zero, because the lower pass writes only the rows it reaches.
  for (int i = 0; i < m; i++) w[i] = 0;
  tick_add(t, (uint64_t)m + 1);
  if (first) *first = 0;
  if (second) *second = 0;
  PairBtran<R, O> P{f, rho, w, t, {first, second}, m};
  rho->count = 0;
  P.upper(r, aq);
  rho->count = 0;
  P.lower();
}

} // namespace

// ---------------------------------------------------------------------------
// Dispatch by the object's flags.

void ftran_pair_sparse(LuFactorBase *b, DenseWorkVector *alpha, const PackedSparseVector *aq, double *tau,
                       const PackedSparseVector *rho, TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_pair_sparse_t(f, alpha, aq, tau, rho, nullptr, nullptr, t); });
}
// shared and extra are added to, not reset, so one pair of counters can gather the work of several
// solves.
void ftran_pair_sparse_counted(LuFactorBase *b, DenseWorkVector *alpha, const PackedSparseVector *aq, double *tau,
                               const PackedSparseVector *rho, uint64_t *shared, uint64_t *extra, TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_pair_sparse_t(f, alpha, aq, tau, rho, shared, extra, t); });
}
void ftran_pair_dense(LuFactorBase *b, double *tau, double *b1, DenseWorkVector *alpha, const PackedSparseVector *aq,
                      TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_pair_dense_t(f, tau, b1, alpha, aq, t); });
}
void ftran_pair_packed(LuFactorBase *b, double *tau, double *b1, DenseWorkVector *alpha, const PackedSparseVector *aq,
                       TickCounter *t) {
  with_build(b, [&](auto *f) { ftran_pair_packed_t(f, tau, b1, alpha, aq, t); });
}
void btran_unit_and_column(LuFactorBase *b, PackedSparseVector *rho, int r, double *w, const DenseWorkVector *aq,
                           TickCounter *t) {
  with_build(b, [&](auto *f) { btran_unit_and_column_t(f, rho, r, w, aq, nullptr, nullptr, t); });
}
void btran_unit_and_column_counted(LuFactorBase *b, PackedSparseVector *rho, int r, double *w,
                                   const DenseWorkVector *aq, uint64_t *first, uint64_t *second, TickCounter *t) {
  uint64_t dummy1, dummy2;
  with_build(b, [&](auto *f) {
    btran_unit_and_column_t(f, rho, r, w, aq, first ? first : &dummy1, second ? second : &dummy2, t);
  });
}
