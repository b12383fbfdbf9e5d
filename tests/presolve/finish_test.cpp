// The end of a presolve run: its summary lines, the three outcomes (reduced
// problem, everything eliminated, nothing reduced) and what unpresolve and
// presolve-and-write make of them.
#include <gtest/gtest.h>

#include <string>

#include "model/model_fixture.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/channel.h"
#include "simplex/common/records.h"
#include "zarno.h"

namespace {

class FinishTest : public ModelTest {
 protected:
  std::string results;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
    msg_add_func_destination(env, env->chan_results, &results, collect);
  }
  Problem *model(const DenseModel &m) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    return lp;
  }
  // min x + y  s.t.  x + y <= 0 (forcing: both columns at 0), x - y >= -5.
  static DenseModel forcing() {
    DenseModel m;
    m.obj = {1, 1};
    m.lb = {0, 0};
    m.ub = {1, 1};
    m.rhs = {0};
    m.sense = {'L'};
    m.a = {{1, 1}};
    return m;
  }
  // Nothing to reduce: two rows, both binding, columns with entries.
  static DenseModel plain() {
    DenseModel m;
    m.obj = {-1, -1};
    m.lb = {0, 0};
    m.ub = {1e20, 1e20};
    m.rhs = {4, 6};
    m.sense = {'L', 'L'};
    m.a = {{1, 2}, {3, 1}};
    return m;
  }
};

TEST_F(FinishTest, NothingReducedDropsTheRecord) {
  Problem *lp = model(plain());
  ASSERT_EQ(presolve_lp(env, lp, SPLX_METHOD_PRIMAL), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_NE(results.find("No LP presolve or aggregator reductions.\n"), std::string::npos) << results;
  // Silent with the presolve output switched off.
  results.clear();
  ASSERT_EQ(param_set_int(env, 1043, 0), 0);
  ASSERT_EQ(presolve_lp(env, lp, SPLX_METHOD_PRIMAL), 0);
  EXPECT_EQ(results.find("presolve"), std::string::npos) << results;
  lp_free(env, &lp);
}

TEST_F(FinishTest, EverythingEliminatedKeepsTheRecordWithoutAReducedProblem) {
  Problem *lp = model(forcing());
  ASSERT_EQ(presolve_lp(env, lp, SPLX_METHOD_PRIMAL), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(lp->presolve->reduced, nullptr);
  EXPECT_NE(results.find("LP Presolve eliminated 1 rows and 2 columns.\n"), std::string::npos) << results;
  EXPECT_NE(results.find("All rows and columns eliminated.\n"), std::string::npos) << results;
  // Unpresolve without a reduced problem: the walk alone gives the basis
  // (the row basic, both columns at their lower bounds) and the solution.
  ASSERT_EQ(unpresolve_solution(env, lp, 0), 0);
  ASSERT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp->start->rstat[0], 1);
  ASSERT_EQ(lp_solution_replace(lp, SPLX_METHOD_NO_BASIS, tick_default_counter()), 0);
  ASSERT_EQ(unpresolve_solution(env, lp, 1), 0);
  EXPECT_EQ(lp->solution->x[0], 0.0);
  EXPECT_EQ(lp->solution->x[1], 0.0);
  EXPECT_EQ(lp->solution->objective, 0.0);
  // Nothing written: presolve-and-write answers 1103 and leaves no record.
  double off = -1;
  presolve_free_data(env, lp);
  EXPECT_EQ(ZRVpreslvwrite(env, lp, "unused.sav", &off), 1103);
  EXPECT_EQ(off, 0.0);
  EXPECT_EQ(lp->presolve, nullptr);
  lp_free(env, &lp);
}

TEST_F(FinishTest, PresolveAndWriteRestoresParametersOnEveryPath) {
  Problem *lp = model(plain());
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_REDUCE, 1), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_PRELINEAR, 0), 0);
  double off = -1;
  EXPECT_EQ(ZRVpreslvwrite(env, lp, "unused.sav", &off), 1103);
  EXPECT_EQ(ZRVpreslvwrite(env, lp, "unused.sav", nullptr), 1004);
  EXPECT_EQ(ZRVEpreslvwritedev(env, lp, "unused", nullptr, &off), 1004);
  EXPECT_EQ(kParamReduce.get(env), 1);
  EXPECT_EQ(kParamPrelinear.get(env), 0);
  lp_free(env, &lp);
}

}  // namespace
