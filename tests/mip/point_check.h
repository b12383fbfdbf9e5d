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

  // The largest violations of x apart: of the bounds, of integrality and of
  // the rows (each row's over 1 + |rhs|), and x's objective.
  struct Violations {
    double bounds = 0, integrality = 0, rows = 0, objective = 0;
  };
  Violations violations(const std::vector<double> &x) const {
    Violations v;
    std::vector<double> act(m, 0.0);
    for (int j = 0; j < n; ++j) {
      v.bounds = std::max({v.bounds, lb[j] - x[j], x[j] - ub[j]});
      if (ctype[j] != 'C') v.integrality = std::max(v.integrality, std::fabs(x[j] - std::round(x[j])));
      v.objective += obj[j] * x[j];
      for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
      const double scale = 1.0 + std::fabs(rhs[i]);
      double r = 0.0;
      switch (rsense[i]) {
        case 'L': r = act[i] - rhs[i]; break;
        case 'G': r = rhs[i] - act[i]; break;
        case 'E': r = std::fabs(act[i] - rhs[i]); break;
        case 'R': {
          const double lo = std::min(rhs[i], rhs[i] + rng[i]), hi = std::max(rhs[i], rhs[i] + rng[i]);
          r = std::max(lo - act[i], act[i] - hi);
          break;
        }
      }
      v.rows = std::max(v.rows, r / scale);
    }
    return v;
  }

  // The largest violation of bounds, integrality and rows, and the
  // objective of x.
  double violation(const std::vector<double> &x, double *objective) const {
    const Violations v = violations(x);
    *objective = v.objective;
    return std::max({v.bounds, v.integrality, v.rows});
  }
};

