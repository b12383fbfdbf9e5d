// Ranged rows in the conic barrier. A ranged row k reads a x - r = rhs with
// its range column r bounded by the range: [0, R] for R > 0, [R, 0] below.
// The conic loop knows only non-negative and free columns, so the run works
// on a copy of the problem's arrays in which every range column is
// non-negative (negated where its bounds are [R, 0]) and a finite range is
// one more 'L' row r <= |R| after the problem's rows. The row itself reads
// 'E' during the run as for the LP barrier. The problem's own arrays are
// never written; the solution is mapped back to the range column's own sign,
// its reduced cost taken over the problem's rows only.
#include <cstring>

#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_records.h"
#include "model/problem.h"
#include "runtime/checks.h"

namespace {

// The head of the block; the arrays follow it.
struct RangeCopy {
  int32_t problem_rows;  // rows of the problem (the bound rows follow them)
  int32_t *bound_row;    // per range column: its bound row, or -1 for an infinite range
  double *sign;          // per range column: -1 where the column was negated, else 1
};

constexpr size_t align8(size_t s) { return (s + 7) & ~size_t(7); }

// The next count entries of type T from the block, at advanced past them.
template <typename T>
T *carve(char *&at, size_t count) {
  T *p = reinterpret_cast<T *>(at);
  at += sizeof(T) * count;
  return p;
}

const RangeCopy *range_copy(const BarrierLp *blp) { return static_cast<const RangeCopy *>(blp->data_copy); }

}  // namespace

int cone_widen_ranged_rows(Environment *env, Problem *lp, BarrierLp *blp) {
  const int32_t n = blp->cols, m = blp->rows, first = blp->struct_cols, ranges = n - first;
  if (ranges <= 0 || blp->data_copy) return 0;
  int32_t bounded = 0;
  for (int32_t j = first; j < n; ++j) {
    // The cone-form check admits only a range column with one bound at 0.
    const double span = blp->lb[j] == 0.0 ? blp->ub[j] : -blp->lb[j];
    bounded += span < BAR_INF;
  }
  const int32_t rows = m + bounded;
  int64_t nnz = bounded;
  for (int32_t j = 0; j < n; ++j) nnz += blp->colcnt[j];

  const size_t bytes = align8(sizeof(RangeCopy)) +
                       sizeof(double) * (3 * size_t(n) + size_t(rows) + size_t(nnz) + size_t(ranges)) +
                       sizeof(int64_t) * 2 * size_t(n) +
                       align8(sizeof(int32_t) * (size_t(n) + size_t(nnz) + size_t(ranges))) + size_t(rows) + 1;
  char *block = static_cast<char *>(mem_alloc(bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  char *at = block + align8(sizeof(RangeCopy));
  RangeCopy *rc = reinterpret_cast<RangeCopy *>(block);
  double *cost = carve<double>(at, n);
  double *lb = carve<double>(at, n);
  double *ub = carve<double>(at, n);
  double *rhs = carve<double>(at, rows);
  double *val = carve<double>(at, nnz);
  rc->sign = carve<double>(at, ranges);
  int64_t *colbeg = carve<int64_t>(at, n);
  int64_t *colend = carve<int64_t>(at, n);
  int32_t *colcnt = carve<int32_t>(at, n);
  int32_t *rowind = carve<int32_t>(at, nnz);
  rc->bound_row = carve<int32_t>(at, ranges);
  at = block + bytes - (size_t(rows) + 1);
  char *sense = carve<char>(at, rows);
  rc->problem_rows = m;

  std::memcpy(cost, blp->cost, sizeof(double) * n);
  std::memcpy(rhs, blp->rhs, sizeof(double) * m);
  std::memcpy(sense, blp->row_sense, m);
  int64_t e = 0;
  int32_t extra = m;
  for (int32_t j = 0; j < n; ++j) {
    colbeg[j] = e;
    double f = 1.0;
    lb[j] = blp->lb[j];
    ub[j] = blp->ub[j];
    if (j >= first) {
      // [R, 0] becomes [0, -R] on the negated column.
      if (!(lb[j] == 0.0)) {
        f = -1.0;
        lb[j] = 0.0;
        ub[j] = -blp->lb[j] < BAR_INF ? -blp->lb[j] : BAR_INF;
      }
      rc->sign[j - first] = f;
      rc->bound_row[j - first] = -1;
    }
    for (int64_t p = blp->colbeg[j]; p < blp->colend[j]; ++p) {
      rowind[e] = blp->rowind[p];
      val[e++] = f * blp->val[p];
    }
    if (j >= first && ub[j] < BAR_INF) {
      // The bound row r + s = |R|, s >= 0; the column itself is then free of
      // an upper bound, which the conic loop has no pair for.
      rc->bound_row[j - first] = extra;
      rowind[e] = extra;
      val[e++] = 1.0;
      rhs[extra] = ub[j];
      sense[extra] = 'L';
      ub[j] = BAR_INF;
      ++extra;
    }
    colend[j] = e;
    colcnt[j] = static_cast<int32_t>(e - colbeg[j]);
  }
  sense[rows] = '\0';

  blp->data_copy = block;
  blp->rows = rows;
  blp->cost = cost;
  blp->rhs = rhs;
  blp->row_sense = sense;
  blp->colbeg = colbeg;
  blp->colend = colend;
  blp->colcnt = colcnt;
  blp->rowind = rowind;
  blp->val = val;
  blp->lb = lb;
  blp->ub = ub;
  tick_add(lp_ticks(env), 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(nnz) + rows + 1);
  return bar_lp_analyse(env, lp, blp, 1);
}

int32_t cone_problem_rows(const BarrierLp *blp) {
  const RangeCopy *rc = range_copy(blp);
  return rc ? rc->problem_rows : blp->rows;
}

void cone_range_solution(const BarrierLp *blp, const BarrierIterate *it, double *x, double *dj, TickCounter *t) {
  const RangeCopy *rc = range_copy(blp);
  if (!rc) return;
  for (int32_t j = blp->struct_cols; j < blp->cols; ++j) {
    const int32_t q = j - blp->struct_cols, row = rc->bound_row[q];
    // c - A'y over the problem's rows: the bound row's share added back.
    const double z = it->z[j] + (row >= 0 ? it->y[row] : 0.0);
    x[j] = rc->sign[q] * it->x[j];
    dj[j] = rc->sign[q] * z;
  }
  tick_add(t, 2 * static_cast<uint64_t>(blp->cols - blp->struct_cols) + 1);
}
