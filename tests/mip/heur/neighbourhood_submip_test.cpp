// The neighbourhood sub-MIP solve on a small hand-solved MIP: a fully fixed
// neighbourhood goes straight into the working LP, a free one is searched
// on a child that leaves the parent as it was, a sub-MIP too large for the
// column limit stops after its first short pass, bounds outside the node
// end before any child is made; the fixing value and the cutoff by kind.
#include "mip/heur/neighbourhood_submip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/nodes/open_node.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
#include "zarno_params.h"

namespace {

TEST(SubmipFixValue, RoundsAndClipsIntoTheNode) {
  struct Case {
    int32_t kind;
    double x, lb, ub, want;
  } cases[] = {
      {HEUR_SUBMIP_RINS, 2.6, 0, 5, 3},
      {HEUR_SUBMIP_RINS, 2.6, 0, 2, 2},       // rounded up, then clipped down
      {HEUR_SUBMIP_RANDOM_FIXING, 2.4, 0, 5, 2},
      {HEUR_SUBMIP_OPTIMAL_FACE, -0.4, 0, 3, 0},
      {HEUR_SUBMIP_INTEGRAL_LP, 0.6, 1, 4, 1},  // rounded to 1, within [1, 4]
      {HEUR_SUBMIP_START_COMPLETION, 2.6, 0, 5, 2.6},  // a start's value stays
  };
  for (const Case &c : cases)
    EXPECT_EQ(heur_submip_fix_value(c.kind, c.x, c.lb, c.ub), c.want) << c.kind << " " << c.x;
}

// The optimum of small_mip.
constexpr double kOptimum = -4.05;

class Submip : public HeurNodeTest {
 protected:
  BbNode *node = nullptr;

  void SetUp() override {
    HeurNodeTest::SetUp();
    small_mip();
    ASSERT_FALSE(HasFatalFailure());
    root_node(&node);
  }
  void TearDown() override {
    mip_node_free(env, &node);
    HeurNodeTest::TearDown();
  }

  struct Result {
    int status = 0;
    int32_t found = -1, submip_status = -2, outcome = -1;
    double objective = 0;
  };
  Result solve(int32_t kind, std::vector<double> lo, std::vector<double> up, int32_t column_limit = 2100000000) {
    HeurSubmipRequest req{kind, column_limit, lo.data(), up.data(), nullptr, nullptr};
    Result r;
    r.status = heur_submip_solve(&ctx, &req, &r.found, &r.objective, &r.submip_status, &r.outcome);
    return r;
  }
};

TEST_F(Submip, FixedNeighbourhoodGoesStraightIntoTheLp) {
  const LpState before = lp_state(env, node_lp);
  const int children = env->child_count;
  // Fixes every column at an optimal point, y included.
  const Result r = solve(HEUR_SUBMIP_RINS, {1, 1, 1, 0.5}, {1, 1, 1, 0.5});
  ASSERT_EQ(r.status, 0) << errors;
  EXPECT_EQ(r.submip_status, ZRV_MIP_OPTIMAL);
  EXPECT_EQ(r.outcome, HEUR_SUBMIP_COMPLETE);
  EXPECT_EQ(r.found, 1);
  EXPECT_NEAR(r.objective, kOptimum, 1e-9);
  expect_incumbent_feasible(kOptimum);
  EXPECT_EQ(env->child_count, children);
  EXPECT_EQ(ctl->heur_nesting, 0);
  // The working LP kept the fixings; the caller's restore brings the node back.
  ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
  expect_same(lp_state(env, node_lp), before, "after the restore", false);
}

TEST_F(Submip, FreeNeighbourhoodSearchedOnAChildThatLeavesTheParentAlone) {
  // User values the sub-MIP sets for itself on its child.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 12345), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, 1e30), 0);
  std::FILE *log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(ZRVsetlogfile(env, log), 0);
  const LpState before = lp_state(env, node_lp);
  const int children = env->child_count;
  for (int32_t kind : {HEUR_SUBMIP_INTEGRAL_LP, HEUR_SUBMIP_RINS, HEUR_SUBMIP_OPTIMAL_FACE}) {
    SCOPED_TRACE(kind);
    const Result r = solve(kind, {0, 0, 0, 0}, {3, 3, 1, 1});
    ASSERT_EQ(r.status, 0) << errors;
    // The first search finds the optimum; later ones find nothing better.
    if (kind == HEUR_SUBMIP_INTEGRAL_LP) {
      EXPECT_EQ(r.found, 1);
      expect_incumbent_feasible(r.objective);
    }
    EXPECT_NEAR(incumbent_get_objective(rec->incumbent), kOptimum, 1e-9);
    EXPECT_NE(r.outcome, HEUR_SUBMIP_NOT_RUN);
    EXPECT_EQ(env->child_count, children);
    EXPECT_EQ(ctl->heur_nesting, 0);
    int64_t nodes = 0;
    int emphasis = 0;
    double cutup = 0;
    EXPECT_EQ(ZRVgetlongparam(env, ZRV_PARAM_NODELIM, &nodes), 0);
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_MIPEMPHASIS, &emphasis), 0);
    EXPECT_EQ(ZRVgetdblparam(env, ZRV_PARAM_CUTUP, &cutup), 0);
    EXPECT_EQ(nodes, 12345);
    EXPECT_EQ(emphasis, 3);
    EXPECT_EQ(cutup, 1e30);
    EXPECT_EQ(kParamNodelim.get(env), 12345);
    EXPECT_EQ(kParamIntsollim.get(env), kParamIntsollim.def);
    EXPECT_EQ(kParamFinalCheck.get(env), kParamFinalCheck.def);
    std::FILE *now = nullptr;
    EXPECT_EQ(ZRVgetlogfile(env, &now), 0);
    EXPECT_EQ(now, log);
    ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
    expect_same(lp_state(env, node_lp), before, "after the restore", false);
  }
  ZRVsetlogfile(env, nullptr);
  std::fclose(log);
}

// The size limit applies to the problem the sub-MIP searches: its child
// (default settings, presolve on) presolves the four columns away, so a
// limit of two does not stop it and the first pass, which allows no LP
// iteration, already ends at the optimum.
TEST_F(Submip, SizeLimitAppliesToThePresolvedSubMip) {
  const int children = env->child_count;
  const Result r = solve(HEUR_SUBMIP_OPTIMAL_FACE, {0, 0, 0, 0}, {3, 3, 1, 1}, 2);
  ASSERT_EQ(r.status, 0) << errors;
  EXPECT_NE(r.outcome, HEUR_SUBMIP_TOO_LARGE);
  EXPECT_EQ(r.submip_status, ZRV_MIP_OPTIMAL);
  EXPECT_EQ(r.found, 1);
  EXPECT_NEAR(r.objective, kOptimum, 1e-9);
  expect_incumbent_feasible(kOptimum);
  EXPECT_EQ(env->child_count, children);
}

TEST_F(Submip, BoundsOutsideTheNodeEndWithoutAChild) {
  const int children = env->child_count;
  // x0 asked at or above 4, outside its node bounds [0, 3].
  const Result r = solve(HEUR_SUBMIP_RINS, {4, 0, 0, 0}, {5, 3, 1, 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.submip_status, ZRV_MIP_INFEASIBLE);
  EXPECT_EQ(r.outcome, HEUR_SUBMIP_BOUNDS_INFEASIBLE);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(env->child_count, children);
  // A request without bounds is refused.
  HeurSubmipRequest bad{HEUR_SUBMIP_RINS, 2100000000, nullptr, nullptr, nullptr, nullptr};
  int32_t found = -1, outcome = -1;
  EXPECT_EQ(heur_submip_solve(&ctx, &bad, &found, nullptr, nullptr, &outcome), ZRVERR_NULL_POINTER);
  EXPECT_EQ(outcome, HEUR_SUBMIP_NOT_RUN);
}

TEST_F(Submip, CutoffByKind) {
  const double gap = 1e-6;
  for (int32_t kind = HEUR_SUBMIP_RINS; kind <= HEUR_SUBMIP_OPTIMAL_FACE; ++kind) {
    const double c = heur_submip_cutoff(&ctx, kind, gap);
    EXPECT_EQ(c, 1e75) << "no incumbent, kind " << kind;
  }
  // An incumbent at the optimum.
  ASSERT_EQ(solve(HEUR_SUBMIP_RINS, {1, 1, 1, 0.5}, {1, 1, 1, 0.5}).found, 1);
  const double z = incumbent_get_objective(rec->incumbent);
  const double h = incumbent_heuristic_cutoff(rec->incumbent);
  for (int32_t kind = HEUR_SUBMIP_RINS; kind <= HEUR_SUBMIP_OPTIMAL_FACE; ++kind) {
    SCOPED_TRACE(kind);
    const double c = heur_submip_cutoff(&ctx, kind, gap);
    if (kind == HEUR_SUBMIP_SOLUTION_CROSSOVER || kind == HEUR_SUBMIP_OPTIMAL_FACE)
      EXPECT_EQ(c, 1e75);
    else if (kind == HEUR_SUBMIP_RANDOM_FIXING)
      EXPECT_EQ(c, z);
    else
      EXPECT_EQ(c, std::min(h, z - gap));
  }
  // A larger absolute gap lowers it further; the relative step wins below.
  EXPECT_EQ(heur_submip_cutoff(&ctx, HEUR_SUBMIP_RINS, 0.5), std::min(h, z - 0.5));
  EXPECT_EQ(heur_submip_cutoff(&ctx, HEUR_SUBMIP_RINS, 0.0), std::min(h, z - (2e-10 * std::fabs(z) + 1e-9)));
}

}  // namespace
