// The MIP optimize entry: the checks decided before the search, the run
// values the search sees, and every kept setting equal after every return.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/data/mip_data.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/callbacks.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// What the search saw of the problem and the parameters when it was reached.
struct Seen {
  int calls = 0;
  double lb[3] = {}, ub[3] = {};
  double epint = -1;
  int search = -1;
  int display[5] = {};
};
Seen seen;

int observing_search(Environment *env, Problem *, Problem **cell, Stopwatch *, Stopwatch *, Stopwatch *, double,
                     double, double, int) {
  Problem *lp = *cell;
  ++seen.calls;
  for (int j = 0; j < 3 && j < lp->data->ncols; ++j) {
    seen.lb[j] = lp->data->lb[j];
    seen.ub[j] = lp->data->ub[j];
  }
  seen.epint = param_dbl(env, ZRV_PARAM_EPINT);
  seen.search = param_int(env, ZRV_PARAM_MIPSEARCH);
  const int disp[5] = {1043, ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY, ZRV_PARAM_NETDISPLAY, ZRV_PARAM_SIFTDISPLAY};
  for (int i = 0; i < 5; ++i) seen.display[i] = param_int(env, disp[i]);
  // A search sets what it needs in a run scope of its own; its random
  // state must not outlive the call.
  ParamRunScope search_values(env);
  search_values.set(kParamEpint, 0.25);
  search_values.set(kParamReduce, 0);
  search_values.set(kParamPruneWithIncumbent, 1);
  env->rand_state = 99;
  return 1811;
}

int control_cb(Environment *, void *, int, void *) { return 0; }

class MipEntryTest : public MipTest {
 protected:
  MipEntrySearch saved_search = mip_entry_search;
  void SetUp() override {
    MipTest::SetUp();
    seen = Seen{};
    warnings.clear();
    errors.clear();
    mip_entry_search = observing_search;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    // The models here have no rows: a point tried when the run starts would
    // be proved optimal before the search these tests observe.
    ASSERT_EQ(ZRVsetintparam(env, kParamRootStartHeuristic.number, 0), 0);
    // The search observed is the one on the problem itself, not on a
    // reduced problem.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void TearDown() override {
    mip_entry_search = saved_search;
    MipTest::TearDown();
  }
  // Three columns x, y, z with the given types and bounds, one row.
  void model(const char *types, std::vector<double> lb, std::vector<double> ub) {
    std::vector<double> obj(3, 1.0);
    const char *names[3] = {"x", "y", "z"};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lb.data(), ub.data(), types ? const_cast<char *>(types) : nullptr,
                         const_cast<char **>(names)),
              0);
  }
};

// ---------------------------------------------------------------------------
// Every kept setting after every return.

struct Kept {
  int number;
  bool dbl;
  double value;  // non-default
};
const std::vector<Kept> kKept = {
    {ZRV_PARAM_EPINT, true, 0.0},           {ZRV_PARAM_SOLNPOOLINTENSITY, false, 3},
    {ZRV_PARAM_MIPSEARCH, false, 1},        {2149, false, 3},
    {ZRV_PARAM_PRELINEAR, false, 0},        {ZRV_PARAM_REDUCE, false, 1},
    {2112, false, 0},                       {2113, false, 1},
    {2114, false, 2},                       {2115, false, 1},
    {ZRV_PARAM_CLOCKTYPE, false, 0},        {ZRV_PARAM_POLISHAFTERTIME, true, 50.0},
    {ZRV_PARAM_POLISHAFTERDETTIME, true, 700.0}, {1043, false, 0},
    {ZRV_PARAM_SIMDISPLAY, false, 2},       {ZRV_PARAM_BARDISPLAY, false, 2},
    {ZRV_PARAM_NETDISPLAY, false, 1},       {ZRV_PARAM_SIFTDISPLAY, false, 2},
};

double read_param(Environment *env, const Kept &k) {
  return k.dbl ? param_dbl(env, k.number) : static_cast<double>(param_int(env, k.number));
}

TEST_F(MipEntryTest, EveryKeptSettingIsBackAfterEveryExitPath) {
  struct Path {
    const char *name;
    int expect;
    std::function<void()> setup;
    bool null_problem;
  };
  const std::vector<Path> paths = {
      {"no problem", 1009, [] {}, true},
      {"LP without types", 3003, [this] { model(nullptr, {0, 0, 0}, {1, 1, 1}); }, false},
      {"target 2", 1017,
       [this] {
         model("ICC", {0, 0, 0}, {1, 1, 1});
         param_set_int(env, ZRV_PARAM_OPTIMALITYTARGET, 2);
       },
       false},
      {"dynamic search with a callback", 1805,
       [this] {
         model("ICC", {0, 0, 0}, {1, 1, 1});
         param_set_int(env, ZRV_PARAM_MIPSEARCH, 2);
         ZRVsetmipcallbackfunc(env, control_cb, nullptr);
       },
       false},
      {"bound infeasibility", 0, [this] { model("ICC", {2.5, 0, 0}, {2.5, 1, 1}); }, false},
      {"integer magnitude", 3018, [this] { model("ICC", {3e9, 0, 0}, {4e9, 1, 1}); }, false},
      {"reaches the search", 1811, [this] { model("BIC", {-1, 0, 0}, {3, 5, 1}); }, false},
      {"remembered status", 0,
       [this] {
         model("ICC", {0, 0, 0}, {1, 1, 1});
         ZRVmipopt(env, lp);
         lp->mip->solve->ending_status = 101;
       },
       false},
      {"node-file failure", 1001,
       [this] {
         model("ICC", {0, 0, 0}, {1, 1, 1});
         mip_entry_search = [](Environment *e, Problem *o, Problem **p, Stopwatch *a, Stopwatch *b, Stopwatch *c,
                               double t, double d, double i, int s) {
           observing_search(e, o, p, a, b, c, t, d, i, s);
           return 9012;
         };
       },
       false},
  };
  for (const Path &p : paths) {
    SCOPED_TRACE(p.name);
    TearDown();
    SetUp();
    p.setup();
    for (const Kept &k : kKept) {
      if (k.number == ZRV_PARAM_MIPSEARCH && p.expect == 1805) continue;
      ASSERT_EQ(k.dbl ? param_set_dbl(env, k.number, k.value) : param_set_int(env, k.number, int(k.value)), 0)
          << k.number;
    }
    env->rand_state = 12345;
    int32_t slots[5];
    std::memcpy(slots, param_block_ptr(env, PARAM_BLOCK_MIP) + PARAM_MIP_DISPLAY_SAVE, sizeof slots);
    std::vector<double> before;
    for (const Kept &k : kKept) before.push_back(read_param(env, k));

    EXPECT_EQ(ZRVmipopt(env, p.null_problem ? nullptr : lp), p.expect);

    for (size_t i = 0; i < kKept.size(); ++i) EXPECT_EQ(read_param(env, kKept[i]), before[i]) << kKept[i].number;
    EXPECT_EQ(env->rand_state, 12345);
    EXPECT_EQ(std::memcmp(slots, param_block_ptr(env, PARAM_BLOCK_MIP) + PARAM_MIP_DISPLAY_SAVE, sizeof slots), 0);
    if (p.expect == 1811) {
      ASSERT_EQ(seen.calls, 1);
      EXPECT_EQ(seen.epint, 1e-9);  // EPINT 0 runs at 1e-9
      for (int d : seen.display) EXPECT_EQ(d, 0);  // display switches off during the run
    }
  }
}

// ---------------------------------------------------------------------------
// Checks decided before the search.

TEST_F(MipEntryTest, TargetTwoOnAMipWarnsAndRefuses) {
  model("ICC", {0, 0, 0}, {1, 1, 1});
  param_set_int(env, ZRV_PARAM_OPTIMALITYTARGET, 2);
  EXPECT_EQ(ZRVmipopt(env, lp), 1017);
  EXPECT_NE(warnings.find("Warning: Value ZRV_OPTIMALITYTARGET_FIRSTORDER for ZRVPARAM_OptimalityTarget is only "
                          "available for continuous QP.\n"),
            std::string::npos);
  EXPECT_EQ(error_lines(), 1);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(MipEntryTest, SearchStrategyFollowsControlCallbacks) {
  model("ICC", {0, 0, 0}, {1, 1, 1});
  // Automatic without callbacks: dynamic search, no warning.
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  EXPECT_EQ(seen.search, 2);
  EXPECT_EQ(warnings.find("Control callbacks"), std::string::npos);
  // Automatic with one: the warning and the traditional search.
  ASSERT_EQ(ZRVsetmipcallbackfunc(env, control_cb, nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  EXPECT_EQ(seen.search, 1);
  EXPECT_NE(warnings.find("Warning: Control callbacks may disable some MIP features.\n"), std::string::npos);
  EXPECT_EQ(param_int(env, ZRV_PARAM_MIPSEARCH), 0);
  // Dynamic search asked for explicitly with one: refused before the search.
  param_set_int(env, ZRV_PARAM_MIPSEARCH, 2);
  seen.calls = 0;
  EXPECT_EQ(ZRVmipopt(env, lp), 1805);
  EXPECT_EQ(seen.calls, 0);
  // The informational callback is not a control callback.
  ZRVsetmipcallbackfunc(env, nullptr, nullptr);
  ZRVsetinfocallbackfunc(env, control_cb, nullptr);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(MipEntryTest, FixedIntegerAtAFractionIsInfeasibleWithoutSearch) {
  model("ICC", {2.5, 0, 0}, {2.5, 1, 1});
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
  EXPECT_NE(warnings.find("Warning:  Bound infeasibility column 'x'.\n"), std::string::npos);
  EXPECT_EQ(seen.calls, 0);
  // Final: the next call answers at once from the remembered status.
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
}

TEST_F(MipEntryTest, BoundInfeasibilityScan) {
  struct Case {
    const char *name;
    char type;
    double lb, ub;
    int expect;
  };
  const Case cases[] = {
      {"fixed integer at a fraction", 'I', 2.5, 2.5, 9022},
      {"fixed integer within the tolerance", 'I', 2.000001, 2.000001, 0},
      {"fixed integer just beyond it", 'I', 2.0001, 2.0001, 9022},
      {"binary fixed at 2", 'B', 2, 2, 9022},
      {"binary fixed at -1", 'B', -1, -1, 9022},
      {"binary with lower bound 1.5", 'B', 1.5, 3, 9022},
      {"integer range", 'I', 0.5, 3.5, 0},
      {"crossed continuous", 'C', 2, 1, 9022},
      {"crossed within 1e-10", 'C', 1 + 1e-11, 1, 0},
      {"crossed semi-continuous skipped", 'S', 2, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    char types[4] = {c.type, 'C', 'C', 0};
    model(types, {c.lb, 0, 0}, {c.ub, 1, 1});
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(mip_warn_bound_infeasibility(env, lp, 1e-5), c.expect);
    EXPECT_EQ(warnings.find("Bound infeasibility column 'x'") != std::string::npos, c.expect != 0);
  }
  // Nothing printed with the MIP display off.
  TearDown();
  SetUp();
  model("ICC", {2.5, 0, 0}, {2.5, 1, 1});
  param_set_int(env, ZRV_PARAM_MIPDISPLAY, 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(mip_warn_bound_infeasibility(env, lp, 1e-5), 9022);
  EXPECT_EQ(warnings, "");
}

TEST_F(MipEntryTest, IntegerBoundBeyondTheLimitNamesTheColumn) {
  const struct {
    double lb, ub;
  } cases[] = {{3e9, 4e9}, {-4e9, -2.2e9}};
  for (const auto &c : cases) {
    TearDown();
    SetUp();
    model("CIC", {0, c.lb, 0}, {1, c.ub, 1});
    EXPECT_EQ(ZRVmipopt(env, lp), 3018);
    EXPECT_NE(errors.find("Magnitude of variable y"), std::string::npos) << errors;
    EXPECT_EQ(error_lines(), 1) << errors;
    EXPECT_EQ(seen.calls, 0);
  }
  // The limit itself is still an integer.
  TearDown();
  SetUp();
  model("CIC", {0, 2.1e9, 0}, {1, 2.1e9, 1});
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
}

TEST_F(MipEntryTest, OutOfRangeBinaryBoundsAreClampedForTheRunOnly) {
  model("BBI", {-1, 0, -1}, {3, 1, 3});
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.lb[0], -0.5);
  EXPECT_EQ(seen.ub[0], 1.5);
  EXPECT_EQ(seen.lb[1], 0.0);
  EXPECT_EQ(seen.ub[1], 1.0);
  EXPECT_EQ(seen.lb[2], -1.0);  // general integers keep their bounds
  EXPECT_EQ(seen.ub[2], 3.0);
  double lb[3], ub[3];
  ASSERT_EQ(ZRVgetlb(env, lp, lb, 0, 2), 0);
  ASSERT_EQ(ZRVgetub(env, lp, ub, 0, 2), 0);
  EXPECT_EQ(lb[0], -1.0);
  EXPECT_EQ(ub[0], 3.0);
}

TEST_F(MipEntryTest, RememberedFinalStatusAnswersAtOnce) {
  model("ICC", {0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  ASSERT_NE(lp->mip, nullptr);
  ASSERT_NE(lp->mip->solve, nullptr);
  lp->mip->solve->ending_status = 101;  // as a solved run leaves it
  seen.calls = 0;
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_EQ(seen.calls, 0);
  // Without advanced starts it is not used.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  EXPECT_EQ(seen.calls, 1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  lp->mip->solve->ending_status = 101;
  seen.calls = 0;
  // A model change forgets it.
  double one = 2.0;
  int j = 0;
  char u = 'U';
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &u, &one), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(MipEntryTest, NodeFileFailureOfAnEarlierRunIsSolvedAgain) {
  // After a node-file failure the disk or memory may have been freed: the
  // next call solves again instead of answering "Out of memory" for good.
  model("ICC", {0, 0, 0}, {1, 1, 1});
  for (int stored : {116, 117}) {
    EXPECT_EQ(ZRVmipopt(env, lp), 1811);
    lp->solstat = stored;
    seen.calls = 0;
    EXPECT_EQ(ZRVmipopt(env, lp), 1811);
    EXPECT_EQ(seen.calls, 1);
  }
}

TEST_F(MipEntryTest, NodeFileFailureOfTheSearchIsAnErrorTermination) {
  // A search that fails on its node files with its tree made: the tree goes,
  // the failure is reported as out of memory once, with the hint for the
  // node-file setting.
  const struct {
    int nodefile;
    const char *hint;
  } cases[] = {{2, "\nConsider decreasing WorkMem parameter value to reduce memory usage.\n"},
               {1, "\nConsider using ZARNO node files to reduce memory usage.\n"}};
  for (const auto &c : cases) {
    TearDown();
    SetUp();
    model("ICC", {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODEFILEIND, c.nodefile), 0);
    mip_entry_search = [](Environment *e, Problem *, Problem **cell, Stopwatch *, Stopwatch *, Stopwatch *, double,
                          double, double, int) {
      Problem *p = *cell;
      const int st = tree_create(e, &p->mip->solve->tree, 0, 1, 2, 2, 1.0, 1e75, ".");
      return st ? st : 9012;
    };
    EXPECT_EQ(ZRVmipopt(env, lp), 1001);  // reported as out of memory
    EXPECT_EQ(ZRVgetstat(env, lp), 117);  // no incumbent
    EXPECT_EQ(lp->mip->solve->tree, nullptr);
    EXPECT_EQ(error_lines(), 1) << errors;
    EXPECT_NE(errors.find(c.hint), std::string::npos) << errors;
  }
}

// ---------------------------------------------------------------------------
// Status mappings.

TEST(MipEntryStatus, AfterPresolveAction) {
  const struct {
    int status, record, reduced;
    MipAfterPresolve expect;
  } cases[] = {
      {0, 0, 0, MIP_AFTER_PRESOLVE_SEARCH},   {0, 1, 1, MIP_AFTER_PRESOLVE_SEARCH},
      {0, 1, 0, MIP_AFTER_PRESOLVE_SEARCH},  // presolve solved it: mapped back    {1001, 1, 1, MIP_AFTER_PRESOLVE_CLOSE},
      {-1001, 1, 1, MIP_AFTER_PRESOLVE_CLOSE}, {108, 0, 0, MIP_AFTER_PRESOLVE_CLOSE},
      {108, 1, 0, MIP_AFTER_PRESOLVE_CLOSE},  {108, 1, 1, MIP_AFTER_PRESOLVE_EARLY_STOP},
      {102, 1, 1, MIP_AFTER_PRESOLVE_EARLY_STOP},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mip_after_presolve_action(c.status, c.record, c.reduced), c.expect)
        << c.status << " " << c.record << " " << c.reduced;
}

TEST(MipEntryStatus, ReductionsAndFinality) {
  const struct {
    int provisional, reduce, expect;
  } cases[] = {{103, 0, 103}, {103, 1, 103}, {103, 2, 119}, {103, 3, 119}, {118, 0, 118},
               {118, 1, 119}, {118, 2, 118}, {118, 3, 119}, {101, 3, 101}, {117, 3, 117}};
  for (const auto &c : cases)
    EXPECT_EQ(mip_status_under_reductions(c.provisional, c.reduce), c.expect) << c.provisional << " " << c.reduce;
  for (int s = 100; s < 140; ++s)
    EXPECT_EQ(mip_stat_is_final(s), s == 101 || s == 103 || s == 115 || s == 118 || s == 119) << s;
}

TEST_F(MipEntryTest, FinalStatusSettlement) {
  model("ICC", {0, 0, 0}, {1, 1, 1});
  const struct {
    int status, stored, expect_status, expect_stat;
  } cases[] = {
      {1811, 0, 1811, 0},     // errors pass through
      {-1001, 0, -1001, 0},
      {108, 0, 0, 108},       // stop codes become the MIP status (no incumbent: infeasible forms)
      {106, 0, 0, 106},
      {0, 101, 0, 101},       // an answered run keeps its status
  };
  for (const auto &c : cases) {
    lp->solstat = c.stored;
    EXPECT_EQ(mip_settle_final_status(lp, c.status, nullptr), c.expect_status) << c.status;
    EXPECT_EQ(lp->solstat, c.expect_stat) << c.status;
  }
}

TEST_F(MipEntryTest, EarlyStopDecidesAndKeepsTheRunPolishValues) {
  model("ICC", {0, 0, 0}, {1, 1, 1});
  constexpr long kNone = 9223372036800000000L;  // no polish-after node count
  const struct {
    int code;
    long nodelim, polish_node;
    double polishtime;
    int expect;
  } cases[] = {
      {105, 100, 10, 0.0, 0},        // polishing starts after 10 nodes, before the limit: go on
      {105, 100, kNone, 0.0, 105},   // no polish-after node count, no polish time: stop
      {105, 100, kNone, 10.0, 0},    // with polish time: go on
      {110, 100, kNone, 0.0, 110},
      {110, 100, kNone, 5.0, 0},
      {999, 100, 10, 0.0, 999},      // other codes unchanged
  };
  for (const auto &c : cases) {
    lp->solstat = 0;
    // Polish time and polish-after limits exclude each other: clear first.
    ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHTIME, 0.0), 0);
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_NODELIM, c.nodelim), 0);
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERNODE, c.polish_node), 0);
    ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHTIME, c.polishtime), 0);
    ParamRunScope run(env);
    EXPECT_EQ(mip_early_stop_check(env, &run, lp, c.code, 1e75, 1e75), c.expect) << c.code;
    if (c.expect == 0) EXPECT_EQ(lp->solstat, c.code);
    EXPECT_EQ(param_dbl(env, ZRV_PARAM_POLISHAFTERTIME), 1e75);
    EXPECT_EQ(param_dbl(env, ZRV_PARAM_POLISHAFTERDETTIME), 1e75);
  }
}

TEST_F(MipEntryTest, ControlCallbackRegistry) {
  EXPECT_EQ(env_has_mip_callbacks(env), 0);
  EXPECT_EQ(env_has_progress_callbacks(env), 0);
  ZRVsetinfocallbackfunc(env, control_cb, nullptr);
  EXPECT_EQ(env_has_mip_callbacks(env), 0);
  EXPECT_EQ(env_has_progress_callbacks(env), 1);
  ZRVsetlpcallbackfunc(env, control_cb, nullptr);
  EXPECT_EQ(env_has_mip_callbacks(env), 1);
}

}  // namespace

namespace {

// min x + y + z over [0,5] x [0,1] x [0,1]: the root LP's vertex (0, 0, 0)
// is integral, so the driver's root decides the run.
TEST_F(MipEntryTest, MipDecidedAtTheRootKeepsTheUserTolerance) {
  mip_entry_search = saved_search;  // the driver
  model("ICC", {0, 0, 0}, {5, 1, 1});
  param_set_dbl(env, ZRV_PARAM_EPINT, 0.0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double obj = -1;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 0.0, 1e-12);
  EXPECT_EQ(param_dbl(env, ZRV_PARAM_EPINT), 0.0);
}

}  // namespace
