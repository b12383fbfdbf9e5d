// Fixture of the primal simplex tests: the dual tests' fixture (channels
// captured, small models loaded) with a solve through the primal optimizer
// entry.
#pragma once
#include <cmath>
#include <string>

#include "dual/dual_fixture.h"
#include "lp/simplex_entry.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/common/records.h"

// The dual tests' fixture serves: channels captured, models loaded.
class PrimalTest : public DualTest {
 protected:
  int solve(Problem *lp) { return primal_optimize(env, lp, nullptr); }
  double objective(const Problem *lp) { return lp->solution ? lp->solution->objective : NAN; }
  void set_int(int num, int value) { ASSERT_EQ(param_set_int(env, num, value), 0); }
  int get_int(int num) {
    int32_t v = 0;
    param_get_int(env, num, &v);
    return v;
  }
};

// min or max c'x over rows given densely; every column has the bounds given.
inline DenseModel lp_model(int sense, std::vector<double> c, std::vector<std::vector<double>> a,
                           std::vector<char> senses, std::vector<double> rhs, std::vector<double> lb,
                           std::vector<double> ub, std::vector<double> rng = {}) {
  DenseModel m;
  m.objsense = sense;
  m.obj = std::move(c);
  m.a = std::move(a);
  m.sense = std::move(senses);
  m.rhs = std::move(rhs);
  m.lb = std::move(lb);
  m.ub = std::move(ub);
  m.rng = rng.empty() ? std::vector<double>(m.rhs.size(), 0.0) : std::move(rng);
  return m;
}
