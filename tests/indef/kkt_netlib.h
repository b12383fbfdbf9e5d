// The quasi-definite KKT matrix K = [-D A'; A E] of a Netlib model (D, E
// random positive diagonals; columns first, then rows) as the lower triangle
// the stand-alone interface reads. Its inertia is known without any solver:
// m positive, n negative, no zero eigenvalue.
#pragma once
#include <algorithm>
#include <random>
#include <string>

#include "indef_fixture.h"
#include "netlib_check.h"

inline bool kkt_of_model(const NetlibModel &model, LowerCols *out, int *ncols, int *nrows) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return false;
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  LpArrays a;
  bool ok = lp && ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr) == 0 && lp_arrays_read(env, lp, &a) == 0;
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  if (!ok) return false;
  int n = a.cols, m = a.rows;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0.1, 10.0);
  LowerCols &l = *out;
  l = LowerCols{};
  l.n = n + m;
  l.beg.push_back(0);
  for (int j = 0; j < n; ++j) {
    l.ind.push_back(j);
    l.val.push_back(-u(rng));
    std::vector<std::pair<int, double>> col;
    for (int k = a.beg[static_cast<size_t>(j)]; k < a.beg[static_cast<size_t>(j) + 1]; ++k)
      if (a.val[static_cast<size_t>(k)] != 0.0) col.emplace_back(n + a.ind[static_cast<size_t>(k)], a.val[static_cast<size_t>(k)]);
    std::sort(col.begin(), col.end());
    for (auto &[r, v] : col) {
      l.ind.push_back(r);
      l.val.push_back(v);
    }
    l.beg.push_back(static_cast<int64_t>(l.ind.size()));
  }
  for (int r = 0; r < m; ++r) {
    l.ind.push_back(n + r);
    l.val.push_back(u(rng));
    l.beg.push_back(static_cast<int64_t>(l.ind.size()));
  }
  *ncols = n;
  *nrows = m;
  return true;
}

// Factors and solves the KKT matrix of a model; reports failures through
// gtest. Returns the seconds of the factorization.
inline void kkt_check(const LowerCols &l, int n, int m, int ordering, int threads) {
  DravoHandle *h = nullptr;
  ASSERT_EQ(DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  ASSERT_EQ(DravoAnalyze(h, ordering), 0);
  ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
  ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
  Inertia in;
  ASSERT_EQ(DravoGetInertia(h, &in.pos, &in.neg, &in.zer), 0);
  Inertia want;
  want.pos = m;
  want.neg = n;
  EXPECT_EQ(in, want);
  std::vector<double> x(static_cast<size_t>(l.n));
  for (int i = 0; i < l.n; ++i) x[static_cast<size_t>(i)] = 1.0 + (i % 7);
  double ri = -1, r1 = -1, rr = -1;
  EXPECT_EQ(DravoSolveRefined(h, x.data(), &ri, &r1, &rr), 0);
  EXPECT_LT(rr, 1e-14);
  DravoFree(&h);
}
