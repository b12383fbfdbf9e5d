// Checks shared by the factorization tests: every solve on every route
// against a reference or the residual, and work arrays back to zero.
#pragma once
#include <gtest/gtest.h>

#include "tests/factor/lu_testkit.h"

inline TickCounter *ticks() { return tick_default_counter(); }

inline int factor(TestLp &t, double u = 0.01) {
  double thr = u;
  return lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11);
}

// Residual max|B x - a| relative to the sizes of x and a.
inline double residual(const TestLp &t, const std::vector<double> &x, const std::vector<double> &a, bool transposed) {
  auto bx = transposed ? t.times_t(x) : t.times(x);
  long double nx = 1, d = 0;
  for (size_t i = 0; i < a.size(); i++) {
    nx = std::max({nx, std::fabs((long double)x[i]), std::fabs((long double)a[i])});
    d = std::max(d, std::fabs(bx[i] - a[i]));
  }
  return (double)(d / nx);
}

// Every solve on every route agrees with the reference (or with the
// residual when no reference is given); work arrays are zero afterwards.
inline void check_solves(TestLp &t, const DenseOracle *ref, uint32_t seed, double tol = 1e-9) {
  const int m = t.m;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::uniform_int_distribution<int> pick(0, std::max(0, m - 1));
  LuFactorBase *f = t.f();
  SolveBuffers sb(m);
  auto check = [&](const std::vector<double> &x, const std::vector<double> &a, bool tr, const char *what) {
    if (ref) {
      auto want = tr ? ref->solve_t(a) : ref->solve(a);
      EXPECT_LT(max_rel_diff(x, want), tol) << what;
    } else {
      EXPECT_LT(residual(t, x, a, tr), tol) << what;
    }
    EXPECT_TRUE(work_zero(f)) << what;
  };
  // Dense right-hand sides, into a second array and in place.
  std::vector<double> a(m), x(m);
  for (auto &v : a) v = d(g);
  ftran_dense(f, x.data(), a.data(), ticks());
  check(x, a, false, "ftran_dense");
  std::vector<double> xi = a;
  ftran_dense(f, xi.data(), xi.data(), ticks());
  EXPECT_EQ(x, xi);
  btran_dense(f, x.data(), a.data(), ticks());
  check(x, a, true, "btran_dense");
  // Sparse right-hand sides: units and a few entries.
  for (int rep = 0; rep < 6 && m > 0; rep++) {
    std::vector<double> s(m, 0.0);
    int k = rep < 3 ? 1 : 1 + rep;
    sb.pv.count = 0;
    for (int e = 0; e < k; e++) {
      int i = pick(g);
      if (s[i] != 0) continue;
      s[i] = rep < 3 ? 1.0 : d(g);
      sb.idx[sb.pv.count] = i;
      sb.pval[sb.pv.count] = s[i];
      sb.pv.count++;
    }
    PackedSparseVector in = sb.pv;
    std::vector<int32_t> in_idx(in.indices, in.indices + in.count);
    std::vector<double> in_val(in.values, in.values + in.count);
    PackedSparseVector a2{in.count, in_idx.data(), in_val.data()};
    int cnt = (rep & 1) ? ftran_spike(f, &sb.dw, &a2, ticks()) : ftran_sparse(f, &sb.dw, &a2, ticks());
    EXPECT_EQ(cnt, sb.dw.count);
    auto xr = sb.dense_result();
    std::vector<double> masked(m, 0.0);
    for (int i = 0; i < sb.dw.count; i++) masked[sb.dw.pattern[i]] = xr[sb.dw.pattern[i]];
    EXPECT_EQ(masked, xr) << "values outside the pattern";
    check(xr, s, false, rep & 1 ? "ftran_spike" : "ftran_sparse");
    // The same column solved densely gives the same numbers.
    std::vector<double> xd(m);
    ftran_dense(f, xd.data(), s.data(), ticks());
    EXPECT_LT(max_rel_diff(xr, std::vector<long double>(xd.begin(), xd.end())), 1e-11);
    // BTRAN of the same vector by basis column, and in place.
    btran_sparse(f, &sb.pv, &a2, ticks());
    check(sb.packed_to_dense(), s, true, "btran_sparse");
    sb.pv = {a2.count, sb.idx.data(), sb.pval.data()};
    for (int i = 0; i < a2.count; i++) {
      sb.idx[i] = a2.indices[i];
      sb.pval[i] = a2.values[i];
    }
    btran_sparse(f, &sb.pv, &sb.pv, ticks());
    check(sb.packed_to_dense(), s, true, "btran_sparse in place");
  }
  // Rows of the inverse.
  for (int rep = 0; rep < 4 && m > 0; rep++) {
    int r = pick(g);
    std::vector<double> e(m, 0.0);
    e[r] = 1;
    btran_unit(f, &sb.pv, r, ticks());
    auto y1 = sb.packed_to_dense();
    check(y1, e, true, "btran_unit");
    btran_unit_cached(f, &sb.pv, r, ticks());
    auto y2 = sb.packed_to_dense();
    check(y2, e, true, "btran_unit_cached");
    btran_unit_cached(f, &sb.pv, r, ticks());
    EXPECT_EQ(sb.packed_to_dense(), y2);
  }
}


// One basis exchange: the structural column q enters at the row of its
// largest spike entry, and the factors are updated. Returns -1 (nothing done)
// when q is basic or that entry is below min_pivot, else the update's status.
inline int exchange_largest(TestLp &t, SolveBuffers &sb, int q, double min_pivot) {
  if (t.status[q] == 1) return -1;
  PackedSparseVector a{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
  ftran_spike(t.f(), &sb.dw, &a, ticks());
  int r = -1;
  double big = 0;
  for (int i = 0; i < sb.dw.count; i++)
    if (std::fabs(sb.val[sb.dw.pattern[i]]) > big) big = std::fabs(sb.val[r = sb.dw.pattern[i]]);
  if (big < min_pivot) return -1;
  int leave = t.header[r];
  t.header[r] = q;
  t.status[q] = 1;
  t.status[leave] = 0;
  return lu_update_or_refactor(&t.lp, r, q, leave, sb.val[r], 1000);
}
