// The master's decisions over its solver set: the parameters it keeps to
// itself and the order of the termination test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "distmip/solverset.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

constexpr int64_t kNoLimit = INT64_C(9223372036800000000);

DistLimits no_limits() {
  return {.time_limit = 1e75, .dettime_limit = 1e75, .node_limit = kNoLimit, .solution_limit = kNoLimit,
          .iteration_limit = kNoLimit, .rel_gap = 1e-4, .abs_gap = 1e-6};
}

DistTermination running() {
  return {.status = 0, .solver_failed = 0, .nsolvers = 0, .error_status = nullptr, .incumbent = 1e75,
          .best_bound = -1e75, .seconds = 0, .ticks = 0, .nodes = 0, .solutions = 0, .iterations = 0,
          .terminate = nullptr};
}

}  // namespace

TEST(SolverSet, RunManagedParametersAreNotCopied) {
  for (int p : {ZRV_PARAM_SCRIND, ZRV_PARAM_TILIM, ZRV_PARAM_DETTILIM, ZRV_PARAM_APIENCODING, ZRV_PARAM_CUTLO,
                ZRV_PARAM_CUTUP, ZRV_PARAM_INTSOLLIM, ZRV_PARAM_NODELIM, ZRV_PARAM_POPULATELIM, 2133,
                ZRV_PARAM_INTSOLFILEPREFIX})
    EXPECT_EQ(distmip_param_is_run_managed(p), 1) << p;
  for (int p : {ZRV_PARAM_EPGAP, ZRV_PARAM_THREADS, ZRV_PARAM_MIPDISPLAY, ZRV_PARAM_PREIND, 2134})
    EXPECT_EQ(distmip_param_is_run_managed(p), 0) << p;
}

TEST(SolverSet, ErrorStatuses) {
  for (int s = 100; s <= 204; ++s)
    EXPECT_EQ(distmip_is_error_status(s), s == 109 || s == 110 || s == 116 || s == 117) << s;
}

// Each row changes the running state; the earlier test wins. Errors of the
// solvers by index: 0, 117, 110.
TEST(Termination, OrderOfTheTests) {
  using Change = void (*)(DistTermination *, DistLimits *);
  const Change none = [](DistTermination *, DistLimits *) {};
  const Change past_time = [](DistTermination *s, DistLimits *l) { l->time_limit = 1, s->seconds = 2; };
  const Change iterations = [](DistTermination *s, DistLimits *l) { l->iteration_limit = 3, s->iterations = 9; };
  const Change nodes = [](DistTermination *s, DistLimits *l) { l->node_limit = 5, s->nodes = 6; };
  struct Case {
    const char *what;
    Change change;
    bool failed, recorded, stop;
    int feasible_status, infeasible_status;
  } cases[] = {
      {"nothing", none, false, true, false, 0, 0},
      {"time", past_time, false, true, false, 107, 108},
      {"time reached, not past", [](DistTermination *s, DistLimits *l) { l->time_limit = 2, s->seconds = 2; },
       false, true, false, 0, 0},
      {"ticks", [](DistTermination *s, DistLimits *l) { l->dettime_limit = 1, s->ticks = 1.5; }, false, true,
       false, 131, 132},
      {"nodes", nodes, false, true, false, 105, 106},
      {"time before nodes", [](DistTermination *s, DistLimits *l) { l->node_limit = 5, s->nodes = 6, l->time_limit = 1, s->seconds = 2; },
       false, true, false, 107, 108},
      {"solutions", [](DistTermination *s, DistLimits *l) { l->solution_limit = 1, s->solutions = 1; }, false, true,
       false, 104, 104},
      {"iterations", iterations, false, true, false, 203, 204},
      {"decided", [](DistTermination *s, DistLimits *) { s->status = 118; }, true, true, true, 118, 118},
      {"failed solver over time", past_time, true, true, false, 116, 117},
      {"failed, no error recorded", past_time, true, false, false, 0, 0},
      {"terminate", none, false, true, true, 113, 114},
      {"terminate over iterations", iterations, false, true, true, 113, 114},
      {"nodes before terminate", nodes, false, true, true, 105, 106},
  };
  const int errors[3] = {0, 117, 110};
  const int zeros[3] = {0, 0, 0};
  const int stop = 1;
  for (const Case &c : cases) {
    for (bool feasible : {true, false}) {
      DistTermination s = running();
      DistLimits l = no_limits();
      s.nsolvers = 3;
      s.error_status = c.recorded ? errors : zeros;
      s.solver_failed = c.failed;
      if (c.stop) s.terminate = &stop;
      if (feasible) s.incumbent = 10, s.best_bound = 5;
      c.change(&s, &l);
      const int expect = feasible ? c.feasible_status : c.infeasible_status;
      EXPECT_EQ(distmip_check_termination(&s, &l), expect) << c.what << ", feasible " << feasible;
      EXPECT_EQ(s.status, expect);
    }
  }
}

TEST(Termination, GapsEndTheRun) {
  struct Case {
    double incumbent, bound, rel_gap, abs_gap;
    int status;
  } cases[] = {
      {10, 10 - 1e-11, 0, 0, 101},     // within 1e-10: optimal
      {10, 10.5, 0, 0, 101},           // bound past the incumbent
      {100, 99.995, 1e-4, 0, 102},     // relative gap 5e-5
      {100, 99.9, 1e-4, 0, 0},         // relative gap 1e-3
      {100, 99.9, 0, 0.1 + 1e-12, 102},  // absolute gap
      {-100, -100.005, 1e-4, 0, 102},  // relative to |incumbent|
  };
  for (const Case &c : cases) {
    DistTermination s = running();
    DistLimits l = no_limits();
    s.incumbent = c.incumbent;
    s.best_bound = c.bound;
    l.rel_gap = c.rel_gap;
    l.abs_gap = c.abs_gap;
    EXPECT_EQ(distmip_check_termination(&s, &l), c.status) << c.incumbent << " " << c.bound;
  }
}

TEST(Termination, LimitsReadFromTheEnvironment) {
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 30), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 77), 0);
  DistLimits l{};
  ASSERT_EQ(distmip_read_limits(env, &l), 0);
  EXPECT_EQ(l.time_limit, 30);
  EXPECT_EQ(l.node_limit, 77);
  EXPECT_EQ(l.dettime_limit, 1e75);
  EXPECT_EQ(l.iteration_limit, kNoLimit);
  EXPECT_EQ(l.solution_limit, kNoLimit);
  env_close(&env);
}
