// A MIP point checked on a model's own data, read through the exported
// interface: bounds, integrality and rows, and the point's objective.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zarno.h"

// The model's data, to check a point on.
struct ModelData {
  int n = 0, m = 0, sense = 1;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::vector<char> ctype, rsense;
  std::vector<int> beg, ind;
  std::vector<double> val;

  void read(ZRVENVptr env, ZRVLPptr lp) {
    n = ZRVgetnumcols(env, lp);
    m = ZRVgetnumrows(env, lp);
    sense = ZRVgetobjsen(env, lp);
    obj.resize(n);
    lb.resize(n);
    ub.resize(n);
    ctype.assign(n, 'C');
    rhs.resize(m);
    rng.assign(m, 0.0);
    rsense.resize(m);
    ASSERT_EQ(ZRVgetobj(env, lp, obj.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetctype(env, lp, ctype.data(), 0, n - 1), 0);
    if (m > 0) {
      ASSERT_EQ(ZRVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
      ASSERT_EQ(ZRVgetsense(env, lp, rsense.data(), 0, m - 1), 0);
      ASSERT_EQ(ZRVgetrngval(env, lp, rng.data(), 0, m - 1), 0);
    }
    int nz = 0, surplus = 0;
    beg.resize(n + 1);
    ZRVgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    ind.resize(-surplus > 0 ? -surplus : 1);
    val.resize(ind.size());
    ASSERT_EQ(ZRVgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), int(ind.size()), &surplus, 0, n - 1), 0);
    beg[n] = nz;
  }

  // The largest violation of bounds, integrality and rows, and the
  // objective of x.
  double violation(const std::vector<double> &x, double *objective) const {
    double worst = 0.0, z = 0.0;
    std::vector<double> act(m, 0.0);
    for (int j = 0; j < n; ++j) {
      worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
      if (ctype[j] != 'C') worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
      z += obj[j] * x[j];
      for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
      const double scale = 1.0 + std::fabs(rhs[i]);
      double v = 0.0;
      switch (rsense[i]) {
        case 'L': v = act[i] - rhs[i]; break;
        case 'G': v = rhs[i] - act[i]; break;
        case 'E': v = std::fabs(act[i] - rhs[i]); break;
        case 'R': {
          const double lo = std::min(rhs[i], rhs[i] + rng[i]), hi = std::max(rhs[i], rhs[i] + rng[i]);
          v = std::max(lo - act[i], act[i] - hi);
          break;
        }
      }
      worst = std::max(worst, v / scale);
    }
    *objective = z;
    return worst;
  }
};

