// The simplest reductions on hand-made models (empty rows, empty or fixed
// columns, forcing and redundant rows: what goes, which records remain, what
// is printed) and the LP driver: outcomes of tiny infeasible and unbounded
// models with the narrowing by the reduction switch, the stop by a callback,
// the summary lines and the repeatability of a run.
#include <cmath>
#include <regex>

#include "frame_fixture.h"
#include "alloc_failure.h"
#include "runtime/callbacks.h"

namespace {

constexpr double INF = 1e20;

}  // namespace

// ---------------------------------------------------------------------------
// Empty rows.

TEST_F(PresolveTest, EmptyRowsAreRemovedOrProveInfeasibility) {
  struct Case {
    char sense;
    double rhs;
    int status;
    const char *message;
  } cases[] = {
      {'L', -2e-6, ZRVERR_PRESOLVE_INFEASIBLE, "Infeasibility row 'r1':  0 <= -2e-06.\n"},
      {'L', -5e-7, 0, ""},
      {'G', 2e-6, ZRVERR_PRESOLVE_INFEASIBLE, "Infeasibility row 'r1':  0 >= 2e-06.\n"},
      {'E', 0.0, 0, ""},
      {'E', 3.0, ZRVERR_PRESOLVE_INFEASIBLE, "Infeasibility row 'r1':  0  = 3.\n"},
  };
  for (const Case &c : cases) {
    results.clear();
    Problem *p = model(lp({1}, {0}, {1}, {{1}, {0}}, {'L', c.sense}, {1, c.rhs}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(presolve_empty_rows(env, p), c.status) << c.sense << " " << c.rhs;
    EXPECT_EQ(pd->row_active[1], -1);
    EXPECT_EQ(pd->rows_removed, 1);
    EXPECT_EQ(pd->row_active[0], 1);
    EXPECT_EQ(results, c.message);
    lp_free(env, &p);
  }
}

// ---------------------------------------------------------------------------
// Empty or fixed columns.

TEST_F(PresolveTest, FixedColumnsGoWithTheirEntries) {
  struct Case {
    double ub;
    bool fixed;
  } cases[] = {{3.0, true}, {3.0 + 5e-11, false}, {3.0 + 5e-12, true}};
  for (const Case &c : cases) {
    Problem *p = model(lp({2, 1}, {3, 0}, {c.ub, 1}, {{10, 1}, {1, 1}}, {'L', 'L'}, {40, 5}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(presolve_empty_column(env, pd, pd->col_active[0], 0, pd->col_lb[0], pd->col_ub[0], pd->col_obj[0]), 0);
    EXPECT_EQ(pd->col_active[0] == -1, c.fixed) << c.ub;
    if (c.fixed) {
      EXPECT_EQ(kinds(pd), std::vector<int>({PSR_COL_FIXED}));
      ASSERT_NE(pd->postsolve_stack, nullptr);
      EXPECT_EQ(pd->postsolve_stack->count, 2);  // its two entries in kept rows
      EXPECT_EQ(pd->postsolve_stack->value2, 3.0);
      EXPECT_EQ(pd->row_rhs[0], 10.0);
      EXPECT_EQ(pd->row_rhs[1], 2.0);
      EXPECT_EQ(pd->obj_offset, 6.0);
    } else {
      EXPECT_TRUE(kinds(pd).empty());
    }
    lp_free(env, &p);
  }
}

TEST_F(PresolveTest, EmptyColumnsByCostBoundsAndLocks) {
  // Column 1 never meets a row; column 0 keeps the model non-empty.
  struct Case {
    double cost, lb, ub;
    int32_t keep;
    int reduce;
    int status;
    int kind;  // 0: column stays
    double value;
  } cases[] = {
      {-1, 0, INF, 0, 3, ZRVERR_PRESOLVE_INF_OR_UNBD, 0, 0},  // improves without bound
      {-1, 0, INF, 0x2, 3, 0, 0, 0},              // up-locked: left alone
      {2, 0, 5, 0, 3, 0, PSR_COL_AT_LOWER, 0},    // both bounds finite, cost >= 0
      {-2, 0, 5, 0, 3, 0, PSR_COL_AT_UPPER, 5},
      {0, -INF, 4, 0, 3, 0, PSR_COL_AT_UPPER, 4},  // pushed up
      {0, -INF, INF, 0, 3, 0, PSR_FREE_COLUMN, 0},
      {0, -INF, INF, 0x4, 3, 0, 0, 0},  // down-locked free column stays
      {2, 0, 5, 0, 1, 0, 0, 0},         // dual part off
      {1, 2, 1, 0, 2, 0, 0, 0},         // crossed bounds not seen without primal reductions
      {1, 2, 1, 0, 1, ZRVERR_PRESOLVE_INFEASIBLE, 0, 0},
  };
  for (const Case &c : cases) {
    set_int(ZRV_PARAM_REDUCE, c.reduce);
    Problem *p = model(lp({1, c.cost}, {0, c.lb}, {1, c.ub}, {{1, 0}}, {'L'}, {1}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    if (c.keep) {
      pd->col_keep = static_cast<int32_t *>(mem_calloc(pd->col_capacity, sizeof(int32_t)));
      pd->col_keep[1] = c.keep;
    }
    const std::string what = "cost " + std::to_string(c.cost) + " reduce " + std::to_string(c.reduce);
    EXPECT_EQ(presolve_empty_columns(env, pd), c.status) << what;
    if (c.kind) {
      EXPECT_EQ(pd->col_active[1], -1) << what;
      EXPECT_EQ(kinds(pd), std::vector<int>({c.kind})) << what;
      EXPECT_EQ(pd->obj_offset, c.cost * c.value) << what;
    } else {
      EXPECT_EQ(pd->col_active[1], 0) << what;
    }
    lp_free(env, &p);
  }
}

// ---------------------------------------------------------------------------
// Forcing and redundant rows.

TEST_F(PresolveTest, ForcingAndRedundantRows) {
  struct Case {
    const char *what;
    std::vector<double> row, lb, ub;
    char sense;
    double rhs;
    int status;
    bool row_gone;
    std::vector<int> kinds;
    std::vector<double> fixed;  // values of x, y when forced
  } cases[] = {
      {"redundant", {1, 1}, {0, 0}, {1, 1}, 'L', 2, 0, true, {}, {}},
      {"kept", {1, 1}, {0, 0}, {1.5, 1.5}, 'L', 2, 0, false, {}, {}},
      {"forced up", {1, 1}, {0, 0}, {1, 1}, 'G', 2, 0, true, {PSR_FORCING_ROW_MAX, 5, 5}, {1, 1}},
      {"forced apart", {1, -1}, {0, 0}, {1, 1}, 'L', -1, 0, true, {PSR_FORCING_ROW_MIN, 4, 5}, {0, 1}},
      {"forced within tolerance", {1, 1}, {0, 0}, {1, 1}, 'G', 2.0000005, 0, true, {10, 5, 5}, {1, 1}},
      {"infeasible", {1, 1}, {0, 0}, {1, 1}, 'G', 2.001, ZRVERR_PRESOLVE_INFEASIBLE, false, {}, {}},
      {"tiny coefficient", {1e-7, 1}, {0, 0}, {1, 1}, 'G', 1 + 1e-7, 0, false, {}, {}},
      // Both activities within 1e-10 of the right-hand side: redundant, not
      // forcing; the second row then goes too and takes the fixed columns.
      {"tight equality", {1, 1}, {1, 1}, {1, 1 + 1e-12}, 'E', 2, 0, true, {3, 3}, {}},
  };
  for (const Case &c : cases) {
    results.clear();
    // A second row keeps both columns in the problem after the first goes.
    Problem *p = model(lp({1, 1}, c.lb, c.ub, {c.row, {1, -1}}, {c.sense, 'L'}, {c.rhs, 0.5}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(presolve_forcing_rows(env, p), c.status) << c.what;
    EXPECT_EQ(pd->row_active[0] == -1, c.row_gone) << c.what;
    EXPECT_EQ(kinds(pd), c.kinds) << c.what;
    if (!c.fixed.empty()) {
      EXPECT_EQ(pd->col_active[0], -1) << c.what;
      EXPECT_EQ(pd->col_active[1], -1) << c.what;
      EXPECT_EQ(pd->row_rhs[1], 0.5 - c.fixed[0] + c.fixed[1]) << c.what;
      EXPECT_EQ(pd->obj_offset, c.fixed[0] + c.fixed[1]) << c.what;
    }
    if (c.status == ZRVERR_PRESOLVE_INFEASIBLE) {
      EXPECT_EQ(results, "Row 'r0' infeasible, all entries at implied bounds.\n") << c.what;
    }
    int32_t bad = 0;
    EXPECT_EQ(presolve_check_activity(pd, &bad), 1) << c.what << " row " << bad;
    lp_free(env, &p);
  }
}

// ---------------------------------------------------------------------------
// Outcome codes.

TEST_F(PresolveTest, OutcomeCodesMapBothWays) {
  const int from[][2] = {{2, 1118}, {3, 1117}, {4, 1101}, {11, 1123}, {13, 1106}, {25, 1124}, {7, 7}, {1001, 1001}};
  for (auto &f : from) EXPECT_EQ(presolve_error_from_status(f[0]), f[1]);
  EXPECT_EQ(presolve_limit_error(4), 4);
  Problem *p = model(lp({1}, {-INF}, {INF}, {{1}}, {'L'}, {1}));
  EXPECT_EQ(presolve_status_from_error(env, p, ZRVERR_PRESOLVE_ABORTED, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 13);
  EXPECT_EQ(presolve_status_from_error(env, p, 1001, lp_ticks(env)), 1001);
  EXPECT_EQ(p->solstat, 13);
  // Cost 1 on a column without lower bound: a ray candidate.
  EXPECT_EQ(presolve_status_from_error(env, p, ZRVERR_PRESOLVE_INF_OR_UNBD, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 4);
  lp_free(env, &p);
  p = model(lp({1, -1}, {0, -INF}, {INF, 3}, {{1, 1}}, {'L'}, {1}));
  EXPECT_EQ(presolve_status_from_error(env, p, ZRVERR_PRESOLVE_INF_OR_UNBD, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 3);
  EXPECT_EQ(presolve_mip_status_from_error(p, ZRVERR_PRESOLVE_TIME_LIMIT, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 108);
  EXPECT_EQ(presolve_mip_status_from_error(p, ZRVERR_PRESOLVE_UNBOUNDED, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 118);
  EXPECT_EQ(presolve_mip_status_from_error(p, 1001, lp_ticks(env)), 1001);
  lp_free(env, &p);
}

// ---------------------------------------------------------------------------
// The driver.

TEST_F(PresolveTest, TinyInfeasibleAndUnboundedModels) {
  struct Case {
    const char *what;
    DenseModel m;
    int reduce;
    int status;
    int solstat;  // the problem's status once the optimizer maps the outcome
  } cases[] = {
      {"empty row", lp({1}, {0}, {1}, {{0}, {1}}, {'G', 'L'}, {1, 1}), 3, ZRVERR_PRESOLVE_INFEASIBLE, 3},
      {"forcing row", lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {'G'}, {3}), 3, ZRVERR_PRESOLVE_INFEASIBLE, 3},
      {"crossed bounds", lp({1, 1}, {2, 0}, {1, 1}, {{0, 1}}, {'L'}, {1}), 3, ZRVERR_PRESOLVE_INFEASIBLE, 3},
      {"empty column", lp({-1, 1}, {0, 0}, {INF, 1}, {{0, 1}}, {'L'}, {1}), 3, ZRVERR_PRESOLVE_INF_OR_UNBD, 4},
      {"empty column, dual only", lp({-1, 1}, {0, 0}, {INF, 1}, {{0, 1}}, {'L'}, {1}), 2, ZRVERR_PRESOLVE_UNBOUNDED, 2},
      {"no reductions", lp({1, 1}, {2, 0}, {1, 1}, {{0, 1}}, {'L'}, {1}), 0, 0, 0},
  };
  for (Case &c : cases) {
    set_int(ZRV_PARAM_REDUCE, c.reduce);
    Problem *p = model(c.m);
    const int st = presolve_lp(env, p, 1);
    EXPECT_EQ(st, c.status) << c.what;
    if (st) {
      EXPECT_EQ(p->presolve, nullptr) << c.what;  // released on failure
      EXPECT_EQ(presolve_status_from_error(env, p, st, lp_ticks(env)), 0) << c.what;
      EXPECT_EQ(p->solstat, c.solstat) << c.what;
    }
    lp_free(env, &p);
  }
  set_int(ZRV_PARAM_REDUCE, 3);
}

TEST_F(PresolveTest, NarrowingOfInfeasibleOrUnbounded) {
  // A column fixed at an infinite value: "infeasible or unbounded", which
  // reads as infeasible without dual reductions.
  DenseModel m = lp({1, 1}, {INF, 0}, {INF, 1}, {{1, 1}}, {'L'}, {5});
  const int want[][2] = {{3, ZRVERR_PRESOLVE_INF_OR_UNBD}, {1, ZRVERR_PRESOLVE_INFEASIBLE}};
  for (auto &w : want) {
    results.clear();
    set_int(ZRV_PARAM_REDUCE, w[0]);
    Problem *p = model(m);
    EXPECT_EQ(presolve_lp(env, p, 1), w[1]) << "REDUCE " << w[0];
    EXPECT_EQ(results.rfind("Column 'x0' set to infinite lower bound.\n", 0), 0u) << results;
    lp_free(env, &p);
  }
  set_int(ZRV_PARAM_REDUCE, 3);
}

namespace {

int stop_presolve(Environment *, void *, int wherefrom, void *handle) {
  int *calls = static_cast<int *>(handle);
  ++*calls;
  return wherefrom == 7 ? 1 : 0;
}

}  // namespace

TEST_F(PresolveTest, CallbackStopsPresolve) {
  int calls = 0;
  ASSERT_EQ(env_set_lp_callback(env, stop_presolve, &calls), 0);
  Problem *p = model(lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {'L'}, {1}));
  EXPECT_EQ(presolve_lp(env, p, 1), ZRVERR_PRESOLVE_ABORTED);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p->presolve, nullptr);
  EXPECT_EQ(presolve_status_from_error(env, p, ZRVERR_PRESOLVE_ABORTED, lp_ticks(env)), 0);
  EXPECT_EQ(p->solstat, 13);
  env_set_lp_callback(env, nullptr, nullptr);
  lp_free(env, &p);
}

TEST_F(PresolveTest, SummaryLinesAndTheirSwitch) {
  DenseModel m = lp({1, 1, 1}, {0, 0, 2}, {1, 1, 2}, {{1, 1, 1}, {1, -1, 0}}, {'L', 'G'}, {5, 0});
  Problem *p = model(m);
  ASSERT_EQ(presolve_lp(env, p, 1), 0);
  EXPECT_TRUE(std::regex_match(
      results, std::regex("Tried aggregator 1 time\\.\n[^]*Presolve time = [0-9]+\\.[0-9]{2} sec\\. "
                          "\\([0-9]+\\.[0-9]{2} ticks\\)\n")))
      << results;
  lp_free(env, &p);
  // Presolve off: one pass, no aggregator.
  results.clear();
  set_int(ZRV_PARAM_PREIND, 0);
  p = model(m);
  ASSERT_EQ(presolve_lp(env, p, 1), 0);
  EXPECT_EQ(results.rfind("Tried aggregator 0 times.\n", 0), 0u) << results;
  lp_free(env, &p);
  set_int(ZRV_PARAM_PREIND, 1);
  results.clear();
  set_int(1043, 0);
  p = model(m);
  ASSERT_EQ(presolve_lp(env, p, 1), 0);
  EXPECT_EQ(results, "");
  lp_free(env, &p);
  set_int(1043, 1);
}

TEST_F(PresolveTest, TwoRunsGiveTheSameLogAndTicks) {
  DenseModel m = ring_model();
  std::string logs[2];
  uint64_t ticks[2];
  for (int run = 0; run < 2; ++run) {
    results.clear();
    Problem *p = model(m);
    const uint64_t before = lp_ticks(env)->count;
    ASSERT_EQ(presolve_lp(env, p, 2), 0);
    ticks[run] = lp_ticks(env)->count - before;
    logs[run] = std::regex_replace(results, std::regex("[0-9]+\\.[0-9]+ sec"), "S sec");
    logs[run] = std::regex_replace(logs[run], std::regex("\\([0-9]+\\.[0-9]+ ticks"), "(T ticks");
    lp_free(env, &p);
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
}

TEST_F(PresolveTest, ReducedProblemKeepsTheOptimum) {
  // min x0 + 2 x1 + 3 x2 + x3
  //   r0: x0 + x1 >= 2          forcing with x0, x1 in [0, 1]
  //   r1: x0 + x2 + x3 >= 2.5   what is left after the forcing row
  //   r2: x2 + x3 <= 5          redundant (x2 <= 4)
  //   x3 fixed at 0.5 by its bounds.
  // By hand: x0 = x1 = 1, x3 = 0.5, x2 = 1, objective 1 + 2 + 3 + 0.5 = 6.5.
  Problem *p = model(lp({1, 2, 3, 1}, {0, 0, 0, 0.5}, {1, 1, 4, 0.5}, {{1, 1, 0, 0}, {1, 0, 1, 1}, {0, 0, 1, 1}},
                        {'G', 'G', 'L'}, {2, 2.5, 5}));
  // Only the frame's own reductions (empty and fixed columns, empty rows,
  // forcing and redundant rows): the others would settle the whole model.
  ASSERT_EQ(param_set_long(env, 1145, 0x7ffff & ~(0x4 | 0x8 | 0x200)), 0);
  ASSERT_EQ(presolve_lp(env, p, 2), 0);
  ASSERT_EQ(param_set_long(env, 1145, 0), 0);
  Problem *reduced = presolve_reduced(p);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->data->ncols, 1);
  EXPECT_EQ(reduced->data->nrows, 1);
  set_int(ZRV_PARAM_PREIND, 0);
  ASSERT_EQ(ZRVdualopt(env, reduced), 0);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, reduced, &obj), 0);
  EXPECT_NEAR(obj, 6.5, 1e-9);
  set_int(ZRV_PARAM_PREIND, 1);
  lp_free(env, &p);
}

TEST_F(PresolveTest, SmallPublicModelsKeepTheActivityInvariant) {
  // Every primitive is checked on the way (debug builds); at the end the
  // record's activities agree with the working bounds.
  int ran = 0;
  for (const char *name : {"afiro", "adlittle", "sc50a", "kb2", "boeing2", "sc205"}) {
    std::string why;
    Problem *p = netlib(name, &why);
    if (!p) continue;
    ++ran;
    ASSERT_EQ(presolve_setup(env, p, 2, 0), 0) << name;
    PresolveData *pd = p->presolve;
    presolve_reset_row_activity(pd, lp_ticks(env));
    ASSERT_EQ(presolve_lists_create(pd), 0);
    ASSERT_EQ(presolve_empty_columns(env, pd), 0) << name;
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(presolve_forcing_rows(env, p), 0) << name;
      ASSERT_EQ(presolve_empty_rows(env, p), 0) << name;
      ASSERT_EQ(presolve_round_end(env, pd), 0) << name;
    }
    int32_t bad = 0;
    EXPECT_EQ(presolve_check_activity(pd, &bad), 1) << name << " row " << bad;
    lp_free(env, &p);
    ASSERT_EQ(presolve_lp(env, p = netlib(name, &why), 2), 0) << name;
    lp_free(env, &p);
  }
  if (ran == 0) GTEST_SKIP() << "no public model found";
}

TEST_F(PresolveTest, AllocationFailureReleasesTheRecordAndLeavesTheModel) {
  // Every allocation of a run made to fail in turn: the run answers 1001 (or
  // gets through when the failure hits nothing it needs), the record is gone
  // after a failure, and the model reads as before.
  const DenseModel m = lp({1, 2, 3, 1}, {0, 0, 0, 0.5}, {1, 1, 4, 0.5}, {{1, 1, 0, 0}, {1, 0, 1, 1}, {0, 0, 1, 1}},
                          {'G', 'G', 'L'}, {2, 2.5, 5});
  int failures = 0;
  for (int64_t nth = 1; nth < 400; ++nth) {
    Problem *p = model(m);
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = presolve_lp(env, p, 2);
      fired = fail.fired();
    }
    if (st) {
      ++failures;
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << nth;
      EXPECT_EQ(p->presolve, nullptr) << "allocation " << nth;
    }
    const LpData *d = p->data;
    EXPECT_EQ(d->nrows, 3);
    EXPECT_EQ(d->ncols, 4);
    EXPECT_EQ(coef(p, 1, 2), 1.0);
    EXPECT_EQ(d->lb[3], 0.5);
    EXPECT_EQ(d->rhs[1], 2.5);
    lp_free(env, &p);
    if (!fired) break;  // the run needs fewer allocations than nth
  }
  EXPECT_GT(failures, 0);
}
