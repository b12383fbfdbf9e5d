// Crossover from a start of values and duals without a basis: LPs whose
// optimum is known by construction (tests/known_optimum.h) are loaded with
// their optimal point as the start and solved by the primal and the dual
// simplex, which cross over first. The answer is judged by the known
// objective, by the library's own optimality test of the final basis and by
// the independent optimality check on the solution read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "known_optimum.h"
#include "model/model_fixture.h"
#include "netlib_check.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

using Optimizer = int (*)(ZRVENVptr, ZRVLPptr);
struct Method {
  const char *name;
  Optimizer run;
  const char *banner;  // the crossover's first line
};
const Method kMethods[] = {{"primal", ZRVprimopt, "Primal crossover."}, {"dual", ZRVdualopt, "Dual crossover."}};

class CrossoverTest : public ModelTest {
 protected:
  std::string results, warnings;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
    // Presolve would settle or reshape the small models before the simplex
    // (and its crossover) sees them.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
    msg_add_func_destination(env, env->chan_results, &results, collect);
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
  }
  // The model loaded with its known optimal point as the start.
  Problem *load(KnownOptimumLp &k) {
    Problem *lp = empty();
    EXPECT_EQ(k.copy_to(env, lp), 0);
    EXPECT_EQ(k.copy_start(env, lp), 0);
    return lp;
  }
  int64_t moves(Problem *lp) {
    return int64_t(ZRVgetcrossppushcnt(env, lp)) + ZRVgetcrosspexchcnt(env, lp) + ZRVgetcrossdpushcnt(env, lp) +
           ZRVgetcrossdexchcnt(env, lp);
  }
  // Optimal status, the objective of the known point, exactly m basic
  // variables, the library's own check and the independent one.
  void expect_optimal(Problem *lp, const KnownOptimumLp &k) {
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = NAN;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, k.objval, 1e-9 * std::max(1.0, std::fabs(k.objval)));
    std::vector<int> cstat(size_t(k.cols)), rstat(size_t(k.rows));
    ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    int basic = 0;
    for (int v : cstat) basic += v == 1;
    for (int v : rstat) basic += v == 1;
    EXPECT_EQ(basic, k.rows);
    int feasible = -1;
    ASSERT_EQ(ZRVchecksoln(env, lp, &feasible), 0);
    EXPECT_EQ(feasible, 1);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    LpResult r;
    ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
    EXPECT_EQ(kkt_check(a, r, 1e-7), "");
  }
};

std::vector<KnownOptimumLp> small_models() {
  std::vector<KnownOptimumLp> out = known_optimum_midpoint_models();
  const KnownOptimumShape shapes[] = {{3, 4, 11}, {8, 20, 12}, {30, 90, 13}, {60, 150, 14, 4}, {120, 400, 15}};
  for (const KnownOptimumShape &s : shapes) out.push_back(known_optimum_lp(s));
  return out;
}

}  // namespace

// Both crossovers reach the known optimum from the known point, print their
// banner and move lines, and count their moves.
TEST_F(CrossoverTest, ReachesKnownOptimumFromItsPoint) {
  for (const Method &method : kMethods) {
    int with_dual_moves = 0;
    for (KnownOptimumLp &k : small_models()) {
      SCOPED_TRACE(std::string(method.name) + " " + k.name);
      results.clear();
      Problem *lp = load(k);
      ASSERT_EQ(method.run(env, lp), 0) << results;
      EXPECT_NE(results.find(method.banner), std::string::npos) << results;
      expect_optimal(lp, k);
      EXPECT_NE(results.find("PMoves"), std::string::npos) << results;
      EXPECT_GT(moves(lp), 0);
      // Dual moves are needed only where a basic variable of the starting
      // basis keeps a reduced cost; the larger models have such.
      if (results.find("DMoves") != std::string::npos) {
        EXPECT_GT(int64_t(ZRVgetcrossdpushcnt(env, lp)) + ZRVgetcrossdexchcnt(env, lp), 0);
        ++with_dual_moves;
      }
      lp_free(env, &lp);
    }
    EXPECT_GE(with_dual_moves, 2) << method.name;
  }
}
