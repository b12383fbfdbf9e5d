// The presolve road end to end on small models: solved through the primal
// and the dual simplex with presolve on, the answers checked for optimality
// on the model as given; names and ranged rows reach the reduced problem; two
// identical runs print the same lines and charge the same work.
#include <gtest/gtest.h>

#include <string>

#include "model/model_fixture.h"
#include "netlib_check.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "simplex/common/records.h"

namespace {

class RoadTest : public ModelTest {
 protected:
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  // Solves with presolve on by both methods and checks each answer against
  // the model's own arrays.
  void solve_checked(const DenseModel &m, double optimum) {
    for (LpOptimizer opt : {ZRVprimopt, ZRVdualopt}) {
      Problem *lp = empty();
      ASSERT_EQ(load(lp, m), 0);
      LpArrays a;
      ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
      ASSERT_EQ(param_set_int(env, ZRV_PARAM_PREIND, 1), 0);
      ASSERT_EQ(opt(env, lp), 0);
      LpResult r;
      ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
      EXPECT_EQ(r.solstat, 1);
      EXPECT_NEAR(r.objval, optimum, 1e-9);
      EXPECT_EQ(kkt_check(a, r), "");
      lp_free(env, &lp);
    }
  }
};

// No rows: every column goes to the bound its cost prefers.
TEST_F(RoadTest, ProblemWithoutRows) {
  DenseModel m;
  m.obj = {1, -1, 0};
  m.lb = {0, 0, -1};
  m.ub = {2, 2, 3};
  solve_checked(m, -2);
}

// A ranged row, a forcing row that fixes two columns, and names; maximised.
//   max 2x + 3y + z + w
//   r0: x + y + z in [1, 4] (ranged)   r1: z + w <= 0 (forcing)   r2: x - y >= -1
DenseModel mixed() {
  DenseModel m;
  m.objsense = -1;
  m.obj = {2, 3, 1, 1};
  m.lb = {0, 0, 0, 0};
  m.ub = {10, 10, 10, 10};
  m.rhs = {1, 0, -1};
  m.rng = {3, 0, 0};
  m.sense = {'R', 'L', 'G'};
  m.a = {{1, 1, 1, 0}, {0, 0, 1, 1}, {1, -1, 0, 0}};
  m.colnames = {"x", "y", "z", "w"};
  m.rownames = {"range", "force", "diff"};
  return m;
}

// x + y <= 4 with x - y >= -1: y = 2.5, x = 1.5, objective 3 + 7.5.
TEST_F(RoadTest, RangedRowsNamesAndMaximisation) { solve_checked(mixed(), 10.5); }

TEST_F(RoadTest, ReducedProblemKeepsNamesOfKeptRowsAndColumns) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, mixed()), 0);
  ASSERT_EQ(presolve_lp(env, lp, SPLX_METHOD_PRIMAL), 0);
  ASSERT_NE(lp->presolve, nullptr);
  const Problem *red = lp->presolve->reduced;
  ASSERT_NE(red, nullptr);
  const int32_t *cmap = lp->presolve->col_status, *rmap = lp->presolve->row_status;
  int kept = 0;
  for (int32_t j = 0; j < 4; ++j)
    if (cmap[j] >= 0) {
      ++kept;
      EXPECT_STREQ(red->data->colname[cmap[j]], lp->data->colname[j]);
    }
  EXPECT_EQ(kept, 2);  // z and w are gone with the forcing row
  for (int32_t i = 0; i < 3; ++i)
    if (rmap[i] >= 0) EXPECT_STREQ(red->data->rowname[rmap[i]], lp->data->rowname[i]);
  EXPECT_LT(rmap[1], 0);
  lp_free(env, &lp);
}

// Two identical runs: the same lines (apart from the seconds) and the same
// deterministic work.
TEST_F(RoadTest, RunsRepeatExactly) {
  const std::vector<NetlibModel> found = netlib_models_named({"boeing1"});
  if (found.empty()) GTEST_SKIP() << test_data_missing("netlib/boeing1.mps.gz");
  std::string text[2];
  uint64_t work[2];
  for (int k = 0; k < 2; ++k) {
    Problem *lp = empty();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, found[0].path.c_str(), nullptr), 0);
    msg_add_func_destination(env, env->chan_results, &text[k], collect);
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(presolve_lp(env, lp, SPLX_METHOD_DUAL), 0);
    work[k] = env_counter(env)->count - before;
    msg_del_func_destination(env, env->chan_results, &text[k], collect);
    const size_t at = text[k].find("Presolve time");
    if (at != std::string::npos) text[k].erase(at);
    lp_free(env, &lp);
  }
  EXPECT_NE(text[0].find("Reduced LP has"), std::string::npos) << text[0];
  EXPECT_EQ(text[0], text[1]);
  EXPECT_EQ(work[0], work[1]);
}

}  // namespace
