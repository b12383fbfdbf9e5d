// Small LPs solved by the primal simplex: optimal, unbounded and infeasible
// ends, limits, the warm start after an objective change, the dual finish
// and the pricing messages.
#include "model/edit.h"
#include "primal_fixture.h"
#include "runtime/callbacks.h"
#include "runtime/limits.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

struct Expected {
  const char *name;
  DenseModel m;
  int status;
  double objective;  // when optimal
};

// Models whose answers are known by hand.
std::vector<Expected> hand_models() {
  return {
      // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: x = 3, y = 1.
      {"max", lp_model(-1, {3, 2}, {{1, 1}, {1, 3}}, {'L', 'L'}, {4, 6}, {0, 0}, {3, kInf}), 1, 11},
      // Free columns: min x + y, x + y >= 2, x - y = 0.
      {"free", lp_model(1, {1, 1}, {{1, 1}, {1, -1}}, {'G', 'E'}, {2, 0}, {-kInf, -kInf}, {kInf, kInf}), 1, 2},
      // A ranged row 2 <= x + y <= 5 with y <= 1: min x is 1.
      {"ranged", lp_model(1, {1, 0}, {{1, 1}}, {'R'}, {2}, {0, 0}, {kInf, 1}, {3}), 1, 1},
      // The range binding at its upper end: max x + y over 2 <= x + y <= 5.
      {"ranged-upper", lp_model(-1, {1, 1}, {{1, 1}}, {'R'}, {2}, {0, 0}, {kInf, kInf}, {3}), 1, 5},
      // Equality rows need phase 1 from the slack basis.
      {"equalities", lp_model(1, {2, 3, 1}, {{1, 1, 1}, {1, -1, 0}}, {'E', 'E'}, {6, 1}, {0, 0, 0},
                              {kInf, kInf, kInf}), 1, 7},
      // max x + y with x - y <= 1: y grows without limit.
      {"unbounded", lp_model(-1, {1, 1}, {{1, -1}}, {'L'}, {1}, {0, 0}, {kInf, kInf}), 2, 0},
      // x + y <= 1 and x + y >= 3.
      {"infeasible", lp_model(1, {1, 1}, {{1, 1}, {1, 1}}, {'L', 'G'}, {1, 3}, {0, 0}, {kInf, kInf}), 3, 0},
      // Infeasible in both spaces: x - y >= 1 and x - y <= -1, min -x - y.
      {"both", lp_model(1, {-1, -1}, {{1, -1}, {1, -1}}, {'G', 'L'}, {1, -1}, {0, 0}, {kInf, kInf}), 3, 0},
      // Contradictory bounds on the second column.
      {"bounds", lp_model(1, {1, 1}, {{1, 1}}, {'G'}, {1}, {0, 2}, {kInf, 1}), 3, 0},
  };
}

TEST_F(PrimalTest, HandModelsEndWithTheirKnownAnswers) {
  for (int scaind : {0, -1}) {
    set_int(ZRV_PARAM_SCAIND, scaind);
    for (const Expected &e : hand_models()) {
      Problem *lp = model(e.m);
      ASSERT_EQ(solve(lp), 0) << e.name;
      EXPECT_EQ(lp->solstat, e.status) << e.name << " scaind " << scaind;
      if (e.status == ZRV_STAT_OPTIMAL) {
        EXPECT_NEAR(objective(lp), e.objective, 1e-9) << e.name;
        EXPECT_EQ(lp->solution->primal_feasible, 1) << e.name;
        EXPECT_EQ(lp->solution->dual_feasible, 1) << e.name;
      }
      if (e.status == ZRV_STAT_UNBOUNDED) {
        EXPECT_EQ(lp->solution->primal_feasible, 1) << e.name;
        EXPECT_EQ(lp->solution->dual_feasible, 0) << e.name;
        // y (column 1) is the only column that can grow without limit.
        EXPECT_EQ(lp->solution->diverging_index, 1) << e.name;
      } else if (lp->solution) {
        EXPECT_EQ(lp->solution->diverging_index, -1) << e.name;
      }
      lp_free(env, &lp);
    }
  }
}

// Each pricing kind reaches the same optimum on a model that needs several
// pivots in both phases.
TEST_F(PrimalTest, EveryPricingKindReachesTheOptimum) {
  DenseModel m = lp_model(1, {-3, -2, -4, 1}, {{1, 1, 2, 0}, {2, 0, 3, 1}, {1, 1, 1, 1}, {0, 1, 0, -1}},
                          {'L', 'L', 'G', 'E'}, {4, 5, 1, 0.5}, {0, 0, 0, 0}, {kInf, kInf, 1.5, kInf});
  double reference = 0;
  for (int kind : {-1, 0, 1, 2, 3, 4}) {
    set_int(ZRV_PARAM_PPRIIND, kind);
    Problem *lp = model(m);
    ASSERT_EQ(solve(lp), 0) << kind;
    ASSERT_EQ(lp->solstat, 1) << kind;
    if (kind == -1) reference = objective(lp);
    EXPECT_NEAR(objective(lp), reference, 1e-9) << kind;
    lp_free(env, &lp);
  }
}

// ---------------------------------------------------------------------------
// Limits.

DenseModel feasible_start() {
  // Slack basis feasible: phase 2 from the start.
  return lp_model(1, {-1, -1}, {{1, 2}, {3, 1}}, {'L', 'L'}, {10, 15}, {0, 0}, {kInf, kInf});
}
DenseModel infeasible_start() { return lp_model(1, {1, 1}, {{1, 1}}, {'G'}, {1}, {0, 0}, {10, 10}); }

TEST_F(PrimalTest, IterationLimitZeroKeepsThePhaseInTheFlags) {
  ASSERT_EQ(param_set_long(env, ZRV_PARAM_ITLIM, 0), 0);
  struct Case {
    DenseModel m;
    int primal_feasible;
  } cases[] = {{feasible_start(), 1}, {infeasible_start(), 0}};
  for (const Case &c : cases) {
    Problem *lp = model(c.m);
    ASSERT_EQ(solve(lp), 0);
    EXPECT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT);
    EXPECT_EQ(lp->solution->itcnt, 0);
    EXPECT_EQ(lp->solution->primal_feasible, c.primal_feasible);
    EXPECT_EQ(lp->solution->dual_feasible, 0);
    lp_free(env, &lp);
  }
}

TEST_F(PrimalTest, ObjectiveLimitStopsAPrimalFeasibleRun) {
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_OBJLLIM, -1.0), 0);
  Problem *lp = model(feasible_start());
  ASSERT_EQ(solve(lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OBJECTIVE_LIMIT);
  EXPECT_EQ(lp->solution->primal_feasible, 1);
  EXPECT_EQ(lp->solution->dual_feasible, 0);
  EXPECT_LT(objective(lp), -1.0);
  lp_free(env, &lp);
}

int stop_at_once(Environment *, void *, int wherefrom, void *calls) {
  ++*static_cast<int *>(calls);
  return wherefrom == 1;
}

TEST_F(PrimalTest, CallbackAndDeterministicLimitStopTheRun) {
  // The simplex's own stops: presolve would call the callback and meet the
  // limit first.
  set_int(ZRV_PARAM_PREIND, 0);
  int calls = 0;
  ASSERT_EQ(env_set_lp_callback(env, stop_at_once, &calls), 0);
  Problem *lp = model(feasible_start());
  ASSERT_EQ(solve(lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_ABORTED);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lp->solution->itcnt, 1);
  ASSERT_EQ(env_set_lp_callback(env, nullptr, nullptr), 0);
  lp_free(env, &lp);

  // The optimizer drivers install the limits of a call; here the test does.
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_DETTILIM, 1e-9), 0);
  lp = model(feasible_start());
  ASSERT_EQ(limit_push(env), 0);
  ASSERT_EQ(solve(lp), 0);
  limit_pop(env);
  EXPECT_EQ(lp->solstat, ZRV_STAT_DETTIME_LIMIT);
  EXPECT_EQ(lp->solution->primal_feasible, 1);
  lp_free(env, &lp);
}

// A run with the final check on (as node LPs and strong branching make it)
// gives the problem back as it got it: the fixed columns it took out of the
// right-hand sides are put back. Left out, the next simplex run (whose bound
// check forgets the removal) kept the shifted sides as the problem's own and
// every later LP of the problem was wrong, infeasible as a rule.
TEST_F(PrimalTest, FinalCheckRunPutsFixedColumnsBack) {
  set_int(ZRV_PARAM_SCAIND, -1);
  // min x + y, x + y + z >= 4, x - z <= 1, z fixed at 2: x + y = 2, optimum 2.
  const DenseModel m = lp_model(1, {1, 1, 0}, {{1, 1, 1}, {1, 0, -1}}, {'G', 'L'}, {4, 1}, {0, 0, 2}, {kInf, kInf, 2});
  for (int level : {0, 1, 2, 3}) {
    set_int(1017, level);
    Problem *lp = model(m);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(run == 0 ? solve(lp) : dual_optimize(env, lp, nullptr), 0) << level;
      ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL) << level << " run " << run;
      EXPECT_NEAR(objective(lp), 2.0, 1e-9) << level << " run " << run;
      EXPECT_EQ(lp->data->rhs[0], 4.0) << level << " run " << run;
      EXPECT_EQ(lp->data->rhs[1], 1.0) << level << " run " << run;
      EXPECT_EQ(lp->data->lb[2], 2.0) << level << " run " << run;
      EXPECT_EQ(lp->data->ub[2], 2.0) << level << " run " << run;
      // A bound change between the runs, as between two node LPs.
      const int32_t col = 1;
      const char which = 'U';
      const double bound = 10.0;
      ASSERT_EQ(chg_bds(env, lp, 1, &col, &which, &bound), 0);
    }
    lp_free(env, &lp);
  }
}

// ---------------------------------------------------------------------------
// Warm start and dual finish.

TEST_F(PrimalTest, WarmStartAfterAnObjectiveChangeMatchesAColdSolve) {
  SKIP_WITHOUT_TEST_DATA("netlib/share2b.mps.gz");
  const std::string path = data_path("netlib/share2b.mps.gz");
  set_int(ZRV_PARAM_PREIND, 0);
  Problem *warm = empty("warm");
  ASSERT_EQ(ZRVreadcopyprob(env, warm, path.c_str(), nullptr), 0);
  ASSERT_EQ(solve(warm), 0);
  ASSERT_EQ(warm->solstat, 1);
  const int64_t first = warm->solution->itcnt;
  // A small change of a few costs: the kept basis stays primal feasible.
  std::vector<int32_t> idx;
  std::vector<double> val;
  for (int32_t j = 0; j < warm->data->ncols; j += 7) idx.push_back(j), val.push_back(warm->data->obj[j] * 1.05 + 0.01);
  ASSERT_EQ(chg_obj(env, warm, static_cast<int64_t>(idx.size()), idx.data(), val.data()), 0);
  ASSERT_EQ(solve(warm), 0);
  ASSERT_EQ(warm->solstat, 1);

  Problem *cold = empty("cold");
  ASSERT_EQ(ZRVreadcopyprob(env, cold, path.c_str(), nullptr), 0);
  ASSERT_EQ(chg_obj(env, cold, static_cast<int64_t>(idx.size()), idx.data(), val.data()), 0);
  ASSERT_EQ(solve(cold), 0);
  ASSERT_EQ(cold->solstat, 1);
  EXPECT_NEAR(objective(warm), objective(cold), 1e-6 * std::fabs(objective(cold)));
  EXPECT_LT(warm->solution->itcnt * 3, cold->solution->itcnt) << "from the kept basis: few iterations";
  EXPECT_EQ(warm->solution->phase1_cnt, 0) << "the kept basis is feasible";
  EXPECT_GT(first, 0);
  lp_free(env, &warm);
  lp_free(env, &cold);
}

TEST_F(PrimalTest, PerturbedRunEndsOptimalWithOrWithoutTheDualFinish) {
  DenseModel m = lp_model(1, {-1, -1, -1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}, {'L', 'L', 'L', 'L'},
                          {1, 1, 1, 1.5}, {0, 0, 0}, {kInf, kInf, kInf});
  set_int(ZRV_PARAM_PERIND, 1);
  for (int finish : {1, -1, 0}) {
    set_int(1096, finish);
    Problem *lp = model(m);
    ASSERT_EQ(solve(lp), 0) << finish;
    EXPECT_EQ(lp->solstat, 1) << finish;
    EXPECT_NEAR(objective(lp), -1.5, 1e-9) << finish;
    lp_free(env, &lp);
  }
  EXPECT_EQ(get_int(ZRV_PARAM_PERIND), 1);
}

}  // namespace

namespace {

// Columns dropped because of singular bases are checked at the end: the
// first violation sends the run back, a later one ends with status 6 that
// never claims dual feasibility.
TEST_F(PrimalTest, DroppedColumnsThatViolateOptimalityEndNotDualFeasible) {
  set_int(ZRV_PARAM_SCAIND, -1);
  DenseModel m = lp_model(1, {1, 2, 3}, {{1, 1, 1}}, {'G'}, {1}, {0, 0, 0}, {kInf, kInf, kInf});
  m.colnames = {"a", "b", "c"};
  m.rownames = {"r"};
  Problem *lp = model(m);
  ASSERT_EQ(solve(lp), 0);
  ASSERT_EQ(lp->solstat, 1);
  ASSERT_EQ(lp->solution->status_all[2], SPLX_AT_LOWER);
  SimplexState *st = lp->simplex;
  st->sing_repairs = st->sing_quiet + 1;
  int32_t attempts = 0;

  st->col_ints[2] = SPLX_MARK_SINGULAR;
  warnings.clear();
  EXPECT_EQ(primal_reinclude_dropped(env, lp, &attempts), 0);
  EXPECT_EQ(warnings, "Dropped variables satisfy optimality criteria.\n");
  EXPECT_EQ(lp->solstat, 1);

  lp->data->obj[2] = -5;  // now c would improve the objective
  for (int pass = 0; pass < 2; ++pass) {
    st->col_ints[2] = SPLX_MARK_SINGULAR;
    lp->solstat = 1;
    warnings.clear();
    EXPECT_EQ(primal_reinclude_dropped(env, lp, &attempts), pass == 0 ? 1 : 0);
    EXPECT_EQ(st->col_ints[2], SPLX_MARK_ELIGIBLE);
    EXPECT_NE(warnings.find("Reduced cost of dropped variable 'c' = -6\n"), std::string::npos) << warnings;
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_NE(warnings.find("There are 1 violations to optimality.\n"), std::string::npos) << warnings;
  EXPECT_EQ(lp->solstat, ZRV_STAT_NON_OPTIMAL);
  EXPECT_EQ(lp->solution->primal_feasible, 1);
  EXPECT_EQ(lp->solution->dual_feasible, 0);
  lp_free(env, &lp);
}

// The automatic switch reports its moves; a fixed pricing kind never moves.
TEST_F(PrimalTest, PricingMessagesOnlyWithAutomaticPricing) {
  SKIP_WITHOUT_TEST_DATA("netlib/bandm.mps.gz");
  set_int(ZRV_PARAM_PREIND, 0);
  for (int kind : {0, -1, 1, 2, 3, 4}) {
    Problem *lp = empty("bandm");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path("netlib/bandm.mps.gz").c_str(), nullptr), 0);
    set_int(ZRV_PARAM_PPRIIND, kind);
    results.clear();
    ASSERT_EQ(solve(lp), 0);
    EXPECT_EQ(lp->solstat, 1);
    const bool moved = results.find("Using devex.\n") != std::string::npos ||
                       results.find("Switched to devex.\n") != std::string::npos ||
                       results.find("Using steepest-edge.\n") != std::string::npos ||
                       results.find("Switched to steepest-edge.\n") != std::string::npos;
    EXPECT_EQ(moved, kind == 0) << "pricing " << kind << "\n" << results;
    // A move to steepest edge settles the kind at 3; after a move to devex
    // the switch stays in charge (kind 0).
    const PrimalSimplexWork *w = lp->primal_work;
    if (kind == 0) {
      EXPECT_EQ(w->partial, nullptr);
      EXPECT_EQ(w->pricing_kind, w->steep ? 3 : 0);
    } else {
      EXPECT_EQ(w->pricing_kind, kind);
    }
    lp_free(env, &lp);
  }
}

}  // namespace
