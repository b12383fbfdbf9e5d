// Solves through the method switches and the concurrent race, checked
// against the published Netlib optima; and the race's end on a problem
// that no task solved. The solving tests skip, saying what is missing, until
// the simplex methods and the solution queries are built.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "entry_fixture.h"
#include "model/mipparts.h"
#include "runtime/childenv.h"
#include "runtime/envclones.h"
#include "runtime/mt/team.h"
#include "lp/barrier_crossover.h"
#include "lp/concurrent.h"

namespace {

// min -x - y, x + y <= 4, x <= 3: optimum -4.
DenseModel tiny() {
  DenseModel m;
  m.obj = {-1, -1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {4, 3};
  m.sense = {'L', 'L'};
  m.a = {{1, 1}, {1, 0}};
  return m;
}

}  // namespace

class SolveTest : public DrvTest {
 protected:
  // Empty when the exported optimizer solves the tiny LP and the objective
  // can be read; else what is missing.
  std::string missing(int (*opt)(ZRVENVptr, ZRVLPptr), const char *core) {
    Problem *lp = model(tiny());
    int st = opt(env, lp);
    double obj = 0;
    int q = st ? 0 : ZRVgetobjval(env, lp, &obj);
    lp_free(env, &lp);
    errors.clear();
    if (st == ZRVERR_UNSUPPORTED) return std::string("the ") + core + " is not built yet";
    if (q == ZRVERR_UNSUPPORTED) return "the solution queries (ZRVgetobjval) are not built yet";
    return "";
  }

  // Solves a fresh copy of a Netlib model with the call and checks the
  // published optimum; the method the solution reports comes back.
  // False when the model is not at hand (the note says why); the caller
  // skips what depends on the solve then.
  bool expect_optimum(const std::string &name, double optimum, const std::function<int(Problem *)> &solve,
                      int method) {
    SCOPED_TRACE(name);
    std::string why;
    Problem *lp = netlib(name, &why);
    if (!lp) {
      std::printf("[   NOTE   ] %s\n", why.c_str());
      return false;
    }
    EXPECT_EQ(solve(lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_TRUE(close_rel(obj, optimum, 1e-6)) << obj << " against " << optimum;
    if (method) {
      EXPECT_EQ(ZRVgetmethod(env, lp), method);
    }
    lp_free(env, &lp);
    return true;
  }
};

TEST_F(SolveTest, NetlibOptimaThroughTheMethodSwitches) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  std::string primal = missing(ZRVprimopt, "primal simplex (primal_optimize)");
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  struct Case {
    const char *what;
    bool qp;
    int method, reported;
  };
  const Case cases[] = {
      {"LP automatic", false, 0, 2}, {"LP primal", false, 1, 1}, {"LP dual", false, 2, 2},
      {"QP switch primal", true, 1, 1}, {"QP switch dual", true, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.method == 1 && !primal.empty()) {
      std::printf("[   NOTE   ] %s left out: %s\n", c.what, primal.c_str());
      continue;
    }
    param_set_int(env, c.qp ? ZRV_PARAM_QPMETHOD : ZRV_PARAM_LPMETHOD, c.method);
    param_set_int(env, ZRV_PARAM_THREADS, 1);
    for (const char *name : {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "sc105", "stocfor1"})
      expect_optimum(name, optima[name], [&](Problem *lp) { return c.qp ? ZRVqpopt(env, lp) : ZRVlpopt(env, lp); },
                     c.reported);
    param_set_int(env, ZRV_PARAM_QPMETHOD, 0);
    param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
  }
}

TEST_F(SolveTest, ConcurrentReachesTheOptimumOnLargerModels) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  param_set_int(env, ZRV_PARAM_THREADS, 4);  // the dual against the barrier, which is not built
  for (const char *name : {"greenbea", "d6cube", "pilot", "fit2d"})
    expect_optimum(name, optima[name], [&](Problem *lp) { return ZRVlpopt(env, lp); }, 0);
  EXPECT_EQ(env->clone_count, 0);
}

TEST_F(SolveTest, AutomaticMethodRacesFrom3000RowsOrColumns) {
  // On four threads the automatic method runs the dual alone on 25fv47 (821
  // rows, 1571 columns) and races the methods on d6cube (6184 columns) and
  // greenbea (2392 rows, 5405 columns).
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
  for (const char *name : {"25fv47", "d6cube", "greenbea"}) {
    SCOPED_TRACE(name);
    bool race = std::strcmp(name, "25fv47") != 0;
    results.clear();
    // An absent model (only the bundled ones, say) has no log to check.
    if (!expect_optimum(name, optima[name], [&](Problem *lp) { return ZRVlpopt(env, lp); }, race ? 0 : 2)) continue;
    EXPECT_EQ(results.find("concurrent optimization") != std::string::npos, race) << results;
  }
  EXPECT_EQ(env->clone_count, 0);
}

TEST_F(SolveTest, DualAndPrimalRaceEachOther) {
  // Without crossover the barrier stays out: the two simplex methods race and
  // the loser is stopped by the winner's signal.
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  std::string primal = missing(ZRVprimopt, "primal simplex (primal_optimize)");
  if (!primal.empty()) GTEST_SKIP() << primal;
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_BARCROSSALG, -1);
  for (int mode : {-1, 1}) {
    SCOPED_TRACE(mode);
    param_set_int(env, ZRV_PARAM_PARALLELMODE, mode);
    for (const char *name : {"adlittle", "scfxm1", "25fv47"})
      expect_optimum(name, optima[name], [&](Problem *lp) { return ZRVlpopt(env, lp); }, 0);
  }
  EXPECT_EQ(env->clone_count, 0);
}

// With presolve on, the race runs on the presolved problem and the caller's
// problem is finished from the winner's basis, not from scratch: the race
// counts about the iterations of its winning method run alone.
TEST_F(SolveTest, PresolvedRaceFinishesFromTheWinnersBasis) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  std::string primal = missing(ZRVprimopt, "primal simplex (primal_optimize)");
  if (!primal.empty()) GTEST_SKIP() << primal;
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  param_set_int(env, ZRV_PARAM_PARALLELMODE, 1);
  param_set_int(env, ZRV_PARAM_BARCROSSALG, -1);  // the dual against the primal
  for (const char *name : {"adlittle", "scfxm1", "25fv47"}) {
    int method = 0;
    int64_t raced = 0, alone = 0;
    param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
    param_set_int(env, ZRV_PARAM_THREADS, 4);
    if (!expect_optimum(name, optima[name], [&](Problem *lp) {
          int st = ZRVlpopt(env, lp);
          method = ZRVgetmethod(env, lp);
          raced = ZRVgetitcnt(env, lp);
          return st;
        }, 0))
      continue;
    ASSERT_TRUE(method == 1 || method == 2) << name << ": solution method " << method;
    param_set_int(env, ZRV_PARAM_LPMETHOD, method);
    param_set_int(env, ZRV_PARAM_THREADS, 1);
    expect_optimum(name, optima[name], [&](Problem *lp) {
      int st = ZRVlpopt(env, lp);
      alone = ZRVgetitcnt(env, lp);
      return st;
    }, method);
    EXPECT_LE(raced, alone + std::max<int64_t>(5, alone / 20)) << name << " won by method " << method;
    std::printf("[  MODEL   ] %-10s race %6lld iterations, method %d alone %6lld\n", name,
                static_cast<long long>(raced), method, static_cast<long long>(alone));
  }
  EXPECT_EQ(env->clone_count, 0);
}

TEST_F(SolveTest, DeterministicRacesRepeat) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_PARALLELMODE, 1);
  param_set_int(env, ZRV_PARAM_BARCROSSALG, -1);  // the dual against the primal
  struct Run {
    int64_t itcnt;
    int method;
    double obj;
  } runs[2];
  for (Run &r : runs) {
    std::string why;
    Problem *lp = netlib("adlittle", &why);
    if (!lp) GTEST_SKIP() << why;
    results.clear();
    ASSERT_EQ(ZRVlpopt(env, lp), 0) << errors;
    // The race reports into the caller's output.
    EXPECT_NE(results.find("Iteration log"), std::string::npos) << results;
    EXPECT_NE(results.find("Dual simplex solved model.\n"), std::string::npos) << results;
    r.itcnt = ZRVgetitcnt(env, lp);
    r.method = ZRVgetmethod(env, lp);
    ASSERT_EQ(ZRVgetobjval(env, lp, &r.obj), 0);
    lp_free(env, &lp);
  }
  EXPECT_EQ(runs[0].itcnt, runs[1].itcnt);
  EXPECT_EQ(runs[0].method, runs[1].method);
  EXPECT_EQ(std::memcmp(&runs[0].obj, &runs[1].obj, sizeof(double)), 0);
}

// The barrier in a presolved race solves the shared presolved problem like
// the simplex methods. A race the barrier wins reports the barrier's
// iterations; two deterministic races agree to the bit.
TEST_F(SolveTest, DeterministicRaceWithTheBarrierRepeatsAndReachesTheOptimum) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  auto optima = netlib_optima();
  if (optima.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_PARALLELMODE, 1);
  struct Run {
    int64_t itcnt = -1, baritcnt = -1;
    int method = 0;
    double obj = 0;
    bool barrier_won = false;
  };
  for (const char *name : {"25fv47", "grow15", "scfxm1", "greenbea"}) {
    SCOPED_TRACE(name);
    Run runs[2];
    for (Run &r : runs) {
      param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
      results.clear();
      if (!expect_optimum(name, optima[name], [&](Problem *lp) {
            int st = ZRVlpopt(env, lp);
            r.itcnt = ZRVgetitcnt(env, lp);
            r.baritcnt = ZRVgetbaritcnt(env, lp);
            r.method = ZRVgetmethod(env, lp);
            ZRVgetobjval(env, lp, &r.obj);
            return st;
          }, 0))
        break;
      EXPECT_NE(results.find("concurrent optimization"), std::string::npos) << results;
      r.barrier_won = results.find("Barrier solved model.\n") != std::string::npos;
    }
    EXPECT_EQ(runs[0].itcnt, runs[1].itcnt);
    EXPECT_EQ(runs[0].baritcnt, runs[1].baritcnt);
    EXPECT_EQ(runs[0].method, runs[1].method);
    EXPECT_EQ(runs[0].barrier_won, runs[1].barrier_won);
    EXPECT_EQ(std::memcmp(&runs[0].obj, &runs[1].obj, sizeof(double)), 0);
    std::printf("[  MODEL   ] %-10s won by the %s\n", name, runs[0].barrier_won ? "barrier" : "simplex");
    if (runs[0].barrier_won) EXPECT_GT(runs[0].baritcnt, 0);
  }
  param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
  EXPECT_EQ(env->clone_count, 0);
}

// A method in the race runs on a clone environment while the problems it
// solves belong to the caller's: the crossover's factorization read its
// settings and random stream from the caller's environment, and the raced
// crossover of air04's relaxation took 1,861 iterations against 1,313 alone.
// Raced and alone, the barrier and its crossover now take the same path. The
// crossover is the primal one in both: alone on several workers the
// automatic crossover would race the primal against the dual.
TEST_F(SolveTest, RacedCrossoverTakesThePathItTakesAlone) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  const std::string file = "miplib3/air04.mps.gz";
  if (!test_data_has(file)) GTEST_SKIP() << test_data_missing(file);
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_PARALLELMODE, 1);
  param_set_int(env, ZRV_PARAM_BARCROSSALG, 1);
  struct Run {
    int64_t itcnt = -1, baritcnt = -1;
    double obj = 0;
  } runs[2];
  for (int k = 0; k < 2; k++) {
    Problem *lp = empty("air04");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(file).c_str(), nullptr), 0) << errors;
    ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0) << errors;
    param_set_int(env, ZRV_PARAM_LPMETHOD, k == 0 ? 4 : 6);
    results.clear();
    EXPECT_EQ(ZRVlpopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    runs[k].itcnt = ZRVgetitcnt(env, lp);
    runs[k].baritcnt = ZRVgetbaritcnt(env, lp);
    ZRVgetobjval(env, lp, &runs[k].obj);
    if (k == 1) EXPECT_NE(results.find("Barrier solved model.\n"), std::string::npos) << results;
    lp_free(env, &lp);
  }
  // The published optimum of the integer model bounds the relaxation's.
  EXPECT_LE(runs[0].obj, 56137 + 1e-6);
  EXPECT_TRUE(close_rel(runs[0].obj, runs[1].obj, 1e-9)) << runs[0].obj << " " << runs[1].obj;
  EXPECT_EQ(runs[0].baritcnt, runs[1].baritcnt);
  EXPECT_EQ(runs[0].itcnt, runs[1].itcnt);
  param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
}

TEST_F(SolveTest, OneWorkerRunsOneMethodAndCrossedBoundsAreInfeasible) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  // One worker: the single method is the automatic simplex, the dual.
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  Problem *lp = model(tiny());
  EXPECT_EQ(ZRVlpopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(ZRVgetmethod(env, lp), 2);
  EXPECT_EQ(results.find("Parallel mode"), std::string::npos);
  lp_free(env, &lp);

  // Crossed bounds: no race; the primal simplex finds the problem infeasible
  // (with presolve off, which would find them first).
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_PREIND, 0);
  DenseModel m = tiny();
  m.lb[1] = 2;
  m.ub[1] = 1;
  lp = model(m);
  EXPECT_EQ(ZRVlpopt(env, lp), 0) << errors;
  // Contradictory bounds end with status 3 and the solution marked absent,
  // so the method is read from the record the primal simplex left.
  EXPECT_EQ(ZRVgetstat(env, lp), 3);
  ASSERT_NE(lp->solution, nullptr);
  EXPECT_EQ(lp->solution->method, 1);  // the primal simplex reported it, no race
  lp_free(env, &lp);
}

// A clone made for a sub-solve starts its own team of two on its parent's
// processors: the race and the barrier solve the LP, the MIP search its
// integer form (min -x - y, 2x + 2y <= 7, x <= 3: LP -3.5, integers -3).
TEST_F(SolveTest, CloneStartsATeamOnItsParentsProcessors) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  DenseModel m = tiny();
  m.a = {{2, 2}, {1, 0}};
  m.rhs = {7, 3};
  Problem *lp = model(m);
  int st = 0;
  Environment *child = env_clone(env, &st);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(param_set_int(child, ZRV_PARAM_THREADS, 2), 0);
  struct Case {
    const char *what;
    int method;
    bool integer;
    double optimum;
  };
  const Case cases[] = {{"race", 6, false, -3.5}, {"barrier", 4, false, -3.5}, {"MIP", 0, true, -3.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *sub = lp_clone(child, lp, &st);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(param_set_int(child, ZRV_PARAM_LPMETHOD, c.method), 0);
    if (c.integer) {
      const char types[] = {'I', 'I'};
      ASSERT_EQ(mipdata_copy_ctype(child, sub, types), 0);
      EXPECT_EQ(entry_mip_optimize(child, sub, nullptr), 0) << errors;
    } else {
      EXPECT_EQ(entry_lp_optimize(child, sub, nullptr), 0) << errors;
    }
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(child, sub, &obj), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-6);
    lp_free(child, &sub);
  }
  EXPECT_EQ(env_free_child(env, &child), 0);
  lp_free(env, &lp);
}

namespace {
struct RaceArgs {
  Problem *lp;
  int status;
};
int race_without_solutions(Environment *env, void *p) {
  auto *a = static_cast<RaceArgs *>(p);
  a->status = concurrent_run_methods(env, env->clones, a->lp, nullptr, 2, 2);
  return 0;
}
}  // namespace

// Children whose method runs nothing: their tasks end without a basic
// solution and without an error.
static void set_idle_methods(Environment *env) {
  for (int k = 0; k < env->clone_count; ++k) {
    int32_t nothing = 7;
    std::memcpy(param_value_ptr(env->clones[k], param_lookup(ZRV_PARAM_LPMETHOD)), &nothing, sizeof nothing);
  }
}

TEST_F(DrvTest, CrossedBoundsSkipTheRace) {
  param_set_int(env, ZRV_PARAM_PREIND, 0);
  for (bool crossed : {false, true}) {
    SCOPED_TRACE(crossed);
    DenseModel m = tiny();
    if (crossed) m.lb[1] = 2, m.ub[1] = 1;
    Problem *lp = model(m);
    ASSERT_EQ(mip_clone_envs(env, 2), 0);
    set_idle_methods(env);
    RaceArgs a{lp, -1};
    ASSERT_EQ(team_run(env, &a, race_without_solutions, 2, 0, 0), 0);
    if (!crossed) {
      EXPECT_EQ(a.status, 0);  // the race ran and solved nothing
      EXPECT_NE(lp->solstat, 3);
    } else {
      // The primal simplex ran on the problem instead (or is not built yet).
      EXPECT_TRUE(a.status == ZRVERR_UNSUPPORTED || (a.status == 0 && lp->solstat == 3))
          << a.status << " " << lp->solstat;
    }
    mip_free_clone_envs(env);
    lp_free(env, &lp);
  }
}

namespace {
struct SpawnArgs {
  Problem *lp;
  int32_t t;
  int status;
};
int race_on_too_few_workers(Environment *env, void *p) {
  auto *a = static_cast<SpawnArgs *>(p);
  a->status = concurrent_run_methods(env, env->clones, a->lp, nullptr, 2, a->t);
  return 0;
}
}  // namespace

TEST_F(DrvTest, FailedSpawnFailsTheRace) {
  // The race is told of four workers in a team of two: the first task, which
  // takes the spare threads, cannot be started. The task that was never
  // started must not count as a success.
  param_set_int(env, ZRV_PARAM_PREIND, 0);
  Problem *lp = sized(3, 3);
  ASSERT_EQ(mip_clone_envs(env, 2), 0);
  set_idle_methods(env);
  param_set_int(env->clones[1], 3016, 1);  // the second task asks for one thread
  SpawnArgs a{lp, 4, -1};
  ASSERT_EQ(team_run(env, &a, race_on_too_few_workers, 2, 0, 0), 0);
  EXPECT_NE(a.status, 0);
  mip_free_clone_envs(env);
  lp_free(env, &lp);
}

TEST_F(DrvTest, RaceThatSolvesNothingLeavesANeverSolvedProblemAlone) {
  // No task reaches a basic solution: no winner installs anything.
  for (bool solved_before : {false, true}) {
    SCOPED_TRACE(solved_before);
    Problem *lp = sized(3, 3);
    if (solved_before) {
      ASSERT_EQ(lp_solution_init(lp, 2, lp_ticks(env)), 0);
      lp->solution->primal_feasible = lp->solution->dual_feasible = 1;
    }
    param_set_int(env, ZRV_PARAM_PREIND, 0);
    ASSERT_EQ(mip_clone_envs(env, 2), 0);
    set_idle_methods(env);
    RaceArgs a{lp, -1};
    ASSERT_EQ(team_run(env, &a, race_without_solutions, 2, 0, 0), 0);
    EXPECT_EQ(a.status, 0);
    if (solved_before) {
      ASSERT_NE(lp->solution, nullptr);
      EXPECT_EQ(lp->solution->primal_feasible, 0);
      EXPECT_EQ(lp->solution->dual_feasible, 0);
    } else {
      EXPECT_EQ(lp->solution, nullptr);
    }
    mip_free_clone_envs(env);
    lp_free(env, &lp);
  }
}

// Wall time of the concurrent optimizer (4 threads) against the dual simplex
// alone; run on demand with --gtest_also_run_disabled_tests.
TEST_F(SolveTest, DISABLED_ConcurrentAgainstDualBenchmark) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  std::printf("%-10s %12s %12s %10s %10s  %s\n", "model", "dual s", "concurrent s", "dual it", "conc it", "winner");
  for (const char *name : {"25fv47", "greenbea", "d6cube", "pilot", "fit2d", "maros", "ship12s", "sctap2"}) {
    double secs[2] = {0, 0};
    int64_t its[2] = {0, 0};
    int method = 0;
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      std::string why;
      Problem *lp = netlib(name, &why);
      if (!lp) {
        ok = false;
        break;
      }
      param_set_int(env, ZRV_PARAM_LPMETHOD, k == 0 ? 2 : 6);
      param_set_int(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4);
      auto t0 = std::chrono::steady_clock::now();
      ok = ZRVlpopt(env, lp) == 0;
      secs[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      its[k] = ZRVgetitcnt(env, lp);
      if (k == 1) method = ZRVgetmethod(env, lp);
      lp_free(env, &lp);
    }
    if (!ok) continue;
    std::printf("%-10s %12.3f %12.3f %10lld %10lld  %s (solution method %d)\n", name, secs[0], secs[1],
                static_cast<long long>(its[0]), static_cast<long long>(its[1]),
                secs[1] < secs[0] ? "concurrent" : "dual", method);
  }
}

// Infeasible models of the kinds met in practice, each called infeasible (3)
// or infeasible-or-unbounded (4) by every method, with and without presolve;
// no objective range is set, so no method may answer with an objective-limit
// status. "runaway" is a transport problem whose demand exceeds its supply
// on a scale of 1e12: the barrier's dual objective passes 1e20 within a few
// iterations, before the infeasibility test can decide.
TEST_F(SolveTest, InfeasibleModelsAreCalledInfeasibleByEveryMethod) {
  const struct {
    const char *name, *text;
  } models[] = {
      {"inconsistent equalities",
       "Minimize\n obj: x + 2 y + 3 z\nSubject To\n c1: x + y + z = 1\n c2: x + y + z = 2\n c3: x - y >= -4\nEnd\n"},
      {"bounds against a row",
       "Minimize\n obj: x + y - z\nSubject To\n c1: x + y + 2 z >= 5\n c2: x - z <= 3\n"
       "Bounds\n x <= 1\n y <= 1\n z <= 1\nEnd\n"},
      {"after presolve",
       "Minimize\n obj: a + b + c + d\nSubject To\n r1: a - b = 0\n r2: b - c = 0\n r3: c - d = 0\n"
       " r4: a + d >= 4\n r5: b + c <= 3\n r6: a + b + c + d - e <= 10\nBounds\n e <= 1\nEnd\n"},
      {"runaway",
       "Minimize\n obj: 5 x11 + 3 x12 + x13 + 7 x21 + 7 x22 + 8 x23\nSubject To\n"
       " s1: x11 + x12 + x13 <= 9e12\n s2: x21 + x22 + x23 <= 15e12\n d1: x11 + x21 >= 8.8e12\n"
       " d2: x12 + x22 >= 8.8e12\n d3: x13 + x23 >= 8.8e12\nEnd\n"},
  };
  const struct {
    const char *name;
    int method;  // LP method, or -1 the barrier with crossover, -2 without
  } methods[] = {{"default", 0}, {"primal", 1}, {"dual", 2}, {"barrier", 4}, {"sifting", 5},
                 {"hybbaropt", -1}, {"baropt", -2}};
  for (const auto &m : models) {
    for (int pre = 0; pre < 2; ++pre) {
      for (const auto &meth : methods) {
        Problem *lp = empty();
        ASSERT_EQ(ZRVEreadcopyprob(env, lp, "inf.lp", m.text, ZRVINT64(strlen(m.text)), "LP"), 0) << m.name;
        ZRVsetintparam(env, ZRV_PARAM_PREIND, pre);
        ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, meth.method > 0 ? meth.method : 0);
        const int st = meth.method == -1   ? ZRVhybbaropt(env, lp, 0)
                       : meth.method == -2 ? ZRVbaropt(env, lp)
                                           : ZRVlpopt(env, lp);
        EXPECT_EQ(st, 0) << m.name << ", " << meth.name << ", presolve " << pre;
        const int stat = ZRVgetstat(env, lp);
        EXPECT_TRUE(stat == 3 || stat == 4) << m.name << ", " << meth.name << ", presolve " << pre << ": " << stat;
        lp_free(env, &lp);
      }
    }
  }
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 1);
  ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 0);
}

// An objective range the caller sets is a limit: the barrier stops at it
// with its limit status, on the same runaway model.
TEST_F(SolveTest, BarrierObjectiveRangeIsALimitOnlyWhenSet) {
  const char *text =
      "Minimize\n obj: 5 x11 + 3 x12 + x13 + 7 x21 + 7 x22 + 8 x23\nSubject To\n"
      " s1: x11 + x12 + x13 <= 9e12\n s2: x21 + x22 + x23 <= 15e12\n d1: x11 + x21 >= 8.8e12\n"
      " d2: x12 + x22 >= 8.8e12\n d3: x13 + x23 >= 8.8e12\nEnd\n";
  Problem *lp = empty();
  ASSERT_EQ(ZRVEreadcopyprob(env, lp, "inf.lp", text, ZRVINT64(strlen(text)), "LP"), 0);
  ZRVsetdblparam(env, ZRV_PARAM_BAROBJRNG, 1e15);
  EXPECT_EQ(ZRVbaropt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 22);
  ZRVsetdblparam(env, ZRV_PARAM_BAROBJRNG, 1e20);
  lp_free(env, &lp);
}

namespace {
int crossover_in_team(Environment *env, void *p) {
  auto *a = static_cast<RaceArgs *>(p);
  a->status = hybrid_barrier_crossover(env, a->lp, nullptr, 0);
  return 0;
}
}  // namespace

// The automatic crossover of an LP races the primal and the dual crossover
// whenever the team has more than one worker, whatever the problem's size;
// on one worker it is the primal crossover alone.
TEST_F(SolveTest, AutomaticCrossoverRacesOnMoreThanOneWorker) {
  std::string dual = missing(ZRVdualopt, "dual simplex (dual_optimize)");
  if (!dual.empty()) GTEST_SKIP() << dual;
  param_set_int(env, ZRV_PARAM_PREIND, 0);  // the barrier and its crossover run on the model itself
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    Problem *lp = model(tiny());
    results.clear();
    RaceArgs a{lp, -1};
    ASSERT_EQ(team_run(env, &a, crossover_in_team, workers, 0, 0), 0);
    EXPECT_EQ(a.status, 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -4.0, 1e-9);
    EXPECT_EQ(results.find("concurrent optimization") != std::string::npos, workers > 1) << results;
    EXPECT_EQ(env->clone_count, 0);
    lp_free(env, &lp);
  }
}
