// The factor record and its update file, written once over the value type
// Real (double or long double, the x87 80-bit type in a 16-byte slot) and the
// offset type Off (int64_t or int32_t). Only factor/ includes this header.
//
// Index spaces (dimension m = dim):
//   row          a row of the basis matrix B
//   position     the order in which L was built; the vector between L and U,
//                the update file, the spike and the leaving-row vector
//   U step       U's triangular order, renewed by every update
//   basis column a basis position; FTRAN results and U's columns are keyed by it
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "factor/lu_factor.h"

static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) == 16,
              "the extended builds need the x87 80-bit type in a 16-byte slot");

// Per-build constants.
template <class Real, class Off> struct LuTraits {
  static constexpr bool extended = std::is_same_v<Real, long double>;
  static constexpr bool wide = sizeof(Off) == 8;
  // Drop tolerance of the factorization and the solves.
  static constexpr double drop_tol = extended ? 1e-18 : 1e-13;
  // Companion tolerance of the paired solves.
  static constexpr double pair_tol = extended ? 1e-12 : 1e-7;
  static constexpr Off max_off = std::numeric_limits<Off>::max();
  static constexpr int64_t colfile_extra_cap = wide ? 1152921504599999999ll : 2147483647ll;
  // The largest value array in slots that is requested at all.
  static constexpr uint64_t alloc_limit = extended ? (1ull << 60) - 2 : (1ull << 61) - 3;
};

// Slot limit of the 32-bit-offset builds: a factorization whose files would
// need more slots answers LU_OFFSETS and continues in the 64-bit build.
// Tests lower it to reach that switch with small bases; it is read once per
// file sizing, never in the elimination loops.
extern int64_t lu_offsets32_slot_limit;
template <class Real, class Off> inline double lu_slot_limit() {
  if constexpr (LuTraits<Real, Off>::wide)
    return (double)LuTraits<Real, Off>::max_off;
  else
    return (double)lu_offsets32_slot_limit;
}

// A magnitude for tests of the form |v| > tol: NaN compares false, so it
// counts as small there; an exact-zero test (v != 0) treats NaN as non-zero.
template <class Real> inline Real lu_abs(Real v) { return v < 0 ? -v : v; }

template <class Real> struct PackedVecT {
  int32_t count;
  int32_t *indices;
  Real *values;
};

// Binary heap of ints; items[0] is the top. Also used as a plain int list.
struct LuHeap {
  int32_t capacity;
  int32_t count;
  int32_t *items;
};
// Max selects a max-heap. ahead(a, b): a may stay above b.
template <bool Max> inline bool lu_heap_ahead(int a, int b) { return Max ? a >= b : a <= b; }
template <bool Max> inline void lu_heap_push(LuHeap *h, int v) {
  int i = h->count++;
  while (i > 0) {
    int p = (i + 1) / 2 - 1;
    if (lu_heap_ahead<Max>(h->items[p], v)) break;
    h->items[i] = h->items[p];
    i = p;
  }
  h->items[i] = v;
}
template <bool Max> inline int lu_heap_pop(LuHeap *h) {
  int top = h->items[0];
  int v = h->items[--h->count];
  int n = h->count, i = 0;
  for (;;) {
    int l = 2 * i + 1;
    if (l >= n) break;
    int c = (l + 1 < n && lu_heap_ahead<Max>(h->items[l + 1], h->items[l])) ? l + 1 : l;
    if (lu_heap_ahead<Max>(v, h->items[c])) break;
    h->items[i] = h->items[c];
    i = c;
  }
  if (n > 0) h->items[i] = v;
  return top;
}
inline void lu_heap_push_min(LuHeap *h, int v) { lu_heap_push<false>(h, v); }
inline int lu_heap_pop_min(LuHeap *h) { return lu_heap_pop<false>(h); }
inline void lu_heap_push_max(LuHeap *h, int v) { lu_heap_push<true>(h, v); }
inline int lu_heap_pop_max(LuHeap *h) { return lu_heap_pop<true>(h); }

constexpr int32_t ETA_FIRST_NONE = 2100000000;

// The update file: row etas in position space, one per basis update.
template <class Real, class Off> struct EtaFileT {
  int32_t *eta_target;  // [eta_max+1] position replaced by eta i
  Off *eta_beg;         // [eta_max+1] entries of eta i: eta_beg[i]..eta_beg[i+1]-1
  int32_t *eta_pos;     // [eta_entry_cap]
  Real *eta_val;        // [eta_entry_cap]
  int32_t eta_last_len;   // entries of the last update's eta
  int32_t eta_last_added; // 1: the last update appended its eta
  int32_t eta_count;
  int32_t eta_max;        // -1 while eta_target/eta_beg are absent
  int32_t eta_auto;       // automatic interval: the cost rule decides
  int32_t eta_first_len;
  int32_t *eta_first;     // per position, the first eta that reads it
  int32_t eta_unstable;
  Off eta_entry_cap;
  Off eta_entry_limit;
};

// The factor record. Field order follows the object layout; the two build
// flags come first (LuFactorBase).
template <class Real, class Off> struct LuFactorT : LuFactorBase {
  int32_t factored;
  int32_t factor_kept;
  int32_t dim;
  void *block;
  double dense_density;
  int32_t files_compressed;
  int32_t hyper_off;
  int32_t l_trivial;
  int32_t singleton_count;
  int32_t u_trivial;
  double elim_work;
  Real *diag_inv;
  Off *l_beg, *l_end;
  int32_t *row_pos;
  int32_t *l_row;   // view
  Real *l_val;      // view
  Off *lrow_beg, *lrow_end;
  int32_t *lrow_pos;
  Real *lrow_val;
  Off *u_col_beg, *u_col_end;
  int32_t *list_scratch;
  int32_t *u_col_pos;
  Real *u_col_val;
  Off *u_row_beg, *u_row_end;
  int32_t *u_row_len;
  int32_t *u_row_col;
  Real *u_row_val;
  int32_t *pos_row, *ustep_col, *col_ustep, *ustep_pos, *pos_ustep;
  Real *work_dense, *work_pos, *work_row, *work_pos2, *work_row2;
  PackedVecT<Real> leaving_row;
  int32_t leaving_row_col;
  Real *work_aux;
  PackedVecT<Real> spike;
  int32_t *mark_pos;
  LuHeap heap;
  int32_t *mark_row;
  int64_t sort_iteration;
  int32_t update_count;
  int32_t forced_refactors;
  EtaFileT<Real, Off> etas;
  int32_t *l_own_row;
  Real *l_own_val;
  double cost_avg;
  double nnz_total;
  double cost_sum;
  int32_t prev_update_count;
  int32_t kernel_mode;
  Off basis_nnz, factor_nnz, colfile_extra_cap, colfile_len, colfile_limit, colfile_end;
  Off rowfile_last, rowfile_end, rowfile_len, lrow_len, cur_basis_nnz, nnz_l;
  // Set by an update, cleared by factorization, set-up and restore: the
  // last eta may stand for the leaving row (btran_unit_add_scaled).
  int32_t last_eta_usable;
};

// Calls f(static_cast<LuFactorT<Real,Off>*>(base)) for the object's build.
template <class F> inline decltype(auto) with_build(LuFactorBase *b, F &&f) {
  if (b->extended) {
    if (b->offsets32) return f(static_cast<LuFactorT<long double, int32_t> *>(b));
    return f(static_cast<LuFactorT<long double, int64_t> *>(b));
  }
  if (b->offsets32) return f(static_cast<LuFactorT<double, int32_t> *>(b));
  return f(static_cast<LuFactorT<double, int64_t> *>(b));
}
// Calls f(tag) with a null pointer of the build given by two flags.
template <class F> inline decltype(auto) with_build_flags(int extended, int offsets32, F &&f) {
  if (extended) {
    if (offsets32) return f(static_cast<LuFactorT<long double, int32_t> *>(nullptr));
    return f(static_cast<LuFactorT<long double, int64_t> *>(nullptr));
  }
  if (offsets32) return f(static_cast<LuFactorT<double, int32_t> *>(nullptr));
  return f(static_cast<LuFactorT<double, int64_t> *>(nullptr));
}

// Value and offset types of a build's record.
template <class F> struct LuBuildOf;
template <class R, class O> struct LuBuildOf<LuFactorT<R, O>> {
  using Real = R;
  using Off = O;
};

#define LU_INSTANTIATE(MACRO) \
  MACRO(double, int64_t)      \
  MACRO(double, int32_t)      \
  MACRO(long double, int64_t) \
  MACRO(long double, int32_t)

// Routines of one build (defined in the factor/*.cpp files).
template <class R, class O> int lu_alloc_t(LuProblem *lp);
template <class R, class O> void lu_free_t(LuProblem *lp);
template <class R, class O> void lu_invalidate_t(LuFactorT<R, O> *f);
template <class R, class O> void eta_file_init(EtaFileT<R, O> *e);
template <class R, class O> int eta_file_alloc(EtaFileT<R, O> *e, int interval, int automatic, int m);
template <class R, class O> int eta_file_size_etas(EtaFileT<R, O> *e, int interval, int automatic);
template <class R, class O> int eta_file_reserve(EtaFileT<R, O> *e, int64_t n);
template <class R, class O> void eta_file_clear(EtaFileT<R, O> *e);
template <class R, class O> void eta_file_free(EtaFileT<R, O> *e);

template <class R, class O>
int lu_factor_kernel(LuProblem *lp, const int *header, int count, int **work_block, int **row_done, double u,
                     double tol, double growth_limit, int **col_done, int trial, const int *mask, double *ratio_out,
                     TickCounter *ticks);
template <class R, class O> void lu_build_row_file(LuFactorT<R, O> *f, int m, TickCounter *ticks);
// The basis header sort (the same code serves every build) and its gather.
void lu_sort_basis_header(LuProblem *lp, int *perm, double *scratch, TickCounter *ticks);
void lu_permute_values(int n, double *values, const int *perm, double *scratch, TickCounter *ticks);
template <class R, class O> int lu_factor_basis_t(LuProblem *lp, double *threshold, int repair_mode,
                                                  double *ratio_out, double tol);

// Solves of one build.
template <class R, class O> void ftran_dense_t(LuFactorT<R, O> *f, double *x, const double *a, TickCounter *t);
template <class R, class O>
int ftran_sparse_t(LuFactorT<R, O> *f, DenseWorkVector *res, const PackedSparseVector *a, int keep_spike,
                   uint64_t *count, TickCounter *t);
template <class R, class O> void ftran_spike_partial_t(LuFactorT<R, O> *f, const PackedSparseVector *a, TickCounter *t);
template <class R, class O>
void solve_leaving_row_t(LuFactorT<R, O> *f, int c, TickCounter *t, uint64_t *count = nullptr);
template <class R, class O> void btran_dense_t(LuFactorT<R, O> *f, double *y, const double *c, TickCounter *t);
// The dense BTRAN after its U^T pass: the update file backwards and L^T, w
// by position (cleared on the way) into y by row.
template <class R, class O> void btran_lower_dense(LuFactorT<R, O> *f, double *y, R *w, TickCounter *t);
template <class R, class O>
void btran_sparse_t(LuFactorT<R, O> *f, PackedSparseVector *out, const PackedSparseVector *a, TickCounter *t);
template <class R, class O>
void btran_unit_cached_t(LuFactorT<R, O> *f, PackedSparseVector *out, int r, TickCounter *t,
                         uint64_t *count = nullptr);
template <class R, class O> void btran_unit_add_scaled_t(LuFactorT<R, O> *f, double *y, int r, TickCounter *t, double d);
template <class R, class O> void eta_apply_dense(EtaFileT<R, O> *e, R *w, TickCounter *t);

// Update of one build.
template <class R, class O>
int lu_replace_column(LuProblem *lp, LuFactorT<R, O> *f, int r, int64_t *u_col_extra, double *row_file_factor,
                      double alpha);

// Estimated entries of U: all entries less those of L and the update file.
template <class R, class O> double u_estimate(const LuFactorT<R, O> *f) {
  if (f->dim == 0) return 0;
  double e = f->nnz_total - (double)f->nnz_l - (f->etas.eta_count ? (double)f->etas.eta_beg[f->etas.eta_count] : 0.0);
  return e > 0 ? e : 0;
}
// n as a share of the dimension, in double (forward solves) and in float
// (backward and paired solves); the two round apart and feed work charges.
template <class R, class O> double share(const LuFactorT<R, O> *f, double n) {
  return n / (double)std::max(1, f->dim);
}
template <class R, class O> float sharef(const LuFactorT<R, O> *f, double n) {
  return (float)n / (float)std::max(1, f->dim);
}

// w[c] -= U(p, c) * v along row p of U, w by basis column. The pushing form
// marks the columns met for the first time and pushes their U steps on the
// min-heap.
template <class R, class O> inline void u_row_scatter(const LuFactorT<R, O> *f, R *w, int p, R v) {
  for (O x = f->u_row_beg[p]; x < f->u_row_end[p]; x++) w[f->u_row_col[x]] -= f->u_row_val[x] * v;
}
template <class R, class O>
inline void u_row_scatter_push(const LuFactorT<R, O> *f, R *w, int32_t *mark, LuHeap *h, int p, R v) {
  for (O x = f->u_row_beg[p]; x < f->u_row_end[p]; x++) {
    int c = f->u_row_col[x];
    w[c] -= f->u_row_val[x] * v;
    if (!mark[c]) {
      mark[c] = 1;
      lu_heap_push_min(h, f->col_ustep[c]);
    }
  }
}

// Zeroes a result vector: through its pattern when that is short, else
// whole (a negative count marks an unknown pattern). Returns the work done,
// for the callers that charge it.
inline uint64_t dense_work_clear(DenseWorkVector *v) {
  uint64_t work;
  if (v->count < 0 || v->count >= v->dim / 3) {
    for (int i = 0; i < v->dim; i++) v->values[i] = 0;
    work = (uint64_t)v->dim + 1;
  } else {
    for (int i = 0; i < v->count; i++) v->values[v->pattern[i]] = 0;
    work = 2ull * v->count + 1;
  }
  v->count = 0;
  return work;
}

// Update file backwards from eta `from` down (newest first, transposed) on
// a position vector. With Listed, positions that receive a value are marked
// and appended to list[*count..]. Returns the entries applied.
template <bool Listed, class R, class O>
inline uint64_t eta_back_from(EtaFileT<R, O> *e, R *w, int from, int32_t *mark, int32_t *list, int *count) {
  int n = Listed ? *count : 0;
  uint64_t applied = 0;
  for (int i = from; i >= 0; i--) {
    int tg = e->eta_target[i];
    R v = w[tg];
    if (v == R(0)) continue;
    w[tg] = 0;
    for (O x = e->eta_beg[i]; x < e->eta_beg[i + 1]; x++) {
      int p = e->eta_pos[x];
      w[p] += e->eta_val[x] * v;
      if (Listed && !mark[p]) {
        mark[p] = 1;
        list[n++] = p;
      }
    }
    applied += (uint64_t)(e->eta_beg[i + 1] - e->eta_beg[i]);
  }
  if (Listed) *count = n;
  return applied;
}

// The whole update file backwards (see eta_back_from), charged.
template <bool Listed, class R, class O>
inline uint64_t eta_apply_back(EtaFileT<R, O> *e, R *w, int32_t *mark, int32_t *list, int *count, TickCounter *t) {
  uint64_t applied = eta_back_from<Listed>(e, w, e->eta_count - 1, mark, list, count);
  tick_add(t, (uint64_t)(4 * (e->eta_count ? (int64_t)e->eta_beg[e->eta_count] : 0) + 3 * e->eta_count + 1));
  return applied;
}

// Charges n units, truncating a double estimate to whole units.
inline void lu_charge(TickCounter *t, double n) {
  if (n > 0) tick_add(t, static_cast<uint64_t>(n));
}
inline TickCounter *lu_ticks(LuProblem *lp) { return env_counter(lp ? lp->env : nullptr); }
