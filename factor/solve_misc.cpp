// The condition estimate of the factored basis and the count of paths
// through the patterns of the factors.
#include "factor/lu_record.h"

namespace {

// Runs the shape of an L pass and a U pass with additions in place of factor arithmetic: no factor
// value is read, just the row and position indices, so an entry of v tells how many paths reach
// it. v may be rhs itself; otherwise rhs is copied and left alone.
template <class R, class O> void pattern_count_t(LuFactorT<R, O> *f, double *v, const double *rhs, TickCounter *t) {
  const int m = f->dim;
  const double cap = m;
  if (v != rhs) {
    for (int i = 0; i < m; i++) v[i] = rhs[i];
    tick_add(t, 2ull * m + 1);
  }
  R *w = f->work_dense;
  int64_t walked = 0;
  for (int k = 0; k < f->l_trivial; k++) w[k] = R(v[f->pos_row[k]]);
  for (int k = f->l_trivial; k < m; k++) {
    double s = v[f->pos_row[k]];
    w[k] = R(s);
    for (O x = f->l_beg[k]; x < f->l_end[k]; x++) {
      int r = f->l_row[x];
      // Capping at m keeps the counts from growing without limit on long chains of entries: with m
      // = 5, v[r] = 4 and s = 3 give 5, not 7.
      v[r] = std::min(cap, v[r] + s);
    }
    walked += f->l_end[k] - f->l_beg[k];
  }
  for (int j = m - 1; j >= f->u_trivial; j--) {
    R s = w[f->ustep_pos[j]];
    int c = f->ustep_col[j];
    for (O x = f->u_col_beg[c]; x < f->u_col_end[c]; x++) {
      int p = f->u_col_pos[x];
      w[p] = std::min(R(cap), w[p] + s);
    }
    walked += f->u_col_end[c] - f->u_col_beg[c];
    v[c] = (double)s;
  }
  for (int j = 0; j < f->u_trivial; j++) v[f->ustep_col[j]] = (double)w[f->ustep_pos[j]];
  tick_add(t, (uint64_t)(4 * m + 2 * walked + 1));
}

template <class R, class O> int condition_t(LuProblem *lp, LuFactorT<R, O> *f, double *est, TickCounter *t) {
  const int m = f->dim;
  const R tol = R(LuTraits<R, O>::drop_tol);
  R *sum = static_cast<R *>(mem_alloc(sizeof(R) * (uint64_t)std::max(1, m)));
  double *y = static_cast<double *>(mem_alloc(sizeof(double) * (uint64_t)std::max(1, m)));
  if (!sum || !y) {
    mem_free(&sum);
    mem_free(&y);
    *est = -1;
    return ZRVERR_NO_MEMORY;
  }
  const LuColumns &M = lp->cols;
  for (int i = 0; i < m; i++) sum[i] = 0;
  // Row sums of absolute values of the basis columns; their maximum N is the infinity norm of B. A
  // header value from M.n on stands for a unit column with its single 1 in extra_row, and a value
  // outside both ranges adds nothing.
  for (int p = 0; p < m; p++) {
    int j = lp->header[p];
    if (j >= 0 && j < M.n) {
      for (int e = 0; e < M.cnt[j]; e++) sum[M.idx[M.beg[j] + e]] += lu_abs(R(M.val[M.beg[j] + e]));
    } else if (j >= M.n && j < M.n + M.n_extra) {
      sum[M.extra_row[j - M.n]] += R(1);
    }
  }
  R N = 0;
  for (int i = 0; i < m; i++) N = std::max(N, sum[i]);
  tick_add(t, (uint64_t)(3 * m + (int64_t)f->basis_nnz + 1));
  // First solve, y = B^-T e with the signs of e chosen on the way.
  R *acc = f->work_pos;
  bool overflow = false;
  // The sign of e at each step is the one that makes the new value plus the updated partial sums
  // larger. With s = 0.5 and an empty row, a = 0.5 and b = -1.5, so b is taken.
  for (int l = 0; l < m; l++) {
    int c = f->ustep_col[l], k = f->ustep_pos[l];
    R s = acc[c];
    R a = R(1) - s, b = R(-1) - s;
    R sa = lu_abs(a), sb = lu_abs(b);
    for (O x = f->u_row_beg[k]; x < f->u_row_end[k]; x++) {
      R v = f->u_row_val[x];
      R wv = acc[f->u_row_col[x]];
      sa += lu_abs(wv + v * a);
      sb += lu_abs(wv + v * b);
    }
    R tv = sa >= sb ? a : b;
    // A huge entry of either sign means overflow is near.
    if (lu_abs(tv) > R(1e37)) {
      overflow = true;
      break;
    }
    for (O x = f->u_row_beg[k]; x < f->u_row_end[k]; x++) acc[f->u_row_col[x]] += f->u_row_val[x] * tv;
    sum[k] = tv;
  }
  // work_pos is shared with the other solves, which expect it zero, so it is cleared before the
  // overflow exit as well.
  for (int i = 0; i < m; i++) acc[i] = 0;
  if (overflow) {
    mem_free(&sum);
    mem_free(&y);
    *est = 1e75;
    return 0;
  }
  // The update file backwards and L^T of the dense BTRAN; its work charges
  // go to a scratch counter, as this estimate charges its own below.
  TickCounter uncharged{};
  btran_lower_dense(f, y, sum, &uncharged);
  double ny = 0;
  for (int i = 0; i < m; i++) ny = std::max(ny, std::fabs(y[i]));
  // The floor keeps the quotient nx / ny defined when y is all zero. With N = 4, ny = 2 and nx =
  // 10 the estimate is 20.
  ny = std::max(ny, (double)tol);
  ftran_dense_t(f, y, y, t);
  double nx = 0;
  for (int i = 0; i < m; i++) nx = std::max(nx, std::fabs(y[i]));
  *est = (double)(N * R(nx / ny));
  mem_free(&sum);
  mem_free(&y);
  tick_add(t, (uint64_t)(4 * m + 2 * (int64_t)f->factor_nnz));
  return 0;
}

} // namespace

void ftran_pattern_count(LuFactorBase *b, double *result, const double *rhs, TickCounter *t) {
  with_build(b, [&](auto *f) { pattern_count_t(f, result, rhs, t); });
}

int solve_condition_estimate(LuProblem *lp, double *estimate, TickCounter *t) {
  // Checked first, because the later failure paths write -1 through this pointer.
  if (!estimate) return ZRVERR_NULL_POINTER;
  if (!lp || !lp->factor || !(lp_has_factor(lp) || lp_has_kept_factor(lp))) {
    *estimate = -1;
    return ZRVERR_NO_FACTOR;
  }
  if (!t) t = lu_ticks(lp);
  return with_build(lp->factor, [&](auto *f) { return condition_t(lp, f, estimate, t); });
}
