// Index lists, sparse expressions and sparse rows of general constraints.
#include "modeling/gc_buffers.h"

#include <cmath>
#include <cstring>

namespace {
// Implements the storage behind index lists, sparse expressions and sparse rows, plus the
// arithmetic done on them. An expression keeps its indices and values in one block, with the index
// part padded to 16 bytes so the values start aligned: 5 indices take 20 bytes, so the values
// begin at byte 32. The row functions build on the expression functions and add the sense and
// right-hand side. Work is charged to a tick counter in proportion to the entries handled.
uint64_t index_bytes(int32_t n) { return (static_cast<uint64_t>(n) * sizeof(int32_t) + 15u) & ~uint64_t(15); }

// Even an empty operation costs one unit, and a null counter falls back to the default one.
void charge(TickCounter *ticks, int64_t units) {
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(units > 0 ? units : 1));
}

// Replaces the block of an expression by one of exactly n entries holding
// the first keep entries of the old one.
int regrow(SparseVecBuf *b, int32_t n, int32_t keep) {
  // A negative count is refused here, since the unsigned casts below would turn it into a huge
  // size.
  if (n < 0) return ZRVERR_NO_MEMORY;
  void *block = n > 0 ? mem_alloc(index_bytes(n) + static_cast<uint64_t>(n) * sizeof(double)) : nullptr;
  if (n > 0 && !block) return ZRVERR_NO_MEMORY;
  int32_t *ind = static_cast<int32_t *>(block);
  double *val = n > 0 ? reinterpret_cast<double *>(static_cast<char *>(block) + index_bytes(n)) : nullptr;
  // keep must exceed neither n nor the old length. With keep at 0 the old arrays are not read, so
  // a fresh buffer can be passed.
  if (keep > 0) {
    memcpy(ind, b->ind, static_cast<size_t>(keep) * sizeof(int32_t));
    memcpy(val, b->val, static_cast<size_t>(keep) * sizeof(double));
  }
  // Freeing ind releases the values too, as they share its block. This comes after the copy, so a
  // failed allocation leaves the old buffer intact.
  mem_free(&b->ind);
  b->ind = ind;
  b->val = val;
  b->capacity = n;
  return 0;
}
}  // namespace

int gc_index_list_init(GcIndexList *list, int32_t capacity) {
  list->next = nullptr;
  list->length = 0;
  list->capacity = 0;
  list->ind = nullptr;
  if (capacity <= 0) return 0;
  list->ind = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(capacity) * sizeof(int32_t)));
  if (!list->ind) return ZRVERR_NO_MEMORY;
  list->capacity = capacity;
  return 0;
}

int gc_index_list_set(GcIndexList *list, int32_t n, const int32_t *indices) {
  // The old indices are not carried over when the block grows. The source must therefore not point
  // into this list's own block, which is freed before the copy.
  if (n > list->capacity) {
    auto *ind = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(int32_t)));
    if (!ind) return ZRVERR_NO_MEMORY;
    mem_free(&list->ind);
    list->ind = ind;
    list->capacity = n;
  }
  if (n > 0) memcpy(list->ind, indices, static_cast<size_t>(n) * sizeof(int32_t));
  list->length = n > 0 ? n : 0;
  return 0;
}

void gc_index_list_free(GcIndexList *list) {
  mem_free(&list->ind);
  list->length = list->capacity = 0;
}

int gc_sparse_buf_init(SparseVecBuf *buf, int32_t capacity) {
  buf->next = nullptr;
  buf->ind = nullptr;
  buf->val = nullptr;
  buf->capacity = buf->length = 0;
  buf->constant = 0.0;
  return capacity > 0 ? regrow(buf, capacity, 0) : 0;
}

void gc_sparse_buf_free(SparseVecBuf *buf) {
  mem_free(&buf->ind);
  buf->val = nullptr;
  buf->length = buf->capacity = 0;
}

int gc_sparse_buf_set(SparseVecBuf *buf, int32_t n, const int32_t *indices, const double *values, TickCounter *ticks) {
  // With keep at 0 the old entries are discarded, so the input arrays must not lie in this buffer
  // when it has to grow.
  if (n > buf->capacity && regrow(buf, n, 0)) return ZRVERR_NO_MEMORY;
  if (n > 0) {
    memcpy(buf->ind, indices, static_cast<size_t>(n) * sizeof(int32_t));
    memcpy(buf->val, values, static_cast<size_t>(n) * sizeof(double));
  }
  buf->length = n > 0 ? n : 0;
  buf->constant = 0.0;
  charge(ticks, n);
  return 0;
}

int gc_sparse_buf_copy(SparseVecBuf *dst, const SparseVecBuf *src, TickCounter *ticks) {
  if (gc_sparse_buf_set(dst, src->length, src->ind, src->val, ticks)) return ZRVERR_NO_MEMORY;
  // gc_sparse_buf_set resets the constant to 0, so the constant has to be copied after it.
  dst->constant = src->constant;
  return 0;
}

double gc_sparse_dot(const SparseVecBuf *buf, const double *x, TickCounter *ticks) {
  double s = 0.0;
  // The expression's constant is not part of the result; a caller that needs it adds it
  // separately.
  for (int32_t k = 0; k < buf->length; ++k) s += buf->val[k] * x[buf->ind[k]];
  charge(ticks, buf->length);
  return s;
}

double gc_sparse_buf_mean_abs(const SparseVecBuf *buf, TickCounter *ticks) {
  return buf->length > 0 ? gc_row_abs_sum(buf, ticks) / buf->length : 0.0;
}

double gc_row_abs_sum(const SparseVecBuf *buf, TickCounter *ticks) {
  double s = 0.0;
  for (int32_t k = 0; k < buf->length; ++k) s += std::fabs(buf->val[k]);
  charge(ticks, buf->length);
  return s;
}

void gc_sparse_buf_drop_small(SparseVecBuf *buf, TickCounter *ticks, double tol) {
  int32_t kept = 0;
  for (int32_t k = 0; k < buf->length; ++k) {
    if (std::fabs(buf->val[k]) < tol) continue;
    // Compacts in place: kept never runs ahead of k, so no unread entry is overwritten. With tol
    // 0.5, the values 1, 0.1, 2 become 1, 2.
    buf->ind[kept] = buf->ind[k];
    buf->val[kept++] = buf->val[k];
  }
  charge(ticks, buf->length);
  buf->length = kept;
  if (std::fabs(buf->constant) < tol) buf->constant = 0.0;
}

int gc_sparse_row_init(SparseRowBuf *row, int32_t capacity) {
  row->rhs = 0.0;
  row->sense = 'L';
  return gc_sparse_buf_init(row, capacity);
}

void gc_sparse_row_free(SparseRowBuf *row) {
  gc_sparse_buf_free(row);
  row->constant = 0.0;
  row->rhs = 0.0;
  row->sense = 'L';
}

int gc_sparse_row_set(SparseRowBuf *row, int32_t n, const int32_t *indices, const double *values, char sense,
                      double rhs, TickCounter *ticks) {
  if (gc_sparse_buf_set(row, n, indices, values, ticks)) return ZRVERR_NO_MEMORY;
  row->sense = sense;
  row->rhs = rhs;
  return 0;
}

int gc_sparse_row_copy(SparseRowBuf *dst, const SparseRowBuf *src, TickCounter *ticks) {
  if (gc_sparse_buf_copy(dst, src, ticks)) return ZRVERR_NO_MEMORY;
  dst->sense = src->sense;
  dst->rhs = src->rhs;
  return 0;
}

// Entries are appended without merging, so a column already in the row may then occur twice.
int gc_sparse_row_append(SparseRowBuf *row, int32_t n, const int32_t *indices, const double *values,
                         TickCounter *ticks) {
  if (n <= 0) return 0;
  // The sum is formed in 64 bits so that it cannot wrap before the comparison with INT32_MAX.
  const int64_t need = static_cast<int64_t>(row->length) + n;
  if (need > INT32_MAX) return ZRVERR_NO_MEMORY;
  if (need > row->capacity && regrow(row, static_cast<int32_t>(need), row->length)) return ZRVERR_NO_MEMORY;
  memcpy(row->ind + row->length, indices, static_cast<size_t>(n) * sizeof(int32_t));
  memcpy(row->val + row->length, values, static_cast<size_t>(n) * sizeof(double));
  row->length = static_cast<int32_t>(need);
  charge(ticks, n);
  return 0;
}

void gc_sparse_row_drop_small(SparseRowBuf *row, TickCounter *ticks, double tol) {
  if (std::fabs(row->rhs) < tol) row->rhs = 0.0;
  gc_sparse_buf_drop_small(row, ticks, tol);
}

// A positive coefficient takes its upper bound into the maximum and its lower bound into the
// minimum; a negative one does the reverse. For 2x - y with x in [0,3] and y in [1,4] this gives 6
// - 1 = 5 and 0 - 4 = -4, before the outward rounding. The expression's constant is left out.
double gc_row_activity_bounds(const SparseVecBuf *buf, const double *lb, const double *ub, const char *ctype,
                              double *out_min, double *out_max, TickCounter *ticks) {
  constexpr double kUp = 1.0000000000000002;    // 1 + 2^-52
  constexpr double kDown = 0.9999999999999997;  // 1 - 3 * 2^-53
  int32_t up_inf = 0, down_inf = 0;
  double mx = 0.0, mn = 0.0;
  // Once both sums are known to be infinite, further entries cannot change the result.
  for (int32_t k = 0; k < buf->length && !(up_inf > 0 && down_inf > 0); ++k) {
    const int32_t j = buf->ind[k];
    const double c = buf->val[k];
    const bool pos = c > 0.0;
    const double u = ub[j];
    if (u >= GC_INFINITY) {
      (pos ? up_inf : down_inf) += 1;
    } else {
      // The factor is chosen by the sign of the bound, so the term moves outward: up when it goes
      // into the maximum, down when it goes into the minimum.
      const double term = (c * (u >= 0.0 ? kUp : kDown)) * u;
      (pos ? mx : mn) += term;
    }
    double l = lb[j];
    if (ctype && l > 0.0 && (ctype[j] == 'N' || ctype[j] == 'S')) l = 0.0;
    if (l <= -GC_INFINITY) {
      (pos ? down_inf : up_inf) += 1;
    } else {
      const double term = (c * (l <= 0.0 ? kUp : kDown)) * l;
      (pos ? mn : mx) += term;
    }
  }
  charge(ticks, buf->length);
  // Infinite contributions were counted rather than added, so the finite partial sum is simply
  // replaced here.
  if (down_inf > 0) mn = -GC_INFINITY;
  if (up_inf > 0) mx = GC_INFINITY;
  if (out_min) *out_min = mn;
  if (out_max) *out_max = mx;
  return mx;
}
