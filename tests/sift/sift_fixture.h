// Fixture of the sifting tests: an environment whose channels are collected
// (tests/entries/entry_fixture.h) and a generator of wide LPs whose optimum is
// known by construction.
//
// The generator picks a sparse matrix A, a point x* with a few columns
// strictly inside their bounds and the rest at a bound, duals y* whose signs
// suit the row senses (rows that are not tight get y* = 0 and some room), and
// reduced costs d* that are 0 on the interior columns, positive at a lower
// bound and negative at an upper bound. With b from A x* and c = A'y* + d*,
// x* and y* satisfy the optimality conditions exactly, so c'x* is the
// optimum whatever solver finds it.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "entries/entry_fixture.h"
#include "lp/sift.h"

struct WideLp {
  int rows = 0, cols = 0;
  int objsen = 1;
  std::vector<double> obj, rhs, lb, ub;
  std::vector<char> sense;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  double optimum = 0.0;
};

// kind 0: optimal; 1: infeasible (a row no point can satisfy); 2: unbounded
// (a column with a negative cost and no upper bound that only loosens an 'L'
// row).
inline WideLp wide_lp(int m, int n, uint32_t seed, int kind = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  WideLp w;
  w.rows = m;
  w.cols = n;
  std::vector<double> x(n), y(m, 0.0), ax(m, 0.0);
  // Rows: a third 'L', a third 'G', a third 'E'; every fourth inequality is
  // not tight.
  std::vector<bool> loose(m, false);
  for (int i = 0; i < m; ++i) {
    w.sense.push_back("LGE"[i % 3]);
    loose[i] = w.sense[i] != 'E' && i % 4 == 1;
    if (!loose[i]) {
      const double mag = 0.5 + u01(rng);
      y[i] = w.sense[i] == 'L' ? -mag : w.sense[i] == 'G' ? mag : (u01(rng) < 0.5 ? -mag : mag);
    }
  }
  const int interior = m / 2;
  for (int j = 0; j < n; ++j) {
    w.beg.push_back(static_cast<int>(w.ind.size()));
    // 2..4 entries in distinct rows; the first columns cover every row.
    const int k = 2 + static_cast<int>(rng() % 3);
    std::vector<int> rows;
    if (j < m) rows.push_back(j);
    while (static_cast<int>(rows.size()) < k) {
      int i = static_cast<int>(rng() % m);
      bool dup = false;
      for (int r : rows) dup |= r == i;
      if (!dup) rows.push_back(i);
    }
    for (int i : rows) {
      w.ind.push_back(i);
      w.val.push_back((u01(rng) < 0.5 ? -1.0 : 1.0) * (0.5 + 2.0 * u01(rng)));
    }
    w.cnt.push_back(k);
    const double ubj = j % 7 == 3 ? LP_INFBOUND : 1.0 + static_cast<int>(9 * u01(rng));
    w.lb.push_back(0.0);
    w.ub.push_back(ubj);
    double d;
    if (j < interior) {
      x[j] = 0.25 + 0.5 * u01(rng);
      d = 0.0;
    } else if (ubj < LP_INFBOUND && j % 3 == 0) {
      x[j] = ubj;
      d = -(0.01 + u01(rng));
    } else {
      x[j] = 0.0;
      d = 0.01 + u01(rng);
    }
    double aty = 0.0;
    for (int q = w.beg[j]; q < w.beg[j] + k; ++q) {
      aty += w.val[q] * y[w.ind[q]];
      ax[w.ind[q]] += w.val[q] * x[j];
    }
    w.obj.push_back(aty + d);
  }
  for (int i = 0; i < m; ++i) w.rhs.push_back(ax[i] + (loose[i] ? (w.sense[i] == 'L' ? 1.0 : -1.0) : 0.0));
  for (int j = 0; j < n; ++j) w.optimum += w.obj[j] * x[j];
  if (kind == 1) {
    // Row 0 asks for a negative activity of nonnegative columns with
    // nonnegative entries.
    for (size_t q = 0; q < w.ind.size(); ++q)
      if (w.ind[q] == 0) w.val[q] = std::fabs(w.val[q]);
    w.sense[0] = 'L';
    w.rhs[0] = -1.0;
  } else if (kind == 2) {
    // A last column with a negative cost, no upper bound and a single
    // negative entry in an 'L' row.
    int row = 0;
    while (w.sense[row] != 'L') ++row;
    w.beg.push_back(static_cast<int>(w.ind.size()));
    w.ind.push_back(row);
    w.val.push_back(-1.0);
    w.cnt.push_back(1);
    w.obj.push_back(-1.0);
    w.lb.push_back(0.0);
    w.ub.push_back(LP_INFBOUND);
    w.cols = n + 1;
  }
  return w;
}

// The sifting entry and LP method 5, the two ways into the optimizer.
inline int by_siftopt(ZRVENVptr env, ZRVLPptr lp) { return ZRVsiftopt(env, lp); }
inline int by_lpmethod(ZRVENVptr env, ZRVLPptr lp) {
  ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 5);
  return ZRVlpopt(env, lp);
}

class SiftTest : public DrvTest {
 protected:
  Problem *load_wide(const WideLp &w) {
    Problem *lp = empty("wide");
    std::vector<int64_t> beg(w.beg.begin(), w.beg.end());
    std::vector<int32_t> cnt(w.cnt.begin(), w.cnt.end()), ind(w.ind.begin(), w.ind.end());
    EXPECT_EQ(chg_copylp(env, lp, w.cols, w.rows, w.objsen, w.obj.data(), w.rhs.data(), w.sense.data(), beg.data(),
                         cnt.data(), ind.data(), w.val.data(), w.lb.data(), w.ub.data(), nullptr, nullptr, nullptr),
              0);
    return lp;
  }

  // Work LPs by the dual simplex and no presolve; fresh: no state kept from
  // one call to the next.
  void plain_sifting(bool fresh = false) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    if (fresh) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    }
  }

  // The problem holds the generated LP's optimum, checked by its own
  // arithmetic, and sifting counted iterations.
  void expect_known_optimum(Problem *lp, const WideLp &w) {
    LpResult r;
    ASSERT_EQ(lp_result_read(env, lp, arrays(w), &r), 0);
    EXPECT_EQ(r.solstat, 1);
    EXPECT_LE(netlib_rel_diff(r.objval, w.optimum), 1e-6) << r.objval << " against " << w.optimum;
    EXPECT_EQ(kkt_check(arrays(w), r), "");
    EXPECT_GT(ZRVgetsiftitcnt(env, lp), 0);
    EXPECT_LE(ZRVgetsiftphase1cnt(env, lp), ZRVgetsiftitcnt(env, lp));
  }

  // The data of a loaded model as the optimality check reads it.
  LpArrays arrays(const WideLp &w) {
    LpArrays a;
    a.rows = w.rows;
    a.cols = w.cols;
    a.objsen = w.objsen;
    a.obj = w.obj;
    a.rhs = w.rhs;
    a.rng.assign(w.rows, 0.0);
    a.lb = w.lb;
    a.ub = w.ub;
    a.sense = w.sense;
    a.beg = w.beg;
    a.beg.push_back(static_cast<int>(w.ind.size()));
    a.ind = w.ind;
    a.val = w.val;
    return a;
  }
};
