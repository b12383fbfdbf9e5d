// Fixture of the primal simplex tests: an environment with its results and
// warning channels captured, small models loaded through the whole-model
// copy, and a solve through the primal optimizer entry.
#pragma once
#include <cmath>
#include <string>

#include "model/model_fixture.h"
#include "runtime/channel.h"
#include "simplex/primopt.h"
#include "simplex/records.h"

class PrimalTest : public ModelTest {
 protected:
  std::string results, warnings;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
    msg_add_func_destination(env, env->chan_results, &results, collect);
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
  }

  Problem *model(const DenseModel &m) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    return lp;
  }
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
