// The small buffers through which a general constraint names the columns it
// uses: index lists (columns only), sparse expressions (columns with
// coefficients and a constant) and sparse rows (an expression with a sense
// and a right-hand side). All three begin with the same fields, so that one
// walk over a constraint's lists serves them all. Buffers are sized exactly:
// whenever a larger length is needed the block is replaced by one of exactly
// that length, indices first (rounded up to 16 bytes), then the values.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct GcIndexList {
  GcIndexList *next;  // next buffer of the same list of a constraint
  int32_t *ind;
  int32_t capacity;
  int32_t length;
  int8_t role;  // 1: its columns also count as flagged references
};

struct SparseVecBuf : GcIndexList {
  double *val;  // parallel to ind, in the same block
  double constant;
};

struct SparseRowBuf : SparseVecBuf {
  double rhs;
  char sense;
};

constexpr double GC_INFINITY = 1e20;

int gc_index_list_init(GcIndexList *list, int32_t capacity);
int gc_index_list_set(GcIndexList *list, int32_t n, const int32_t *indices);
void gc_index_list_free(GcIndexList *list);

int gc_sparse_buf_init(SparseVecBuf *buf, int32_t capacity);
void gc_sparse_buf_free(SparseVecBuf *buf);
int gc_sparse_buf_set(SparseVecBuf *buf, int32_t n, const int32_t *indices, const double *values, TickCounter *ticks);
int gc_sparse_buf_copy(SparseVecBuf *dst, const SparseVecBuf *src, TickCounter *ticks);
double gc_sparse_dot(const SparseVecBuf *buf, const double *x, TickCounter *ticks);
double gc_sparse_buf_mean_abs(const SparseVecBuf *buf, TickCounter *ticks);
// The sum of the absolute values of the coefficients (0 for an empty buffer).
double gc_row_abs_sum(const SparseVecBuf *buf, TickCounter *ticks);
// Removes every entry of magnitude strictly below tol, keeping the order;
// then a constant below tol becomes 0.
void gc_sparse_buf_drop_small(SparseVecBuf *buf, TickCounter *ticks, double tol);

int gc_sparse_row_init(SparseRowBuf *row, int32_t capacity);
void gc_sparse_row_free(SparseRowBuf *row);
int gc_sparse_row_set(SparseRowBuf *row, int32_t n, const int32_t *indices, const double *values, char sense,
                      double rhs, TickCounter *ticks);
int gc_sparse_row_copy(SparseRowBuf *dst, const SparseRowBuf *src, TickCounter *ticks);
int gc_sparse_row_append(SparseRowBuf *row, int32_t n, const int32_t *indices, const double *values,
                         TickCounter *ticks);
void gc_sparse_row_drop_small(SparseRowBuf *row, TickCounter *ticks, double tol);

// The bounds of the activity of the expression over the column bounds,
// rounded outwards; infinite sums are -/+1e20. With column types, a
// semi-continuous or semi-integer column's positive lower bound counts as 0.
// Returns the maximum; each output may be null.
double gc_row_activity_bounds(const SparseVecBuf *buf, const double *lb, const double *ub, const char *ctype,
                              double *out_min, double *out_max, TickCounter *ticks);
