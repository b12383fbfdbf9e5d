// The first incumbent of a run that stops after the root (node limit 0,
// one thread): the root's heuristics give the models below a point, with
// the default settings or, where those find none, with the feasibility
// pump switched on in one of its two variants. The run's point is checked on the model's own data
// and may not beat the published optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heur_test_support.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class RootFirstIncumbent : public MipTest {
 protected:
  // Solves name at node limit 0 on one thread, with the pump's setting
  // when pump is not negative; the run's status (-1: data missing).
  int run(const std::string &name, int pump, ModelData *data, double effort = 1.0) {
    if (!load(name)) return -1;
    // Hidden MIP parameter 2120: the multiplier of the heuristics' work budget.
    EXPECT_EQ(ZRVsetdblparam(env, 2120, effort), 0);
    data->read(env, lp);
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    if (pump >= 0) EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, pump), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    return ZRVgetstat(env, lp);
  }

  void expect_incumbent(const std::string &name, double effort = 1.0) {
    SCOPED_TRACE(name);
    int stat = -1;
    for (int pump : {-2, 1, 2}) {
      ModelData data;
      stat = run(name, pump, &data, effort);
      if (stat < 0) GTEST_SKIP() << test_data_missing(miplib3_file(name));
      if (stat != 101 && stat != 102 && stat != 105) continue;
      std::vector<double> x(data.n);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0);
      const ModelData::Violations v = data.violations(x);
      EXPECT_LE(v.bounds, 1e-6);
      EXPECT_LE(v.rows, 1e-6);
      EXPECT_LE(v.integrality, 1e-5);
      const double opt = miplib3_optimum(name);
      const double tol = 1e-6 * (1 + std::fabs(opt));
      if (data.sense > 0) EXPECT_GE(v.objective, opt - tol);
      else EXPECT_LE(v.objective, opt + tol);
      return;
    }
    ADD_FAILURE() << "no incumbent after the root, last status " << stat;
  }
};

TEST_F(RootFirstIncumbent, SmallModels) {
  for (const char *name : {"p0033", "p0201", "p0548", "p2756", "lseu", "mod008", "vpm1", "egout"}) {
    expect_incumbent(name);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// (Optimized builds only: their roots take long under the sanitizers.)
TEST_F(RootFirstIncumbent, LargerModels) {
  for (const char *name : {"misc03", "gesa2", "pp08a", "qnet1", "air03"}) {
    expect_incumbent(name);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// On this assignment model the pump's first phase stalls and spends the
// runner's budget before its distance sub-MIP may run; with twice the
// budget one of the pump's variants gives the root a point. Which one
// depends on the optimal vertex of the degenerate root LP the pump starts
// from.
// (Optimized builds only: the root of 10teams takes minutes under the
// sanitizers; they run the doubled budget on a small model below.)
TEST_F(RootFirstIncumbent, AssignmentModelWithTwiceTheBudget) { expect_incumbent("10teams", 2.0); }

TEST_F(RootFirstIncumbent, SmallModelWithTwiceTheBudget) { expect_incumbent("p0201", 2.0); }

}  // namespace
