// Whole solves of small one-row models max a x s.t. a x <= b whose root
// heuristics solve the node LP with every integer column fixed and restore
// it: the search must still reach the optimum found by enumerating every
// integer point. The simplex kept the list of fixed columns it had taken out
// for the heuristic's solve while a later solve had none to take out; once a
// branching fixed a column again it took the old list out at the old values,
// and node LPs and strong branching returned points violating the row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "zarno.h"

namespace {

struct OneRowCase {
  const char *name;
  std::vector<double> a, lb, ub;
  std::string types;
  double b;
  int scaling;  // ZRV_PARAM_SCAIND
};

// The best a x <= b over the integer points of the box (all columns
// integral, at most a few values each).
double enumerated_optimum(const OneRowCase &c) {
  const size_t n = c.a.size();
  std::vector<double> x(c.lb);
  double best = -INFINITY;
  for (;;) {
    double act = 0;
    for (size_t j = 0; j < n; ++j) act += c.a[j] * x[j];
    if (act <= c.b + 1e-9) best = std::max(best, act);
    size_t j = 0;
    while (j < n && x[j] >= c.ub[j]) x[j] = c.lb[j], ++j;
    if (j == n) return best;
    x[j] += 1;
  }
}

class RestoreAfterSolve : public MipTest {};

TEST_F(RestoreAfterSolve, OneRowModelsReachTheEnumeratedOptimum) {
  const std::vector<double> six = {9.82, 8.45, -9.22, 4, -9.79, 8};
  const std::vector<double> seven = {-0.5, -2, 13.0 / 3, -7, 3, 22.0 / 3, -7.73};
  const std::vector<OneRowCase> cases = {
      {"six binaries", six, std::vector<double>(6, 0), std::vector<double>(6, 1), "BBBBBB", 3, 1},
      {"six binaries, unscaled", six, std::vector<double>(6, 0), std::vector<double>(6, 1), "BBBBBB", 3, -1},
      {"binaries and two general integers", seven, {0, 0, 0, 0, 0, 0, -1}, {1, 2, 1, 1, 1, 1, 0}, "BIBBBBI", 13, 1},
  };
  for (OneRowCase c : cases) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "one row");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(c.a.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, c.a.data(), c.lb.data(), c.ub.data(), c.types.data(), nullptr), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, n, &c.b, &sense, &beg, ind.data(), c.a.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, c.scaling), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << c.name << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL) << c.name;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0) << c.name;
    EXPECT_NEAR(obj, enumerated_optimum(c), 1e-6) << c.name;
  }
}

}  // namespace
