// Random small MIPs with their feasible integer points (enumerated on the
// original data), and a test fixture holding a MIP's search records and a
// node LP copy whose box the tests set, for the tests of what is learned
// from infeasible node LPs.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"

namespace nodelp {

constexpr double kTol = 1e-6;

struct Row {
  std::vector<double> a;
  char sense;
  double rhs;
  double range = 0;  // 'R': rhs <= a x <= rhs + range
};

// A random MIP: n integer columns (binaries and small general integers),
// m rows, a cost vector; its feasible integer points by enumeration.
struct SmallMip {
  int n = 0;
  std::vector<double> lb, ub, cost;
  std::string types;
  std::vector<Row> rows;
  std::vector<std::vector<double>> feasible;

  explicit SmallMip(uint32_t seed) {
    std::mt19937 g(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    n = uni(3, 8);
    for (int j = 0; j < n; ++j) {
      const bool binary = n > 5 || uni(0, 2) > 0;
      types += binary ? 'B' : 'I';
      lb.push_back(0);
      ub.push_back(binary ? 1 : uni(1, 3));
      cost.push_back(uni(-4, 6));
    }
    const int m = uni(2, 4);
    for (int i = 0; i < m; ++i) {
      Row r;
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        const double v = uni(0, 2) ? uni(-2, 5) : 0;
        r.a.push_back(v);
        sum += std::fabs(v) * ub[j];
      }
      r.sense = "LLLGGRE"[uni(0, 6)];
      r.rhs = std::round(sum * (r.sense == 'L' ? 0.4 : 0.1)) - (r.sense == 'L' ? 0 : uni(0, 2));
      if (r.sense == 'R') r.range = uni(0, 3);
      rows.push_back(r);
    }
    std::vector<double> x(lb);
    std::function<void(int)> walk = [&](int j) {
      if (j == n) {
        for (const Row &r : rows) {
          double s = 0;
          for (int k = 0; k < n; ++k) s += r.a[k] * x[k];
          if (r.sense != 'G' && s > r.rhs + r.range + kTol) return;
          if (r.sense != 'L' && s < r.rhs - kTol) return;
        }
        feasible.push_back(x);
        return;
      }
      for (double v = lb[j]; v <= ub[j]; ++v) x[j] = v, walk(j + 1);
    };
    walk(0);
  }
  double objective(const std::vector<double> &x) const {
    double z = 0;
    for (int j = 0; j < n; ++j) z += cost[j] * x[j];
    return z;
  }
};

// Two binaries and a general integer: x0 + x1 >= 1 and x0 + x2 <= 4,
// objective x0 + x1 + x2 (feasible points not enumerated).
inline SmallMip two_binaries_model() {
  SmallMip p(1);
  p.n = 3;
  p.types = "BBI";
  p.lb = {0, 0, 0};
  p.ub = {1, 1, 4};
  p.cost = {1, 1, 1};
  p.rows = {{{1, 1, 0}, 'G', 1}, {{1, 0, 1}, 'L', 4}};
  p.feasible.clear();
  return p;
}

inline double activity(const double *a, const int32_t *ind, int32_t count, const std::vector<double> &x) {
  double s = 0;
  for (int32_t k = 0; k < count; ++k) s += a[k] * x[ind[k]];
  return s;
}

class NodeLpTest : public MipTest {
 protected:
  ZRVLPptr node = nullptr;
  MipSolveRecord *solve = nullptr;
  MipControl *control = nullptr;
  double spread = 1;

  void TearDown() override {
    if (node) ZRVfreeprob(env, &node);
    MipTest::TearDown();
  }
  // Loads the MIP into lp with its search records and a node LP copy.
  void build(const SmallMip &p) {
    std::vector<double> obj(p.cost), lo(p.lb), up(p.ub);
    ASSERT_EQ(ZRVnewcols(env, lp, p.n, obj.data(), lo.data(), up.data(), const_cast<char *>(p.types.c_str()),
                         nullptr),
              0);
    // Row i enters multiplied by spread^i: the same points, other units.
    double f = 1;
    for (const Row &r : p.rows) {
      std::vector<std::pair<int, double>> terms;
      for (int j = 0; j < p.n; ++j)
        if (r.a[j] != 0) terms.push_back({j, r.a[j] * f});
      add_row(terms, r.sense, r.rhs * f, r.range * f);
      f *= spread;
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    make_search_records(env, lp);
    solve = lp->mip->solve;
    control = lp->mip->control;
    int st = 0;
    node = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(ZRVchgprobtype(env, node, 0), 0);
  }
  void set_box(const std::vector<double> &lo, const std::vector<double> &up) {
    const int n = static_cast<int>(lo.size());
    std::vector<int> ind;
    std::vector<char> lu;
    std::vector<double> bd;
    for (int j = 0; j < n; ++j) {
      ind.push_back(j), lu.push_back('L'), bd.push_back(lo[j]);
      ind.push_back(j), lu.push_back('U'), bd.push_back(up[j]);
    }
    ASSERT_EQ(ZRVchgbds(env, node, 2 * n, ind.data(), lu.data(), bd.data()), 0);
  }
  std::vector<double> glob(const double *b, int n) const { return std::vector<double>(b, b + n); }
  // With with_cutoff and a feasible point: a cutoff 1 above the best value,
  // also the node LP's objective limit; else no cutoff (1e75 in *applied).
  // The feasible points within the cutoff.
  std::vector<std::vector<double>> apply_cutoff(const SmallMip &p, bool with_cutoff, double *applied = nullptr) {
    double cutoff = 1e75;
    if (!p.feasible.empty() && with_cutoff) {
      double best = 1e75;
      for (const auto &x : p.feasible) best = std::min(best, p.objective(x));
      cutoff = best + 1;
      incumbent_apply_user_cutoff(env, solve->incumbent, cutoff);
      EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, incumbent_get_cutoff(env, solve->incumbent)), 0);
    } else {
      EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e75), 0);
    }
    if (applied) *applied = cutoff;
    const double limit = incumbent_get_cutoff(env, solve->incumbent);
    std::vector<std::vector<double>> good;
    for (const auto &x : p.feasible)
      if (!(cutoff < 1e74) || p.objective(x) <= limit + kTol) good.push_back(x);
    return good;
  }
  // A box within the global bounds with about half the columns fixed at
  // random values.
  void random_box(std::mt19937 &g, int n, std::vector<double> &lo, std::vector<double> &up) const {
    lo.assign(n, 0.0);
    up.assign(n, 0.0);
    for (int j = 0; j < n; ++j) {
      const int L = int(std::ceil(solve->glob_lb[j] - kTol)), U = int(std::floor(solve->glob_ub[j] + kTol));
      lo[j] = L, up[j] = U;
      if (L <= U && g() % 2) lo[j] = up[j] = std::uniform_int_distribution<int>(L, U)(g);
    }
  }
};

}  // namespace nodelp
