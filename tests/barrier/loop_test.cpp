// The normal-equations barrier end to end on hand-solved LPs: every variant
// reaches the known optimum, infeasible and unbounded LPs get their
// statuses, limits and aborts keep or release the work as they must, and the
// termination test gives each outcome on a synthetic iterate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "barrier/interior/barrier_entry.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/barrier_records.h"
#include "alloc_failure.h"
#include "entries/entry_fixture.h"
#include "netlib_check.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

// min -x1 - 2x2 + 2x4
//   r1:  x1 + x2       <= 5
//   r2:      -x2 + x3   = 0
//   r3:  2 <= x1 + x4  <= 6
//   r4:       x3 + x4  >= 1
//   0 <= x1 <= 4, x2 >= 0, x3 free, 1 <= x4 <= 3.
// Optimum -7 at x = (1, 4, 4, 1) (solved by hand: x2 = x3 is pushed up by r1
// until x1 + x4 reaches its lower limit with x4 at its bound).
DenseModel every_shape() {
  DenseModel m;
  m.obj = {-1, -2, 0, 2};
  m.lb = {0, 0, -1e20, 1};
  m.ub = {4, 1e20, 1e20, 3};
  m.rhs = {5, 0, 2, 1};
  m.sense = {'L', 'E', 'R', 'G'};
  m.rng = {0, 0, 4, 0};
  m.a = {{1, 1, 0, 0}, {0, -1, 1, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}};
  return m;
}
const double kOptimum = -7.0;
const double kX[4] = {1, 4, 4, 1};

// Infeasible: x1 + x2 >= 3 and x1 + x2 <= 1 with x >= 0.
DenseModel infeasible() {
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {1e20, 1e20};
  m.rhs = {3, 1};
  m.sense = {'G', 'L'};
  m.a = {{1, 1}, {1, 1}};
  return m;
}

// Unbounded: min -x1 - x2 with x1 - x2 <= 1, x1 + 2 x2 >= 1, x >= 0.
DenseModel unbounded() {
  DenseModel m;
  m.obj = {-1, -1};
  m.lb = {0, 0};
  m.ub = {1e20, 1e20};
  m.rhs = {1, 1};
  m.sense = {'L', 'G'};
  m.a = {{1, -1}, {1, 2}};
  return m;
}

class BarrierLoop : public DrvTest {
 protected:
  // The barrier on the problem as it is (no presolve in front), on a team of
  // one as the drivers run it.
  int run(Problem *lp) {
    struct Call {
      Problem *lp;
    } call{lp};
    auto body = [](Environment *e, void *arg) {
      int32_t near = 0;
      int st = limit_push(e);
      if (!st) st = barrier_on_problem(e, static_cast<Call *>(arg)->lp, 1, &near, nullptr);
      limit_pop(e);
      return st;
    };
    return team_run(env, &call, body, team_max_size(env), team_needed(env), 0);
  }
  void expect_optimum(Problem *lp, double tol) {
    ASSERT_NE(lp->solution, nullptr);
    EXPECT_EQ(lp->solstat, 1);
    EXPECT_NEAR(lp->solution->objective, kOptimum, tol);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(lp->solution->x[j], kX[j], 1e3 * tol) << j;
    EXPECT_GT(lp->solution->bar_itcnt, 0);
    EXPECT_EQ(lp->data->sense[2], 'R');
  }
};

// Every algorithm, start and correction setting reaches the optimum of the
// LP with every row sense, a free column and both bound kinds.
TEST_F(BarrierLoop, HandSolvedAcrossVariants) {
  struct Setting {
    int alg, start;
    int64_t maxcor;
  };
  std::vector<Setting> settings;
  for (int alg = 0; alg <= 3; ++alg)
    for (int start = 1; start <= 4; ++start) settings.push_back({alg, start, -1});
  for (int64_t maxcor : {0, 5}) settings.push_back({0, 1, maxcor}), settings.push_back({3, 1, maxcor});
  for (const Setting &s : settings) {
    SCOPED_TRACE("BARALG " + std::to_string(s.alg) + " BARSTARTALG " + std::to_string(s.start) + " BARMAXCOR " +
                 std::to_string(s.maxcor));
    param_set_int(env, ZRV_PARAM_BARALG, s.alg);
    param_set_int(env, ZRV_PARAM_BARSTARTALG, s.start);
    param_set_long(env, ZRV_PARAM_BARMAXCOR, s.maxcor);
    Problem *lp = model(every_shape());
    ASSERT_EQ(run(lp), 0) << errors;
    expect_optimum(lp, 1e-6);
    EXPECT_EQ(lp->barrier_work, nullptr);
    lp_free(env, &lp);
  }
}

// Infeasible and unbounded LPs: the self-dual forms tell them apart; the
// standard form may also end undecided (6), or see the unbounded objective
// leave its range (21).
TEST_F(BarrierLoop, InfeasibleAndUnbounded) {
  for (int alg = 0; alg <= 3; ++alg) {
    SCOPED_TRACE("BARALG " + std::to_string(alg));
    param_set_int(env, ZRV_PARAM_BARALG, alg);
    Problem *lp = model(infeasible());
    ASSERT_EQ(run(lp), 0) << errors;
    if (alg < 3) {
      EXPECT_EQ(lp->solstat, 3);
    } else {
      EXPECT_TRUE(lp->solstat == 3 || lp->solstat == 6) << lp->solstat;
    }
    lp_free(env, &lp);
    lp = model(unbounded());
    ASSERT_EQ(run(lp), 0) << errors;
    if (alg < 3) {
      EXPECT_EQ(lp->solstat, 2);
    } else {
      EXPECT_TRUE(lp->solstat == 2 || lp->solstat == 6 || lp->solstat == 21) << lp->solstat;
    }
    lp_free(env, &lp);
  }
}

// An iteration limit keeps the work object, even after no iteration; the
// next run resumes from it and continues the iteration count.
TEST_F(BarrierLoop, IterationLimitKeepsWorkAndResumes) {
  Problem *lp = model(every_shape());
  param_set_long(env, ZRV_PARAM_BARITLIM, 0);
  ASSERT_EQ(run(lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 10);
  EXPECT_NE(lp->barrier_work, nullptr);
  EXPECT_EQ(lp->data->sense[2], 'R');

  param_set_long(env, ZRV_PARAM_BARITLIM, 3);
  ASSERT_EQ(run(lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 10);
  EXPECT_EQ(lp->solution->bar_itcnt, 3);
  ASSERT_NE(lp->barrier_work, nullptr);

  param_set_long(env, ZRV_PARAM_BARITLIM, PARAM_LONG_INFINITY);
  ASSERT_EQ(run(lp), 0) << errors;
  expect_optimum(lp, 1e-6);
  EXPECT_GT(lp->solution->bar_itcnt, 3);
  EXPECT_EQ(lp->barrier_work, nullptr);
  lp_free(env, &lp);
}

// Through the exported entry: an iteration limit, then ADVIND 1 resumes the
// kept work to the same optimum with the count continued; ADVIND 0 starts
// afresh with the fresh run's count.
TEST_F(BarrierLoop, WarmRestartThroughTheFrame) {
  std::string why;
  Problem *lp = netlib("afiro", &why);
  if (!lp) GTEST_SKIP() << why;
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  ASSERT_EQ(lp->solstat, 1);
  double fresh_obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &fresh_obj), 0);
  const int fresh_its = ZRVgetbaritcnt(env, lp);

  param_set_long(env, ZRV_PARAM_BARITLIM, 5);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 10);
  EXPECT_EQ(ZRVgetbaritcnt(env, lp), 5);
  param_set_long(env, ZRV_PARAM_BARITLIM, PARAM_LONG_INFINITY);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_EQ(lp->solstat, 1);
  EXPECT_NEAR(obj, fresh_obj, 1e-6 * (1 + std::fabs(fresh_obj)));
  EXPECT_GT(ZRVgetbaritcnt(env, lp), 5);

  param_set_long(env, ZRV_PARAM_BARITLIM, 5);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  param_set_long(env, ZRV_PARAM_BARITLIM, PARAM_LONG_INFINITY);
  param_set_int(env, ZRV_PARAM_ADVIND, 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 1);
  EXPECT_EQ(ZRVgetbaritcnt(env, lp), fresh_its);
  lp_free(env, &lp);
}

// Asks to stop at its n-th call (counting down in the handle).
int abort_at(ZRVENVptr, void *, int, void *handle) { return --*static_cast<int *>(handle) == 0; }

// Stops from outside: a callback that asks to stop turns even an optimal
// test into an abort (and keeps the work after iterations), one that stops
// before the first iteration releases the work and hands back the starting
// iterate in the problem's row order; a deterministic time limit likewise;
// the ranged row reads 'R' after every outcome.
TEST_F(BarrierLoop, OutsideStops) {
  Problem *lp = model(every_shape());
  ASSERT_EQ(run(lp), 0) << errors;
  const int its = static_cast<int>(lp->solution->bar_itcnt);
  int calls = its + 1;  // the last call is the one whose test converged
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, abort_at, &calls), 0);
  ASSERT_EQ(run(lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 13);
  EXPECT_EQ(lp->solution->bar_itcnt, its);
  EXPECT_NE(lp->barrier_work, nullptr);
  bar_free_work(lp, env_counter(env));

  calls = 1;
  ASSERT_EQ(run(lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 13);
  EXPECT_EQ(lp->barrier_work, nullptr);  // stopped before the first iteration
  EXPECT_EQ(lp->data->sense[2], 'R');

  // The starting iterate comes back in the problem's row order: the
  // equality rows carry no slack, the inequalities a positive one, each at
  // its own row. The dense first row makes the factor order differ from the
  // problem's (it is eliminated last).
  DenseModel d;
  d.obj = {1, 1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {10, 10, 10, 10};
  d.rhs = {10, 0, 0, 1};
  d.sense = {'L', 'E', 'E', 'G'};
  d.a = {{1, 1, 1, 1}, {0, -1, 1, 0}, {1, 0, 0, -1}, {0, 0, 1, 1}};
  Problem *q = model(d);
  calls = 1;
  ASSERT_EQ(run(q), 0) << errors;
  EXPECT_EQ(q->solstat, 13);
  EXPECT_GT(q->solution->slack[0], 0.0);
  EXPECT_EQ(q->solution->slack[1], 0.0);
  EXPECT_EQ(q->solution->slack[2], 0.0);
  EXPECT_GT(q->solution->slack[3], 0.0);
  lp_free(env, &q);
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);

  param_set_dbl(env, ZRV_PARAM_DETTILIM, 1e-9);
  ASSERT_EQ(run(lp), 0) << errors;
  EXPECT_EQ(lp->solstat, 25);
  EXPECT_EQ(lp->barrier_work, nullptr);
  EXPECT_EQ(lp->data->sense[2], 'R');
  lp_free(env, &lp);
}

// The display level changes what is printed, never the run: no line at 0
// (the timing lines follow the simplex display), and the same iterations
// and deterministic time at 0 and 2.
TEST_F(BarrierLoop, DisplayCostsNoTicks) {
  uint64_t ticks[2];
  int64_t its[2];
  for (int level : {0, 2}) {
    param_set_int(env, ZRV_PARAM_BARDISPLAY, level);
    param_set_int(env, ZRV_PARAM_SIMDISPLAY, level ? 1 : 0);
    param_set_long(env, ZRV_PARAM_BARMAXCOR, 3);
    Problem *lp = model(every_shape());
    results.clear();
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(run(lp), 0) << errors;
    ticks[level / 2] = env_counter(env)->count - before;
    its[level / 2] = lp->solution->bar_itcnt;
    if (level == 0) {
      EXPECT_TRUE(results.empty()) << results;
    } else {
      EXPECT_NE(results.find("Itn"), std::string::npos) << results;
    }
    lp_free(env, &lp);
  }
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
}

// Every allocation of a run failing in turn: the run reaches the optimum,
// ends non-optimal from its best iterate (a failed factorization), or ends
// with the error, never with a made-up answer; the problem always gets its
// rows back in its own order (also when the scratch of that renumbering
// cannot be had), its ranged row, and no work object.
TEST_F(BarrierLoop, AllocationFailuresEndCleanly) {
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  const DenseModel m = every_shape();
  Problem *lp = model(m);
  int failures = 0;
  for (int64_t nth = 1; nth < 5000; ++nth) {
    int result;
    bool fired;
    {
      FailAllocation fail(nth);
      result = run(lp);
      fired = fail.fired();
    }
    if (!fired) break;
    SCOPED_TRACE("allocation " + std::to_string(nth));
    if (result == 0 && lp->solstat == 1) {
      EXPECT_NEAR(lp->solution->objective, kOptimum, 1e-6);
    } else if (result == 0) {
      EXPECT_EQ(lp->solstat, 6);
    } else {
      ++failures;
    }
    EXPECT_EQ(lp->barrier_work, nullptr);
    EXPECT_EQ(lp->data->sense[2], 'R');
    EXPECT_EQ(lp->data->rhs[1], 0.0);  // rows back in their own order
    EXPECT_EQ(lp->data->rhs[3], 1.0);
    lp_clear_status(lp);
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(run(lp), 0);
  expect_optimum(lp, 1e-6);
  lp_free(env, &lp);
}

// ---------------------------------------------------------------------------
// The termination test on synthetic iterates of a small work object.

class BarrierTermination : public DrvTest {
 protected:
  Problem *lp = nullptr;
  BarrierWork *work = nullptr;
  int64_t k_first = -1;
  double best_tol = 1e-8;

  void SetUp() override {
    DrvTest::SetUp();
    lp = model(every_shape());
    int st = 0;
    work = bar_work_create(env, lp, &st);
    ASSERT_NE(work, nullptr) << st;
    ASSERT_EQ(bar_iterate_create(work, env_counter(env)), 0);
    ASSERT_EQ(bar_state_create(env, work, 0), 0);
    BarrierIterate *it = work->iterate;
    BarrierState *s = work->state;
    const int64_t nm = int64_t(work->lp->cols) + work->lp->rows;
    for (int64_t k = 0; k < nm; ++k) it->x[k] = 2.0, it->z[k] = 0.0, s->r_d[k] = 0.0;
    for (int32_t i = 0; i < work->lp->rows; ++i) it->y[i] = 0.0, s->r_p[i] = 0.0;
    for (auto &ring : s->hist)
      for (double &v : ring) v = 1e75;
    s->selfdual = 0;
    s->primal_feasible_seen = s->dual_feasible_seen = 0;
    s->x_norm_ref = 2.0;
    it->tau = 1.0;
    it->kappa = 0.0;
    // A converged iterate: objectives equal, residuals and complementarity
    // below the tolerances.
    it->primal_obj = it->dual_obj = 5.0;
    it->gap = 0.0;
    it->compl_ = 1e-12;
    it->prim_inf = it->upper_inf = it->dual_inf = 0.0;
    it->prim_inf_max = it->upper_inf_max = it->dual_inf_max = 0.0;
    it->prim_rel = it->dual_rel = 0.0;
    it->norm_x = it->norm_x_cols = it->norm_y = it->norm_z = 1.0;
    it->infeas_shrinking = 0;
  }
  void TearDown() override {
    bar_work_free(&work, env_counter(env));
    lp_free(env, &lp);
    DrvTest::TearDown();
  }
  int test(int64_t k, int64_t pairs = 4) {
    double c, p, o;
    return barrier_termination(env, work, &c, pairs, k, &p, &o, 0, &k_first, &best_tol, 50);
  }
};

TEST_F(BarrierTermination, OneIteratePerOutcome) {
  BarrierIterate *it = work->iterate;
  BarrierState *s = work->state;
  EXPECT_EQ(test(3), BAR_OPTIMAL);

  // Iteration limit first of all.
  param_set_long(env, ZRV_PARAM_BARITLIM, 3);
  EXPECT_EQ(test(3), BAR_ITERATION_LIMIT);
  param_set_long(env, ZRV_PARAM_BARITLIM, PARAM_LONG_INFINITY);

  // Small mu with a gap that does not close: not before iteration 10, then
  // the residual parts of the gap decide.
  it->primal_obj = 5.0;
  it->dual_obj = 4.0;
  it->gap = 1.0;
  it->prim_inf = it->dual_inf = 1.0;
  it->prim_rel = it->dual_rel = 0.5;
  it->prim_inf_max = it->dual_inf_max = 1.0;
  EXPECT_EQ(test(5), BAR_CONTINUE);
  it->y[0] = 1.0;
  s->r_p[0] = 1.0;  // dual ray: y . r_p large against the complementarity
  EXPECT_EQ(test(12), BAR_PRIMAL_INFEASIBLE);
  s->r_p[0] = 0.0;
  s->r_d[0] = 1.0;  // primal ray
  EXPECT_EQ(test(12), BAR_DUAL_INFEASIBLE);
  s->r_d[0] = 0.0;
  EXPECT_EQ(test(12), BAR_STALLED);

  // Stall: no progress over 20 iterations from stall_from on.
  it->compl_ = 1.0;
  for (auto &ring : s->hist)
    for (double &v : ring) v = 1.0;
  s->hist[1][60 % 20] = 1.0;
  EXPECT_EQ(test(60), BAR_STALLED);
  for (auto &ring : s->hist)
    for (double &v : ring) v = 1e75;

  // Objective range and blow-up. Beyond the default range, which is no
  // limit, an objective gives the verdict it shows; beyond a range the caller
  // set, the limit statuses.
  it->primal_obj = -1e21;
  EXPECT_EQ(test(5), BAR_DUAL_INFEASIBLE);
  it->primal_obj = 5.0;
  it->dual_obj = 1e21;
  EXPECT_EQ(test(5), BAR_PRIMAL_INFEASIBLE);
  param_set_dbl(env, ZRV_PARAM_BAROBJRNG, 1e6);
  it->dual_obj = 2e6;
  EXPECT_EQ(test(5), BAR_DUAL_OBJ_LIMIT);
  it->dual_obj = 4.0;
  it->primal_obj = -2e6;
  EXPECT_EQ(test(5), BAR_PRIMAL_OBJ_LIMIT);
  it->primal_obj = 5.0;
  param_set_dbl(env, ZRV_PARAM_BAROBJRNG, 1e20);
  it->dual_obj = 4.0;
  it->norm_x = 1e76;
  EXPECT_EQ(test(5), BAR_NUMERICAL);
  it->norm_x = 1.0;
  it->compl_ = NAN;  // a measure that is not a number ends the run
  EXPECT_EQ(test(5), BAR_NUMERICAL);
  it->compl_ = 1.0;

  // Growth of a feasible iterate: an unbounded optimal face.
  s->primal_feasible_seen = 1;
  it->primal_obj = 0.5;
  it->dual_obj = 0.4;
  it->gap = 0.1;
  it->compl_ = 0.1;
  for (int64_t k = 0; k < int64_t(work->lp->cols) + work->lp->rows; ++k) it->x[k] = 1e13;
  EXPECT_EQ(test(5), BAR_UNBOUNDED_FACE);

  // A tighter target: the first acceptable iterate only marks k_first.
  for (int64_t k = 0; k < int64_t(work->lp->cols) + work->lp->rows; ++k) it->x[k] = 2.0;
  it->primal_obj = it->dual_obj = 5.0;
  it->gap = 0.0;
  it->compl_ = 1e-12;
  it->prim_inf = it->dual_inf = it->prim_inf_max = it->dual_inf_max = 0.0;
  it->prim_rel = it->dual_rel = 0.0;
  param_set_dbl(env, kParamBarTighten.number, 0.1);
  EXPECT_EQ(test(7), BAR_CONTINUE);
  EXPECT_EQ(k_first, 7);
  EXPECT_EQ(test(8), BAR_OPTIMAL);
}

// The self-dual verdicts: tau vanishing against kappa with tiny residuals
// decides infeasibility by the signs of the objectives.
TEST_F(BarrierTermination, SelfDualInfeasibility) {
  BarrierIterate *it = work->iterate;
  BarrierState *s = work->state;
  s->selfdual = 1;
  s->ratio_norm = 1.0;
  for (double &r : s->ratio_hist) r = 1.0;
  it->tau = 1e-9;
  it->kappa = 1.0;
  it->primal_obj = 1.0;  // tau P = 1e-9: primal infeasible
  it->dual_obj = 5e8;
  it->compl_ = 1.0;
  EXPECT_EQ(test(12), BAR_PRIMAL_INFEASIBLE);
  it->primal_obj = -1e9;  // P' = -1 with D' = 0: dual infeasible
  it->dual_obj = 0.0;
  EXPECT_EQ(test(12), BAR_DUAL_INFEASIBLE);
  // tau/kappa repeating after ten iterations: no progress.
  it->tau = 1.0;
  it->kappa = 1.0;
  it->primal_obj = 5.0;
  it->dual_obj = 4.0;
  it->gap = 1.0;
  EXPECT_EQ(test(12), BAR_NUMERICAL);
}

}  // namespace

// The barrier with its automatic crossover, where a team races the primal
// and the dual crossover: in the deterministic order the ticks of a solve
// are the same solve after solve in one process, while other threads load
// every processor so that the race's members start and finish at random
// moments (a loser finishing before the winner's signal, or locking while
// the winner sleeps, once carried its tie units into the caller's ticks).
TEST(BarrierTicks, SameTicksEverySolveUnderLoad) {
  struct Case {
    const char *file;
    double optimum;  // published Netlib optima
  } cases[] = {{"netlib/afiro.mps.gz", -4.6475314286e+02}, {"netlib/sc50a.mps.gz", -6.4575077059e+01}};
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < cores; ++i)
    load.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x + 1;
    });
  bool ran = false;
  for (const Case &c : cases) {
    if (!test_data_has(c.file)) continue;
    ran = true;
    for (int threads : {0, 4}) {
      int st = 0;
      ZRVENVptr env = ZRVopenZARNO(&st);
      ASSERT_NE(env, nullptr);
      ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
      ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
      std::vector<double> ticks;
      for (int run = 0; run < 60; ++run) {
        ZRVLPptr lp = ZRVcreateprob(env, &st, "ticks");
        ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(c.file).c_str(), nullptr), 0);
        double before = 0, after = 0, obj = 0;
        ASSERT_EQ(ZRVgetdettime(env, &before), 0);
        ASSERT_EQ(ZRVbaropt(env, lp), 0);
        ASSERT_EQ(ZRVgetdettime(env, &after), 0);
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, c.optimum, 1e-6 * std::fabs(c.optimum)) << c.file;
        ticks.push_back(after - before);
        ZRVfreeprob(env, &lp);
      }
      for (size_t k = 1; k < ticks.size(); ++k)
        EXPECT_NEAR(ticks[k], ticks[0], 1e-6) << c.file << " threads " << threads << " solve " << k;
      ZRVcloseZARNO(&env);
    }
  }
  stop = true;
  for (auto &t : load) t.join();
  if (!ran) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
}
