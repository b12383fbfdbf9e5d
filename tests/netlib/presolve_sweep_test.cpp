// Every public Netlib model through presolve and back, step by step: the
// reduced problem solved without presolve reaches the published optimum (its
// objective constant holds what presolve moved out of the model); the
// solution carried back by unpresolve passes the independent optimality
// check on the model's own arrays; and the basis carried back is optimal for
// the model, so a presolve-off primal simplex from it takes next to no
// iterations. Solves through the optimizers with presolve on are the default
// sweep (sweep_test.cpp).
#include <gtest/gtest.h>

#include "netlib_check.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "simplex/common/records.h"

namespace {

class PresolveRoad : public ::testing::TestWithParam<NetlibModel> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  LpArrays a;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    lp = ZRVcreateprob(env, &st, GetParam().name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, GetParam().path.c_str(), nullptr), 0);
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
  // The presolved problem solved without presolve: its objective.
  double solve_reduced(Problem *red) {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVprimopt(env, red), 0);
    EXPECT_EQ(ZRVgetstat(env, red), 1);
    double obj = NAN;
    EXPECT_EQ(ZRVgetobjval(env, red, &obj), 0);
    return obj;
  }
};

TEST_P(PresolveRoad, ReducedOptimumSolutionAndBasisComeBack) {
  const NetlibModel &model = GetParam();
  const int st = presolve_lp(env, lp, SPLX_METHOD_PRIMAL);
  ASSERT_EQ(st, 0);
  if (!lp->presolve) GTEST_SKIP() << model.name << ": presolve found no reductions";
  PresolveData *pd = lp->presolve;
  Problem *red = pd->reduced;
  const double obj = red ? solve_reduced(red) : pd->obj_offset;
  EXPECT_LE(netlib_rel_diff(obj, model.optimum), 1e-6) << model.name << kkt_fmt(": reduced optimum %.12g, published %.12g", obj, model.optimum);

  // The solution in the model's space.
  ASSERT_EQ(lp_solution_replace(lp, SPLX_METHOD_NO_BASIS, tick_default_counter()), 0);
  ASSERT_EQ(unpresolve_solution(env, lp, 1), 0);
  lp->solution->present = 1;
  lp->solution->method = SPLX_METHOD_NO_BASIS;
  lp->solstat = 1;
  LpResult r;
  ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
  EXPECT_EQ(kkt_check(a, r), "") << model.name;
  EXPECT_LE(netlib_rel_diff(r.objval, model.optimum), 1e-6) << model.name;

  // The basis in the model's space, from which the model is optimal at once.
  ASSERT_EQ(unpresolve_solution(env, lp, 0), 0);
  presolve_free_data(env, lp);
  ASSERT_EQ(lp->presolve, nullptr);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  const int its = ZRVgetitcnt(env, lp);
  EXPECT_LE(its, 5 + a.rows / 50) << model.name << ": iterations from the carried-back basis";
}

INSTANTIATE_TEST_SUITE_P(All, PresolveRoad, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &info) {
                           return netlib_test_name(info.param.name);
                         });

}  // namespace
