// The zero-objective presolved sub-MIP: the fixings of its activity
// analysis as presolve sees them, the point mapped back from presolve, and
// what it leaves of the problem and the environment on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/zero_objective_presolve.h"
#include "mip/incumbent/incumbent.h"
#include "runtime/status_codes.h"
#include "test_mip_presolve.h"

namespace {

// What the presolve operation saw of the problem and the environment.
struct PresolveSeen {
  int calls = 0;
  std::vector<double> lb, ub, obj;
  int display = -1;
  int32_t pool = 0;
  bool callbacks_cleared = false;
  int answer = 0;  // nonzero: returned instead of presolving
};
PresolveSeen *seen = nullptr;

// The test presolve, recording what it was handed.
int test_presolve(Environment *env, Problem *lp) {
  PresolveSeen *s = seen;
  if (s) {
    const LpData *d = lp->data;
    ++s->calls;
    s->lb.assign(d->lb, d->lb + d->ncols);
    s->ub.assign(d->ub, d->ub + d->ncols);
    s->obj.assign(d->obj, d->obj + d->ncols);
    s->display = kParamMipdisplay.get(env);
    s->pool = kParamSolnpoolcapacity.get(env);
    void **words = env_mip_callback_words(env);
    s->callbacks_cleared = words[CB_MIP_INCUMBENT] == nullptr;
    if (s->answer) return s->answer;
  }
  return test_mip_presolve(env, lp);
}

int incumbent_cb(ZRVENVptr, void *, int, void *, double, double *, int *isfeas, int *useraction) {
  *isfeas = 1;
  *useraction = 0;
  return 0;
}

class ZeroObjectivePresolveTest : public HeurNodeTest {
 protected:
  HeurSearchOps ops{};
  PresolveSeen s;
  std::vector<double> lb0, ub0, obj0;

  void SetUp() override {
    HeurNodeTest::SetUp();
    seen = &s;
  }
  void TearDown() override {
    seen = nullptr;
    HeurNodeTest::TearDown();
  }
  void columns(std::vector<char> types, std::vector<double> obj, std::vector<double> lo, std::vector<double> up) {
    ASSERT_EQ(ZRVnewcols(env, lp, static_cast<int>(types.size()), obj.data(), lo.data(), up.data(), types.data(),
                         nullptr),
              0);
  }
  // The records, the context on the MIP problem with the test presolve.
  void records() {
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    ops = *mip_heur_search_ops();
    ops.mip_presolve = test_presolve;
    ctx.search = &ops;
    lb0.assign(lp->data->lb, lp->data->lb + data.n);
    ub0.assign(lp->data->ub, lp->data->ub + data.n);
    obj0.assign(lp->data->obj, lp->data->obj + data.n);
  }
  int run(int64_t nodes = 9223372036800000000LL, int32_t *flag = nullptr) {
    return heur_zero_objective_submip(&ctx, nodes, flag);
  }
  // The problem as it came: bounds, objective, no presolve record.
  void expect_problem_as_before() {
    EXPECT_EQ(std::vector<double>(lp->data->lb, lp->data->lb + data.n), lb0);
    EXPECT_EQ(std::vector<double>(lp->data->ub, lp->data->ub + data.n), ub0);
    EXPECT_EQ(std::vector<double>(lp->data->obj, lp->data->obj + data.n), obj0);
    EXPECT_EQ(lp->presolve, nullptr);
  }
  bool has_incumbent() const { return incumbent_exists(rec->incumbent) != 0; }
};

// Step by step by hand: x1 has no safe direction but up, x0 goes to its
// lower bound, the single-entry x2 stays free; presolve then removes every
// column and the mapping alone yields the point.
TEST_F(ZeroObjectivePresolveTest, LockAnalysisFixesAndPresolveRemovingEveryColumnStillGivesThePoint) {
  columns({'B', 'B', 'B'}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  records();
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(s.calls, 1);
  EXPECT_EQ(s.lb, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(s.ub, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(s.obj, (std::vector<double>{0, 0, 0}));
  double z = 0;
  ASSERT_TRUE(expect_incumbent_feasible(&z));
  EXPECT_TRUE(z == 2 || z == 5) << z;
  expect_problem_as_before();
}

// The analysis on small models: which bounds presolve sees.
TEST_F(ZeroObjectivePresolveTest, FixingsOfTheAnalysisAsPresolveSeesThem) {
  struct Case {
    const char *what;
    std::vector<char> types;
    std::vector<double> obj, lo, up;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<char> senses;
    std::vector<double> rhs;
    std::vector<double> seen_lb, seen_ub;
    bool point;
  };
  const double inf = 1e20;
  const std::vector<Case> cases = {
      // The pending binaries all sit at 0 and y alone satisfies both rows:
      // no lock analysis.
      {"all pending columns at 0", {'B', 'B', 'C'}, {-1, -1, 1}, {0, 0, 0}, {1, 1, 10},
       {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, -1}}}, {'G', 'L'}, {1, 0},
       {0, 0, 0}, {0, 0, 10}, true},
      // z is unbounded above without up-locks: its rows are ignored, x
      // goes to 0 and z stays open (without the rule z blocks everything).
      {"free column", {'I', 'B'}, {1, 1}, {0, 0}, {inf, 1},
       {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}, {'G', 'G'}, {3, 0},
       {0, 0}, {inf, 0}, true},
      // x1 can go neither up nor down: nothing is fixed, the zero
      // objective still goes to presolve.
      {"undecidable column", {'I', 'I'}, {1, 1}, {0, 0}, {2, 2},
       {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}, {'E', 'E'}, {2, 0},
       {0, 0}, {2, 2}, false},
      // x0 would go to 3e9: every fixing is undone.
      {"fixing beyond 2.1e9", {'I', 'B'}, {1, 0}, {3e9, 0}, {3e9 + 4, 1},
       {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}, {'G', 'L'}, {3e9, 3e9 + 4},
       {3e9, 0}, {3e9 + 4, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    s = PresolveSeen{};
    columns(c.types, c.obj, c.lo, c.up);
    for (size_t i = 0; i < c.rows.size(); ++i) add_row(c.rows[i], c.senses[i], c.rhs[i]);
    records();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(s.calls, 1);
    EXPECT_EQ(s.lb, c.seen_lb);
    EXPECT_EQ(s.ub, c.seen_ub);
    EXPECT_EQ(s.obj, std::vector<double>(c.types.size(), 0.0));
    if (c.point) EXPECT_TRUE(expect_incumbent_feasible());
    expect_problem_as_before();
  }
}

TEST_F(ZeroObjectivePresolveTest, NothingIsDoneWithoutPresolveOrWithSemiContinuousColumns) {
  columns({'B', 'S'}, {1, 1}, {0, 2}, {1, 5});
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  add_row({{0, 1}, {1, -1}}, 'L', 1);
  records();
  int32_t flag = 7;
  EXPECT_EQ(run(1, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(s.calls, 0);
  expect_problem_as_before();
  // No presolve operation: never taken for "presolve removed everything".
  TearDown();
  SetUp();
  columns({'B', 'B', 'B'}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  records();
  ops.mip_presolve = nullptr;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(heur_zero_objective_submip(nullptr, 1, &flag), ZRVERR_NULL_POINTER);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(has_incumbent());
  expect_problem_as_before();
}

// Every parameter and callback the interface and the library read is as
// before the call, also when presolve stops or fails; meanwhile the display
// is off, the pool closed and the callbacks cleared.
TEST_F(ZeroObjectivePresolveTest, EnvironmentAndProblemAsBeforeOnEveryPath) {
  columns({'B', 'B', 'B'}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 7), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 12345), 0);
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, nullptr), 0);
  records();
  const CallerState before = CallerState::of(env);
  const struct {
    int answer, expected;
  } paths[] = {{ZRVERR_PRESOLVE_ABORTED, ZRV_MIP_ABORTED_NO_SOLUTION},
               {ZRVERR_PRESOLVE_TIME_LIMIT, ZRV_MIP_TIME_LIMIT_NO_SOLUTION},
               {ZRVERR_PRESOLVE_TICK_LIMIT, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION},
               {ZRVERR_NO_MEMORY, 0},
               {0, 0}};
  for (const auto &p : paths) {
    SCOPED_TRACE(p.answer);
    s = PresolveSeen{};
    s.answer = p.answer;
    EXPECT_EQ(run(), p.expected);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.display, 0);
    EXPECT_EQ(s.pool, -1);
    EXPECT_TRUE(s.callbacks_cleared);
    EXPECT_TRUE(CallerState::of(env) == before);
    expect_problem_as_before();
  }
  EXPECT_TRUE(expect_incumbent_feasible());
}

// A reduced problem that one node cannot settle: the flag, nothing found;
// without node limit the sub-MIP finds the point.
TEST_F(ZeroObjectivePresolveTest, NodeLimitFlagFromTheSubMip) {
  const std::vector<double> a = {12345, 23456, 34567, 45678, 56789, 67890, 78901, 89012, 90123, 10111};
  const int k = static_cast<int>(a.size());
  // The knapsack equality over the first k binaries, and k fixed columns
  // in rows of their own, which presolve removes.
  std::vector<char> types(2 * k, 'B');
  std::vector<double> obj(2 * k, 1.0), lo(2 * k, 0.0), up(2 * k, 1.0);
  for (int j = k; j < 2 * k; ++j) lo[j] = up[j] = 1;
  columns(types, obj, lo, up);
  std::vector<std::pair<int, double>> row;
  for (int j = 0; j < k; ++j) row.push_back({j, a[j]});
  add_row(row, 'E', a[1] + a[4] + a[6] + a[8]);
  for (int r = 0; r < 3; ++r) {
    std::vector<std::pair<int, double>> fixed;
    for (int j = k; j < 2 * k; ++j) fixed.push_back({j, 1.0 + r});
    add_row(fixed, 'L', (1.0 + r) * k);
  }
  records();
  int32_t flag = 0;
  ASSERT_EQ(run(1, &flag), 0);
  ASSERT_EQ(s.calls, 1);
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(has_incumbent());
  ASSERT_EQ(run(9223372036800000000LL, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(expect_incumbent_feasible());
  expect_problem_as_before();
}

// Jobs 1 and 4 through the dispatcher: nothing while the search has no MIP
// presolve; with one, the point and the node-limit flag in the out flag.
TEST_F(ZeroObjectivePresolveTest, JobsOneAndFourThroughTheTable) {
  columns({'B', 'B', 'B'}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  records();
  for (int32_t id : {1, 4}) {
    int32_t flag = 5;
    EXPECT_EQ(start_heur_run_job(env, mip_heur_search_ops(), lp, rec, id, nullptr, nullptr, &flag, 0), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(has_incumbent());
  }
  int32_t flag = 5;
  EXPECT_EQ(start_heur_run_job(env, &ops, lp, rec, 1, nullptr, nullptr, &flag, 0), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(expect_incumbent_feasible());
  expect_problem_as_before();
}

}  // namespace
