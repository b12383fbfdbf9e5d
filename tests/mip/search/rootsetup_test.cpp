// Root set-up: what the root LP decides, the root node it keeps or frees,
// the parameters it puts back, the set-up report and the values it stores
// in the solve record. The root relaxation task and the node-LP
// classification are faked through the set-up hooks: the fakes report an LP
// outcome as a solve of the hand model would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/mip_driver.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/root_setup.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

struct FakeRoot {
  int calls = 0;
  int status = 0;
  int32_t lp_code = 1;
  double objective = 2.5;
  int32_t basic = 1;
  bool make_node = true;
  int32_t outcome = 4;
  int32_t count = 2;
  double sum = 0.5;
  bool integral_x = false;  // the task builds the control record and leaves (1, 2, 0.5) as the LP solution
  RootRelaxRequest seen{};
};
FakeRoot *g_root = nullptr;

void fake_task(Environment *env, RootRelaxRequest *req) {
  FakeRoot &f = *g_root;
  ++f.calls;
  f.seen = *req;
  // The task changes both display settings; the set-up puts them back.
  kParamMipdisplay.set(env, 0);
  param_set_int(env, 1017, 0);
  if (f.make_node) {
    BbNode *node = node_create();
    ASSERT_NE(node, nullptr);
    node->infeas_count = -1;
    req->rec->root_node = node;
  }
  if (f.integral_x) {
    ASSERT_EQ(mip_control_create(env, req->work), 0);
    MipControl *control = req->work->mip->control;
    ASSERT_NE(control->node_x, nullptr);
    control->node_x[0] = 1;
    control->node_x[1] = 2;
    control->node_x[2] = 0.5;
  }
  req->status = f.status;
  req->lp_status[1] = f.lp_code;
  req->objective = f.objective;
  req->basic_or_primal = f.basic;
}

int fake_outcome(Environment *, Problem *, double, int32_t *outcome, int32_t *count, double *sum) {
  *outcome = g_root->outcome;
  *count = g_root->count;
  *sum = g_root->sum;
  return 0;
}

// Sets a numeric parameter of whichever type it has.
int set_number(Environment *env, int num, int64_t v) {
  if (param_set_int(env, num, int32_t(v)) == 0) return 0;
  if (param_set_long(env, num, v) == 0) return 0;
  return param_set_dbl(env, num, double(v));
}

class RootSetupTest : public MipTest {
 protected:
  std::string results;
  FakeRoot fake;
  MipRootSetupHooks saved{};
  MipDriverRun run{};
  Problem *cell = nullptr;
  // The driver call's run values, open until the test ends.
  std::unique_ptr<ParamRunScope> driver_values;
  // The set-up as the driver calls it: in the call's run scope, with the
  // settings as the test left the parameters.
  int root_setup() {
    if (!driver_values) driver_values = std::make_unique<ParamRunScope>(env);
    run.params = driver_values.get();
    mip_settings_read(env, &run.settings);
    return mip_root_setup(&run);
  }
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    // min x + y + z over a binary, an integer and a continuous column.
    add_cols(3);
    char types[] = {'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    // The root LP is faked: no start heuristic solves the model before it.
    ASSERT_EQ(kParamStartHeuristicLevel.set(env, -1), 0);
    saved = *mip_root_setup_hooks();
    mip_root_setup_hooks()->root_relaxation = fake_task;
    mip_root_setup_hooks()->node_lp_outcome = fake_outcome;
    g_root = &fake;
    cell = lp;
    run.env = env;
    run.orig = lp;
    run.cell = &cell;
    run.epint = 1e-5;
    run.best_bound = -1e75;
    run.fixing_fraction = 0.3;
  }
  // The set-up's status on an integral root LP at (1, 2, 0.5) with the lazy
  // row x0 + x1 <= rhs; -1 when the row could not be added.
  int integral_root_with_lazy_row(double rhs) {
    int beg = 0, ind[] = {0, 1};
    double val[] = {1, 1};
    char sense = 'L';
    if (ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr) || lp_flush_pending(env, lp))
      return -1;
    fake.integral_x = true;
    fake.outcome = 0;
    fake.count = 0;
    fake.sum = 0;
    return root_setup();
  }
  void TearDown() override {
    // A root handed on to root processing is that phase's to free.
    if (lp->mip && lp->mip->solve) mip_node_free(env, &lp->mip->solve->root_node);
    *mip_root_setup_hooks() = saved;
    g_root = nullptr;
    driver_values.reset();
    MipTest::TearDown();
  }
  MipSolveRecord *rec() { return lp->mip->solve; }
};

TEST_F(RootSetupTest, RootLpOutcomeDecidesTheRun) {
  struct Case {
    int32_t lp_code;
    int32_t basic;
    int expected;
    double bound;
  } cases[] = {
      {3, 1, 103, 1e37},     // infeasible, no incumbent
      {12, 1, 103, 1e37},    // objective limit
      {2, 1, 118, -1e37},    // unbounded
      {4, 1, 119, -1e37},    // infeasible or unbounded
      {6, 1, 3019, -1e75},   // numerical trouble: no outcome
      {10, 1, 3019, -1e75},  // iteration limit of the LP
  };
  for (const Case &c : cases) {
    fake.lp_code = c.lp_code;
    fake.basic = c.basic;
    EXPECT_EQ(root_setup(), c.expected) << c.lp_code;
    ASSERT_NE(rec(), nullptr);
    // A decided root leaves no root node behind.
    EXPECT_EQ(rec()->root_node, nullptr) << c.lp_code;
    if (c.expected != 3019) EXPECT_EQ(rec()->root_lp_objective, c.bound) << c.lp_code;
    else EXPECT_EQ(mip_lpstat_code(&rec()->lp_status), c.lp_code);
  }
  EXPECT_EQ(errors, "");
}

TEST_F(RootSetupTest, DecisionTable) {
  struct Case {
    RootLpDecision in;
    int expected;
    double bound;
  } cases[] = {
      {{1, 0, 1, 1, 1}, 0, 7},         // optimal: nothing decided, bound untouched
      {{3, 1, 0, 0, 1}, 101, 1e37},    // infeasible with an incumbent
      {{12, 1, 0, 0, 1}, 101, 1e37},
      {{2, 0, 1, 0, 0}, 1261, -1e37},  // lazy rows on a non-basic unbounded root
      {{2, 1, 1, 0, 0}, 118, -1e37},   // basic: the lazy pass may act
      {{2, 1, 0, 1, 0}, 0, -1e37},     // indicators: go on
      {{4, 1, 0, 1, 0}, 0, -1e37},
      {{13, 1, 0, 0, 0}, 3019, 7},
  };
  for (const Case &c : cases) {
    double bound = 7;
    EXPECT_EQ(mip_root_lp_decide(&c.in, &bound), c.expected) << c.in.lp_code;
    EXPECT_EQ(bound, c.bound) << c.in.lp_code;
  }
}

TEST_F(RootSetupTest, LazyRowsOnNonBasicUnboundedRootPrintBothLines) {
  int beg = 0, ind[] = {0, 1};
  double val[] = {1, 1}, rhs = 1;
  char sense = 'L';
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  fake.lp_code = 2;
  fake.basic = 0;
  EXPECT_EQ(root_setup(), 1261);
  EXPECT_NE(errors.find("\nA basic solution is required to apply lazy constraints to an\nunbounded root problem.\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(rec()->root_node, nullptr);
}

TEST_F(RootSetupTest, FractionalRootGoesOnWithTheNodeFilled) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  int32_t h1017 = 0;
  ASSERT_EQ(param_get_int(env, 1017, &h1017), 0);
  fake.objective = 2.5;
  EXPECT_EQ(root_setup(), 0);
  ASSERT_EQ(fake.calls, 1);
  BbNode *node = rec()->root_node;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->bound, 2.5);
  EXPECT_EQ(node->infeas_count, 2);
  EXPECT_EQ(node->infeas_sum, 0.5);
  EXPECT_EQ(node->estimate_gain, 1e37);
  EXPECT_EQ(rec()->root_intinf_count, 2);
  EXPECT_EQ(rec()->fresh_root, 1);
  // No cutoff: the rate per unit of infeasibility comes from the bound.
  EXPECT_DOUBLE_EQ(rec()->root_estimate_rates[0], 0.25 * 2.5 / 0.5);
  EXPECT_DOUBLE_EQ(rec()->estimate_reference, 2.5 + 0.25 * 2.5);
  // The request the task saw.
  EXPECT_EQ(fake.seen.work, lp);
  EXPECT_EQ(fake.seen.rec, rec());
  EXPECT_EQ(fake.seen.display, 3);
  EXPECT_EQ(fake.seen.ncols, 3);
  EXPECT_EQ(fake.seen.restart_count, 0);
  // Display settings the task changed read as before.
  EXPECT_EQ(kParamMipdisplay.get(env), 3);
  int32_t after = -5;
  ASSERT_EQ(param_get_int(env, 1017, &after), 0);
  EXPECT_EQ(after, h1017);
}

TEST_F(RootSetupTest, IntegralRootIsAcceptedAndEndsTheRun) {
  fake.integral_x = true;
  fake.outcome = 0;
  fake.count = 0;
  fake.sum = 0;
  fake.objective = 3.5;
  EXPECT_EQ(root_setup(), 101);
  ASSERT_NE(rec()->incumbent, nullptr);
  EXPECT_TRUE(incumbent_exists(rec()->incumbent));
  EXPECT_DOUBLE_EQ(incumbent_get_objective(rec()->incumbent), 3.5);
  EXPECT_EQ(rec()->root_node, nullptr);
}

// The integral root point (1, 2, 0.5) against a lazy row x0 + x1 <= rhs. A
// point the row cuts off decides nothing and the root stays for its
// processing, which puts the row on the LP.
TEST_F(RootSetupTest, IntegralRootThatBreaksItsLazyRowsDecidesNothing) {
  EXPECT_EQ(integral_root_with_lazy_row(1), 0);
  EXPECT_FALSE(rec()->incumbent && incumbent_exists(rec()->incumbent));
  EXPECT_NE(rec()->root_node, nullptr);
}

// A point the row holds ends the run.
TEST_F(RootSetupTest, IntegralRootThatHoldsItsLazyRowsEndsTheRun) {
  EXPECT_EQ(integral_root_with_lazy_row(3), 101);
  ASSERT_NE(rec()->incumbent, nullptr);
  EXPECT_TRUE(incumbent_exists(rec()->incumbent));
}

TEST_F(RootSetupTest, UnsolvedRootCountsEveryIntegerColumn) {
  fake.outcome = 3;
  fake.count = 0;
  EXPECT_EQ(root_setup(), 0);
  // One binary and one integer column, no sets: count 2, sum 1.
  EXPECT_EQ(rec()->root_intinf_count, 2);
  EXPECT_EQ(rec()->root_intinf_sum, 1.0);
}

TEST_F(RootSetupTest, TaskStatusPassesThroughAndNodeIsFreed) {
  const int32_t display = kParamMipdisplay.get(env);
  fake.status = 204;
  EXPECT_EQ(root_setup(), 204);
  EXPECT_EQ(rec()->root_node, nullptr);
  EXPECT_EQ(kParamMipdisplay.get(env), display);
}

TEST_F(RootSetupTest, UnsetPhasesAnswerNotAvailable) {
  mip_root_setup_hooks()->root_relaxation = nullptr;
  EXPECT_EQ(root_setup(), 1811);
  mip_root_setup_hooks()->root_relaxation = fake_task;
  mip_root_setup_hooks()->node_lp_outcome = nullptr;
  EXPECT_EQ(root_setup(), 1811);
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(lp->solstat, 0);
}

TEST_F(RootSetupTest, ResumeSwitchesOffFamiliesSetToMinusOne) {
  ASSERT_EQ(root_setup(), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DISJCUTS, -1), 0);
  rec()->cut.mir = 2;
  rec()->cut.disjunctive = 1;
  rec()->cut.covers = 1;
  run.continued_root = 1;
  fake.make_node = false;
  fake.lp_code = 3;  // not read on resume
  EXPECT_EQ(root_setup(), 0);
  EXPECT_EQ(rec()->cut.mir, -1);
  EXPECT_EQ(rec()->cut.disjunctive, -1);
  EXPECT_EQ(rec()->cut.covers, 1);
}

TEST_F(RootSetupTest, SnapshotAndCarriedValues) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LANDPCUTS, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, 7), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTSFACTOR, 3.5), 0);
  run.carried_nodes = 40;
  run.carried_iterations = 900;
  run.best_bound = 1.25;
  run.restart_count = 1;
  EXPECT_EQ(root_setup(), 0);
  const MipRunSummary &s = rec()->summary;
  EXPECT_EQ(s.cut_settings[1], 2);    // covers
  EXPECT_EQ(s.cut_settings[12], -1);  // lift-and-project
  EXPECT_EQ(s.cut_passes, 7);
  EXPECT_EQ(s.real_settings[0], 3.5);
  EXPECT_EQ(s.restart_count, 1);
  EXPECT_EQ(rec()->node_offset, 40);
  EXPECT_EQ(rec()->iter_offset, 900);
  EXPECT_EQ(rec()->record_bound, 1.25);
  EXPECT_EQ(fake.seen.restart_count, 1);
}

TEST_F(RootSetupTest, SetupReport) {
  struct Case {
    int32_t emphasis, search, display, restarts, threads, mode;
    const char *text;
  } cases[] = {
      {0, 0, 1, 0, 1, 1,
       "MIP emphasis: balance optimality and feasibility.\nMIP search method: dynamic search.\n"
       "Parallel mode: none, using 1 thread.\n"},
      {1, 1, 2, 0, 4, -1,
       "MIP emphasis: integer feasibility.\nMIP search method: traditional branch-and-cut.\n"
       "Parallel mode: opportunistic, using up to 4 threads.\n"},
      {3, 2, 1, 0, 2, 1,
       "MIP emphasis: best bound.\nMIP search method: dynamic search.\n"
       "Parallel mode: deterministic, using up to 2 threads.\n"},
      {0, 0, 0, 0, 1, 1, ""},  // display 0
      {0, 0, 2, 1, 1, 1, ""},  // a restart
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, c.emphasis), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, c.search), 0);
    results.clear();
    mip_root_setup_report(env, c.display, c.restarts, c.threads, c.mode);
    EXPECT_EQ(results, c.text) << c.emphasis << " " << c.display << " " << c.restarts;
  }
}

TEST_F(RootSetupTest, HistorySizeAndEstimateRates) {
  ASSERT_EQ(set_number(env, 2089, 0), 0);
  EXPECT_EQ(mip_root_history_size(env, 1), 9);
  ASSERT_EQ(set_number(env, 2089, -1), 0);
  ASSERT_EQ(set_number(env, 2119, 0), 0);
  EXPECT_EQ(mip_root_history_size(env, 1), 3);
  ASSERT_EQ(set_number(env, 2119, -1), 0);
  EXPECT_EQ(mip_root_history_size(env, 1), 1);

  MipSolveRecord r{};
  r.root_estimate_rates[1] = 99;
  mip_root_estimate_rates(&r, 10, 4, 3, 1.5);  // a cutoff: |c - b| / s and / n
  EXPECT_DOUBLE_EQ(r.root_estimate_rates[0], 4.0);
  EXPECT_DOUBLE_EQ(r.root_estimate_rates[1], 2.0);
  EXPECT_EQ(r.estimate_reference, 10);
  r.estimate_reference = 5;
  mip_root_estimate_rates(&r, 10, 4, 0, 1.5);  // nothing without infeasibilities
  EXPECT_EQ(r.estimate_reference, 5);
}

}  // namespace
