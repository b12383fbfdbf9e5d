// MIP starts evaluated before the root: starts written from a solve and read
// into a fresh problem, partial starts completed by propagation, starts that
// define nothing, limits, and the starts a run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "mip/heur/heuristic_runner.h"
#include "mip/run/solve_record.h"
#include "mip/search/start_processing.h"
#include "mip_fixture.h"
#include "point_check.h"
#include "runtime/param_access.h"
#include "solution/poolops.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

class StartProcTest : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  int count(const std::string &text) const {
    int n = 0;
    for (size_t p = results.find(text); p != std::string::npos; p = results.find(text, p + 1)) ++n;
    return n;
  }
  // min x1 + x2 + x3 + x4 + y over binaries x1..x4 and y in [0, 10]:
  // x1 + x2 = 1, x2 + x3 = 1, y - x3 = 0. Fixing x1 = 1 fixes x2, x3 and y;
  // x4 is in no row.
  void small_model() {
    double obj[] = {1, 1, 1, 1, 1}, lb[] = {0, 0, 0, 0, 0}, ub[] = {1, 1, 1, 1, 10};
    char types[] = {'B', 'B', 'B', 'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj, lb, ub, types, nullptr), 0);
    double rhs[] = {1, 1, 0};
    char sense[] = {'E', 'E', 'E'};
    int beg[] = {0, 2, 4}, ind[] = {0, 1, 1, 2, 4, 2};
    double val[] = {1, 1, 1, 1, 1, -1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  }
};

// Solved, written, read into a fresh problem as a level-1 start: with no
// node explored the run holds the start's objective, and the starts left by
// the first run are its solution.
TEST_F(StartProcTest, StartsWrittenFromASolveCarryItsOptimum) {
  for (const char *name : {"p0033", "p0201", "lseu", "misc03", "stein27"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << "MIPLIB 3 model " << name << " not in ZARNO_TEST_DATA";
    const double optimum = miplib3_optimum(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_NEAR(obj, optimum, 1e-6 * (1 + std::fabs(optimum)));

    // The run's starts: its solution, full length, level reported as 0.
    const int n = ZRVgetnumcols(env, lp);
    ASSERT_GE(ZRVgetnummipstarts(env, lp), 1);
    std::vector<int> cols(n), beg(1);
    std::vector<double> vals(n), x(n);
    int nz = 0, surplus = 0, level = -1;
    ASSERT_EQ(ZRVgetmipstarts(env, lp, &nz, beg.data(), cols.data(), vals.data(), &level, n, &surplus, 0, 0), 0);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(nz, n);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(vals, x);
    const std::string file = test_tmp_path(std::string(name) + ".mst");
    ASSERT_EQ(ZRVwritemipstarts(env, lp, file.c_str(), 0, 0), 0) << errors;

    ASSERT_TRUE(load(name));
    ASSERT_EQ(ZRVreadcopymipstarts(env, lp, file.c_str()), 0) << errors;
    int pos[] = {0}, one[] = {1};
    ASSERT_EQ(ZRVchgmipstarts(env, lp, 1, pos, 0, nullptr, nullptr, nullptr, one), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(count("1 of 1 MIP starts provided solutions."), 1) << results << warnings;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6 * (1 + std::fabs(optimum)));
  }
}

TEST_F(StartProcTest, LevelsPartialStartsAndStartsWithoutSolution) {
  small_model();
  // m1: x1 = 1 and x4 = 0, completed by propagation (objective 3);
  // m2: x1 = 1 at level 2, x4 left open: no solution and no sub-MIP;
  // m3: complete but breaking x1 + x2 = 1.
  int beg[] = {0, 2, 3}, cols[] = {0, 3, 0, 0, 1, 2, 3, 4}, levels[] = {1, 2, 1};
  double vals[] = {1, 0, 1, 1, 1, 0, 0, 0};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 3, 8, beg, cols, vals, levels, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(count("MIP start 'm1' defined solution with objective 3.0000."), 1) << results;
  EXPECT_EQ(count("MIP start 'm2' defined no solution."), 1) << results;
  EXPECT_EQ(count("MIP start 'm3' defined no solution."), 1) << results;
  EXPECT_EQ(count("1 of 3 MIP starts provided solutions."), 1) << results;
  EXPECT_EQ(count("MIP start 'm1' defined initial solution with objective 3.0000."), 1) << results;

  // A continued run does not evaluate the starts its predecessor left.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
  results.clear();
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(count("Processing"), 0) << results;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 1, 1e-9);
}

TEST_F(StartProcTest, ATimeLimitEndsTheEvaluation) {
  small_model();
  // Five complete feasible starts; the limit is reached with the first.
  std::vector<int> beg, cols;
  std::vector<double> vals;
  const double x[] = {1, 0, 1, 0, 1};
  for (int s = 0; s < 5; ++s) {
    beg.push_back(static_cast<int>(cols.size()));
    for (int j = 0; j < 5; ++j) {
      cols.push_back(j);
      vals.push_back(x[j]);
    }
  }
  std::vector<int> levels(5, 1);
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 5, 25, beg.data(), cols.data(), vals.data(), levels.data(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 107);
  EXPECT_EQ(count("defined solution"), 1) << results;
  EXPECT_EQ(count("'m2'"), 0) << results;
}

// A deterministic time limit that falls within the evaluation of the
// second of five starts: the limit just above the work of the first start
// is found by bisection (work is counted the same way on every run), and
// there the call ends with the second start evaluated, the later three
// untouched, and the limit status of a run that holds an incumbent.
TEST_F(StartProcTest, ADeterministicLimitInTheSecondStartEndsTheEvaluation) {
  int stat = 0;
  auto run = [&](double limit) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "starts");
    small_model();
    std::vector<int> beg, cols;
    std::vector<double> vals;
    const double x[] = {1, 0, 1, 0, 1};
    for (int s = 0; s < 5; ++s) {
      beg.push_back(static_cast<int>(cols.size()));
      for (int j = 0; j < 5; ++j) {
        cols.push_back(j);
        vals.push_back(x[j]);
      }
    }
    std::vector<int> levels(5, 1);
    EXPECT_EQ(ZRVaddmipstarts(env, lp, 5, 25, beg.data(), cols.data(), vals.data(), levels.data(), nullptr), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, limit), 0);
    results.clear();
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    stat = ZRVgetstat(env, lp);
    return count("defined solution");
  };
  ASSERT_EQ(run(0.0), 1) << results;
  double lo = 0.0, hi = 1e-6;
  for (int k = 0; k < 80 && run(hi) < 2; ++k) lo = hi, hi *= 4;
  ASSERT_GE(run(hi), 2) << "no limit lets the second start be evaluated";
  for (int k = 0; k < 60 && hi - lo > 1e-12 * hi; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (run(mid) >= 2) hi = mid;
    else lo = mid;
  }
  EXPECT_EQ(run(hi), 2) << results;
  EXPECT_EQ(stat, 131) << "the deterministic limit with an incumbent";
  EXPECT_EQ(count("'m3'") + count("'m4'") + count("'m5'"), 0) << results;
  EXPECT_EQ(count("2 of 5 MIP starts provided solutions."), 1) << results;
}

// Starts that leave integer columns free are completed by a sub-MIP over
// them (levels 3 and 4), a level-2 start only when it fixes every integer
// column. max 5 x0 + 4 x1 + 3 x2  s.t.  2 x0 + 3 x1 + x2 <= 5,
// 4 x0 + x1 + 2 x2 <= 11,  3 x0 + 4 x1 + 2 x2 <= 8, x integer in [0, 5]:
// x0 = 2 leaves x1 = 0 and x2 in {0, 1}; the best completion (2, 0, 1) is
// the optimum 13. A continuous column y in [0, 1] with y <= x2 and
// objective 1 is free in every start.
TEST_F(StartProcTest, StartsLeavingColumnsFreeAreCompletedByASubMip) {
  double obj[] = {5, 4, 3, 1}, lb[] = {0, 0, 0, 0}, ub[] = {5, 5, 5, 1};
  char types[] = {'I', 'I', 'I', 'C'};
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  add_row({{0, 2}, {1, 3}, {2, 1}}, 'L', 5);
  add_row({{0, 4}, {1, 1}, {2, 2}}, 'L', 11);
  add_row({{0, 3}, {1, 4}, {2, 2}}, 'L', 8);
  add_row({{3, 1}, {2, -1}}, 'L', 0);
  // m1: x0 = 1, x1 = 0, x2 = 1 at level 2 (only y open): 5 + 3 + 1 = 9;
  // m2: x0 = 2 at level 3: 14; m3: x0 = 2 at level 2 (x2 open): nothing;
  // m4: x0 = 2 at level 4: no better completion than the incumbent's, so
  // nothing, and kept for repair.
  int beg[] = {0, 3, 4, 5}, cols[] = {0, 1, 2, 0, 0, 0}, levels[] = {2, 3, 2, 4};
  double vals[] = {1, 0, 1, 2, 2, 2};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 4, 6, beg, cols, vals, levels, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  const int user_emphasis = [&] {
    int v = -1;
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_MIPEMPHASIS, &v), 0);
    return v;
  }();
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(count("MIP start 'm1' defined solution with objective 9.0000."), 1) << results;
  EXPECT_EQ(count("MIP start 'm2' defined solution with objective 14.0000."), 1) << results;
  EXPECT_EQ(count("MIP start 'm3' defined no solution."), 1) << results;
  EXPECT_EQ(count("MIP start 'm4' defined no solution."), 1) << results;
  EXPECT_EQ(count("2 of 4 MIP starts provided solutions."), 1) << results;
  EXPECT_EQ(count("Retaining values of one MIP start for possible repair."), 1) << results;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 14, 1e-9);
  std::vector<double> x(4);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 3), 0);
  ModelData data;
  data.read(env, lp);
  double value = 0;
  EXPECT_LE(data.violation(x, &value), 1e-6);
  EXPECT_NEAR(value, 14, 1e-9);
  // The user's settings are as before; the problem holds no working copy.
  int emphasis = -1;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_MIPEMPHASIS, &emphasis), 0);
  EXPECT_EQ(emphasis, user_emphasis);
}

// A start whose completion the time limit cuts short: the processing ends
// within the limit, the sub-MIP's large node limit notwithstanding.
TEST_F(StartProcTest, AStartsSubMipEndsWithTheRunsLimits) {
  if (!load("p0548")) GTEST_SKIP() << "MIPLIB 3 model p0548 not in ZARNO_TEST_DATA";
  int beg[] = {0}, cols[] = {0}, levels[] = {3};
  double vals[] = {0};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 1, beg, cols, vals, levels, nullptr), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 2100000000), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  for (int deterministic = 0; deterministic < 2; ++deterministic) {
    SCOPED_TRACE(deterministic);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, deterministic ? 1e75 : 1e-3), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, deterministic ? 1.0 : 1e75), 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 5.0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 107 || stat == 108 || stat == 131 || stat == 132) << stat;
  }
}

// p0548 with its optimum's integer values for every other integer column at
// level 4: the start is completed, or repaired at the root; the run's
// optimum is the published one, and its solution holds on the model.
TEST_F(StartProcTest, AHalfStartOfALargerModelGivesASolution) {
  const char *name = "p0548";
  if (!load(name)) GTEST_SKIP() << "MIPLIB 3 model " << name << " not in ZARNO_TEST_DATA";
  const double optimum = miplib3_optimum(name);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int n = ZRVgetnumcols(env, lp);
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  ASSERT_TRUE(load(name));
  std::vector<int> cols;
  std::vector<double> vals;
  for (int j = 0; j < n; j += 2) cols.push_back(j), vals.push_back(x[j]);
  int beg[] = {0}, levels[] = {4};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, static_cast<int>(cols.size()), beg, cols.data(), vals.data(), levels,
                            nullptr),
            0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_REPAIRTRIES, 1), 0);
  results.clear();
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(count("MIP start 'm1' defined solution with objective ") + count("Repair heuristic succeeded."), 1)
      << results;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6 * (1 + std::fabs(optimum)));
  ModelData data;
  data.read(env, lp);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  double value = 0;
  EXPECT_LE(data.violation(x, &value), 1e-6);
}

// Starts of the repair level that give nothing stay in the solve record for
// the repair heuristics, with the values they give (NaN elsewhere); other
// levels, and starts that give a solution, are not kept.
TEST_F(StartProcTest, RepairLevelStartsWithoutSolutionAreKept) {
  // x1 = x2 = 1 breaks x1 + x2 = 1; the complete start (1, 0, 1, 0, 1) is
  // feasible.
  const std::vector<double> bad{1, 1}, good{1, 0, 1, 0, 1};
  struct Start {
    std::vector<double> values;  // of the first columns
    int level;
  };
  struct Case {
    const char *what;
    std::vector<Start> starts;
    int kept;
    const char *message;  // null: none
  };
  const Case cases[] = {
      {"one repair-level start without solution", {{bad, 4}}, 1,
       "Retaining values of one MIP start for possible repair."},
      {"two of them", {{bad, 4}, {good, 1}, {bad, 4}}, 2, "Retaining values of 2 MIP starts for possible repair."},
      {"automatic level: the first start is repaired, later ones only checked", {{bad, 0}, {bad, 0}}, 1,
       "Retaining values of one MIP start for possible repair."},
      {"a check-level start is never kept", {{bad, 1}}, 0, nullptr},
      {"a repair-level start that gives a solution is not kept", {{good, 4}}, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "starts");
    small_model();
    std::vector<int> beg, cols, levels;
    std::vector<double> vals;
    for (const Start &s : c.starts) {
      beg.push_back(static_cast<int>(cols.size()));
      for (size_t j = 0; j < s.values.size(); ++j) {
        cols.push_back(static_cast<int>(j));
        vals.push_back(s.values[j]);
      }
      levels.push_back(s.level);
    }
    ASSERT_EQ(ZRVaddmipstarts(env, lp, static_cast<int>(beg.size()), static_cast<int>(cols.size()), beg.data(),
                              cols.data(), vals.data(), levels.data(), nullptr),
              0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(count("for possible repair."), c.message ? 1 : 0) << results;
    if (c.message) EXPECT_EQ(count(c.message), 1) << results;
    const MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->repair_start_count, c.kept);
    EXPECT_EQ(rec->starts_delayed, 0);
    for (int k = 0; k < c.kept; ++k) {
      const double *x = rec->repair_starts[k];
      EXPECT_EQ(x[0], 1.0);
      EXPECT_EQ(x[1], 1.0);
      for (int j = 2; j < 5; ++j) EXPECT_TRUE(std::isnan(x[j])) << "column " << j;
    }
  }
}

// With a solution limit of 1 the run ends with the first solution a start
// gives: the later starts are not evaluated.
TEST_F(StartProcTest, SolutionLimitEndsTheRunAtTheFirstStartSolution) {
  small_model();
  std::vector<int> beg, cols;
  std::vector<double> vals;
  const double x[3][5] = {{1, 0, 1, 1, 1}, {1, 0, 1, 0, 1}, {0, 1, 0, 0, 0}};
  for (int s = 0; s < 3; ++s) {
    beg.push_back(static_cast<int>(cols.size()));
    for (int j = 0; j < 5; ++j) cols.push_back(j), vals.push_back(x[s][j]);
  }
  std::vector<int> levels(3, 1);
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 3, 15, beg.data(), cols.data(), vals.data(), levels.data(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 104);
  EXPECT_EQ(count("defined solution"), 1) << results;
  EXPECT_EQ(count("'m2'"), 0) << results;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 4, 1e-9);
}

// Without starts the search's first incumbent ends the run under a solution
// limit of 1: status 104, the point feasible on the model, no better than the
// published optimum, on one thread and on four deterministic ones.
TEST_F(StartProcTest, SolutionLimitEndsTheSearchAtItsFirstIncumbent) {
  for (const char *name : {"lseu", "p0201", "misc03", "stein27"}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
      if (!load(name)) GTEST_SKIP() << "MIPLIB 3 model " << name << " not in ZARNO_TEST_DATA";
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), 104);
      ModelData d;
      d.read(env, lp);
      std::vector<double> x(ZRVgetnumcols(env, lp));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      double z = 0;
      EXPECT_LE(d.violation(x, &z), 1e-6);
      EXPECT_GE(z, miplib3_optimum(name) - 1e-6 * (1 + std::fabs(z)));
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 9223372036800000000LL), 0);
    }
  }
}

// Stands in for the start search and the repair sub-MIP (ids 11 and 26),
// recording which start each is asked about; puts the table back.
struct RecordingStartMethods {
  static std::vector<std::pair<int32_t, int32_t>> calls;  // (id, start index)
  static int run(const HeurContext *, const HeurMethodRun *r, int32_t *found, double *objective) {
    calls.emplace_back(r->id, r->start_index);
    *found = 0;
    *objective = 1e75;
    return 0;
  }
  HeurMethodTable saved = heur_method_table;
  HeurMethodEntry search{11, "recording start search", run}, repair{26, "recording repair", run};
  RecordingStartMethods() {
    calls.clear();
    heur_method_table.entry[11] = &search;
    heur_method_table.entry[26] = &repair;
  }
  ~RecordingStartMethods() { heur_method_table = saved; }
};
std::vector<std::pair<int32_t, int32_t>> RecordingStartMethods::calls;

int quiet_lazy(ZRVENVptr, void *, int, void *, int *action) {
  *action = 0;
  return 0;
}

// Under a lazy-constraint callback the starts are not evaluated before the
// root: all of them wait in the solve record, and after the root relaxation
// each is handed to the start search and then to the repair, in position
// order; the node log tells whether they produced a solution. The model,
// max x1 + x2 + x3 with 2 x1 + 2 x2 + 2 x3 <= 3 over binaries, has a
// fractional root.
TEST_F(StartProcTest, DelayedStartsRunAfterTheRootRelaxation) {
  for (int display : {1, 0}) {
    SCOPED_TRACE(display);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "starts");
    double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
    char types[] = {'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    add_row({{0, 2}, {1, 2}, {2, 2}}, 'L', 3);
    // m1 = (1, 0, 0) is feasible, m2 = (1, 1, -) breaks the row.
    int beg[] = {0, 3}, cols[] = {0, 1, 2, 0, 1}, levels[] = {1, 4};
    double vals[] = {1, 0, 0, 1, 1};
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 2, 5, beg, cols, vals, levels, nullptr), 0);
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, quiet_lazy, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display ? 3 : 0), 0);
    RecordingStartMethods methods;
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr);
    EXPECT_EQ(count("Processing of 2 MIP starts delayed due to lazy constraint callback."), display) << results;
    EXPECT_EQ(count("defined solution"), 0) << results;
    EXPECT_EQ(count("Delayed MIP starts found nothing."), display) << results;
    EXPECT_EQ(count("Delayed MIP starts produced solution."), 0) << results;
    const std::vector<std::pair<int32_t, int32_t>> first{{11, 0}, {26, 0}, {11, 1}, {26, 1}};
    ASSERT_GE(RecordingStartMethods::calls.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), RecordingStartMethods::calls.begin()));
    const MipSolveRecord *rec = lp->mip->solve;
    ASSERT_EQ(rec->repair_start_count, 2);
    EXPECT_EQ(rec->starts_delayed, 1);
    EXPECT_EQ(rec->repair_starts[0][2], 0.0);
    EXPECT_TRUE(std::isnan(rec->repair_starts[1][2]));
    // The search itself finds the optimum, one item.
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 1, 1e-9);
  }
}

// A repair-level start that gives nothing is repaired once at the root with
// one repair try. With the root heuristics off (no incumbent before the
// repair) the start search alone finds nothing: it leaves the one-sided
// binaries free and fixes them all at their better end, which the row
// refuses; the repair sub-MIP around the start then finds a point, which
// holds on the model. The model,
// max x1 + x2 + x3 with 2 x1 + 2 x2 + 2 x3 <= 3 over binaries, keeps a
// fractional root without cut passes. The node-heuristic driver prints the
// outcome.
TEST_F(StartProcTest, RepairOfAKeptStartSucceedsThroughItsSubMip) {
  double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  char types[] = {'B', 'B', 'B'};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  add_row({{0, 2}, {1, 2}, {2, 2}}, 'L', 3);
  int beg[] = {0}, cols[] = {0, 1}, levels[] = {4};
  double vals[] = {1, 1};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 2, beg, cols, vals, levels, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_REPAIRTRIES, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, -1), 0);
  // The root's method lists would find the optimum before the repair runs.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(count("Retaining values of one MIP start for possible repair."), 1) << results;
  EXPECT_EQ(count("Repair heuristic found nothing."), 0) << results;
  EXPECT_EQ(count("Repair heuristic succeeded."), 1) << results;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 1, 1e-9);
  double x[3] = {0, 0, 0};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  EXPECT_LE(2 * (x[0] + x[1] + x[2]), 3 + 1e-9);
  for (double v : x) EXPECT_NEAR(v, std::round(v), 1e-9);
}

// A pool of three members standing in for the pool's owner: member 0 is the
// first vector given, members 1 and 2 the other feasible points.
struct ThreePool {
  static std::vector<std::vector<double>> members;
  static int num(Environment *, Problem *, int *status) {
    if (status) *status = 0;
    return static_cast<int>(members.size());
  }
  static int objval(Environment *, Problem *, int, double *obj) {
    *obj = 0;
    return 0;
  }
  static int get_x(Environment *, Problem *, int i, double *x, int32_t b, int32_t e) {
    for (int32_t j = b; j <= e; ++j) x[j - b] = members[i][j];
    return 0;
  }
  static const char *name(Environment *, Problem *, int) { return ""; }
};
std::vector<std::vector<double>> ThreePool::members;

// The starts a run leaves: the incumbent first, then every pool member that
// is not the incumbent itself, full length, unset level, named m1, m2, ...
TEST_F(StartProcTest, RunSolutionsBecomeTheStarts) {
  small_model();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  std::vector<double> x(5);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 4), 0);
  const std::vector<double> other1{1, 0, 1, 0, 1}, other2{1, 0, 1, 1, 1};
  const SolnPoolOps ops = {ThreePool::num, ThreePool::objval, ThreePool::get_x, ThreePool::name};
  const SolnPoolOps *owner = solnpool_ops;
  solnpool_ops = &ops;
  struct Case {
    const char *what;
    std::vector<std::vector<double>> pool;
    int starts;
  };
  const Case cases[] = {
      {"front is the incumbent", {x, other1, other2}, 3},
      {"front is another point", {other1, other2, other2}, 4},
      {"no pool", {}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ThreePool::members = c.pool;
    ASSERT_EQ(mipstart_from_previous_solutions(env, lp), 0);
    ASSERT_EQ(ZRVgetnummipstarts(env, lp), c.starts);
    std::vector<int> beg(c.starts), cols(5 * c.starts), levels(c.starts, -7);
    std::vector<double> vals(5 * c.starts);
    int nz = 0, surplus = 0;
    ASSERT_EQ(ZRVgetmipstarts(env, lp, &nz, beg.data(), cols.data(), vals.data(), levels.data(), 5 * c.starts, &surplus,
                              0, c.starts - 1),
              0);
    EXPECT_EQ(nz, 5 * c.starts);
    EXPECT_EQ(std::vector<double>(vals.begin(), vals.begin() + 5), x);
    if (c.starts > 1)
      EXPECT_EQ(std::vector<double>(vals.begin() + 5, vals.begin() + 10), c.pool[c.starts == 4 ? 0 : 1]);
    for (int l : levels) EXPECT_EQ(l, 0);
    char *names[4];
    char store[64];
    ASSERT_EQ(ZRVgetmipstartname(env, lp, names, store, sizeof store, &surplus, 0, c.starts - 1), 0);
    for (int i = 0; i < c.starts; ++i) EXPECT_EQ(std::string(names[i]), "m" + std::to_string(i + 1));
  }
  solnpool_ops = owner;
}

}  // namespace
