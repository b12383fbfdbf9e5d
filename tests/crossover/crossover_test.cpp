// Crossover from a start of values and duals without a basis: LPs whose
// optimum is known by construction (tests/known_optimum.h) are loaded with
// their optimal point as the start and solved by the primal and the dual
// simplex, which cross over first. The answer is judged by the known
// objective, by the library's own optimality test of the final basis and by
// the independent optimality check on the solution read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "known_optimum.h"
#include "dual/dual_fixture.h"
#include "netlib_check.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "simplex/common/records.h"
#include "zarno.h"

namespace {

using Optimizer = int (*)(ZRVENVptr, ZRVLPptr);
struct Method {
  const char *name;
  Optimizer run;
  const char *banner;  // the crossover's first line
};
const Method kMethods[] = {{"primal", ZRVprimopt, "Primal crossover."}, {"dual", ZRVdualopt, "Dual crossover."}};

// The dual tests' fixture: presolve off (it would settle or reshape the
// small models before the simplex and its crossover see them), results and
// warnings captured.
class CrossoverTest : public DualTest {
 protected:
  void SetUp() override {
    DualTest::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  }
  // The model loaded with its known optimal point as the start.
  Problem *load(KnownOptimumLp &k) {
    Problem *lp = empty();
    EXPECT_EQ(k.copy_to(env, lp), 0);
    EXPECT_EQ(k.copy_start(env, lp), 0);
    return lp;
  }
  int64_t moves(Problem *lp) {
    return int64_t(ZRVgetcrossppushcnt(env, lp)) + ZRVgetcrosspexchcnt(env, lp) + ZRVgetcrossdpushcnt(env, lp) +
           ZRVgetcrossdexchcnt(env, lp);
  }
  // Optimal status, the objective of the known point, exactly m basic
  // variables, the library's own check and the independent one.
  void expect_optimal(Problem *lp, const KnownOptimumLp &k) {
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = NAN;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, k.objval, 1e-9 * std::max(1.0, std::fabs(k.objval)));
    std::vector<int> cstat(size_t(k.cols)), rstat(size_t(k.rows));
    ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    int basic = 0;
    for (int v : cstat) basic += v == 1;
    for (int v : rstat) basic += v == 1;
    EXPECT_EQ(basic, k.rows);
    int feasible = -1;
    ASSERT_EQ(ZRVchecksoln(env, lp, &feasible), 0);
    EXPECT_EQ(feasible, 1);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    LpResult r;
    ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
    EXPECT_EQ(kkt_check(a, r, 1e-7), "");
  }
};

std::vector<KnownOptimumLp> small_models() {
  std::vector<KnownOptimumLp> out = known_optimum_midpoint_models();
  const KnownOptimumShape shapes[] = {{3, 4, 11}, {8, 20, 12}, {30, 90, 13}, {60, 150, 14, 4}, {120, 400, 15}};
  for (const KnownOptimumShape &s : shapes) out.push_back(known_optimum_lp(s));
  return out;
}

}  // namespace

// Both crossovers reach the known optimum from the known point, print their
// banner and move lines, and count their moves.
TEST_F(CrossoverTest, ReachesKnownOptimumFromItsPoint) {
  for (const Method &method : kMethods) {
    int with_dual_moves = 0;
    for (KnownOptimumLp &k : small_models()) {
      SCOPED_TRACE(std::string(method.name) + " " + k.name);
      results.clear();
      Problem *lp = load(k);
      ASSERT_EQ(method.run(env, lp), 0) << results;
      EXPECT_NE(results.find(method.banner), std::string::npos) << results;
      expect_optimal(lp, k);
      EXPECT_NE(results.find("PMoves"), std::string::npos) << results;
      EXPECT_GT(moves(lp), 0);
      // Dual moves are needed only where a basic variable of the starting
      // basis keeps a reduced cost; the larger models have such.
      if (results.find("DMoves") != std::string::npos) {
        EXPECT_GT(int64_t(ZRVgetcrossdpushcnt(env, lp)) + ZRVgetcrossdexchcnt(env, lp), 0);
        ++with_dual_moves;
      }
      lp_free(env, &lp);
    }
    EXPECT_GE(with_dual_moves, 2) << method.name;
  }
}

// Larger generated models, with presolve on as by default: the crossover
// runs on the presolved problem and the answer is mapped back.
TEST_F(CrossoverTest, LargerModelsWithPresolve) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  for (const Method &method : kMethods) {
    for (const KnownOptimumShape &s : {KnownOptimumShape{300, 900, 21}, KnownOptimumShape{2000, 6000, 22}}) {
      KnownOptimumLp k = known_optimum_lp(s);
      SCOPED_TRACE(std::string(method.name) + " " + k.name);
      results.clear();
      Problem *lp = load(k);
      ASSERT_EQ(method.run(env, lp), 0);
      EXPECT_NE(results.find(method.banner), std::string::npos);
      expect_optimal(lp, k);
      EXPECT_GT(moves(lp), 0);
      lp_free(env, &lp);
    }
  }
}

// A stop asked by the LP callback during a push: status 13, and the point
// reached (still optimal, as every move keeps the objective here) is the
// solution.
TEST_F(CrossoverTest, CallbackStopKeepsThePoint) {
  struct Seen {
    std::vector<int> wherefrom;
  } seen;
  auto stop = [](ZRVENVptr, void *, int wherefrom, void *handle) -> int {
    static_cast<Seen *>(handle)->wherefrom.push_back(wherefrom);
    return wherefrom == 4 || wherefrom == 5 ? 1 : 0;
  };
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, stop, &seen), 0);
  for (const Method &method : kMethods) {
    SCOPED_TRACE(method.name);
    seen.wherefrom.clear();
    KnownOptimumLp k = known_optimum_lp({40, 120, 31});
    Problem *lp = load(k);
    ASSERT_EQ(method.run(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 13);
    ASSERT_FALSE(seen.wherefrom.empty());
    EXPECT_EQ(seen.wherefrom.back(), method.run == ZRVprimopt ? 4 : 5);
    std::vector<double> x(size_t(k.cols));
    int stat = 0;
    double obj = NAN;
    ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, x.data(), nullptr, nullptr, nullptr), 0);
    double cx = 0.0;
    for (int j = 0; j < k.cols; ++j) {
      EXPECT_GE(x[size_t(j)], k.lb[size_t(j)] - 1e-9) << j;
      EXPECT_LE(x[size_t(j)], k.ub[size_t(j)] + 1e-9) << j;
      cx += k.obj[size_t(j)] * x[size_t(j)];
    }
    EXPECT_NEAR(cx, k.objval, 1e-7 * std::max(1.0, std::fabs(k.objval)));
    lp_free(env, &lp);
  }
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);
}

// A deterministic time limit reached inside the crossover ends with 25.
TEST_F(CrossoverTest, TinyDeterministicLimit) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1.0), 0);
  for (const Method &method : kMethods) {
    SCOPED_TRACE(method.name);
    KnownOptimumLp k = known_optimum_lp({300, 900, 32});
    Problem *lp = load(k);
    ASSERT_EQ(method.run(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 25);
    EXPECT_NE(results.find(method.banner), std::string::npos);
    lp_free(env, &lp);
  }
}

// Without memory for its arrays the crossover says so and the simplex solves
// from the starting basis.
TEST_F(CrossoverTest, OutOfMemoryFallsBackToTheSimplex) {
  KnownOptimumLp k = known_optimum_lp({20, 60, 33});
  bool seen = false;
  for (int nth = 1; nth < 400 && !seen; ++nth) {
    warnings.clear();
    results.clear();
    Problem *lp = load(k);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = ZRVprimopt(env, lp);
    }
    if (warnings.find("Not enough memory for standard crossover.\n") != std::string::npos) {
      seen = true;
      EXPECT_EQ(st, 0);
      EXPECT_EQ(results.find("PMoves"), std::string::npos);
      expect_optimal(lp, k);
    }
    lp_free(env, &lp);
  }
  EXPECT_TRUE(seen);
}

// Above 4000 primal superbasics, ordering 3 runs the batch pass first; the
// orderings 0 (stored order), 2 (sorted) and 3 reach the same optimum.
TEST_F(CrossoverTest, OrderingsAndBatchPassAgree) {
  KnownOptimumShape shape{1500, 7000, 41};
  shape.interior = 6200;
  for (int order : {3, 2, 0}) {
    SCOPED_TRACE(order);
    ASSERT_EQ(param_set_int(env, kParamPivotStrategy.number, order), 0);
    KnownOptimumLp k = known_optimum_lp(shape);
    results.clear();
    Problem *lp = load(k);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    const size_t at = results.find("  Primal:  Fixing ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::stol(results.substr(at + 18)), 4000);
    expect_optimal(lp, k);
    if (order == 3) {
      // The batch pass prints its own move line before the walk's first.
      const size_t first = results.find("PMoves", at);
      ASSERT_NE(first, std::string::npos);
      EXPECT_GT(ZRVgetcrosspexchcnt(env, lp), 0);
    }
    lp_free(env, &lp);
  }
}

// Public models started from their optimal values and duals without a basis
// (both read back from a first solve): every crossover ends at the published
// optimum with an optimal basis.
TEST_F(CrossoverTest, NetlibFromOptimalValues) {
  const auto models = netlib_models_named({"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "stocfor1"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    Problem *first = empty();
    ASSERT_EQ(ZRVreadcopyprob(env, first, model.path.c_str(), nullptr), 0) << model.path;
    ASSERT_EQ(ZRVdualopt(env, first), 0);
    const int m = ZRVgetnumrows(env, first), n = ZRVgetnumcols(env, first);
    std::vector<double> x(static_cast<size_t>(n)), pi(static_cast<size_t>(m)), slack(static_cast<size_t>(m)),
        dj(static_cast<size_t>(n));
    ASSERT_EQ(ZRVsolution(env, first, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()), 0);
    lp_free(env, &first);
    for (const Method &method : kMethods) {
      SCOPED_TRACE(model.name + " " + method.name);
      results.clear();
      Problem *lp = empty();
      ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0);
      ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
      ASSERT_EQ(method.run(env, lp), 0);
      EXPECT_NE(results.find(method.banner), std::string::npos);
      ASSERT_EQ(ZRVgetstat(env, lp), 1);
      double obj = NAN;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, model.optimum, 1e-6 * std::max(1.0, std::fabs(model.optimum)));
      LpArrays a;
      ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
      LpResult r;
      ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
      EXPECT_EQ(kkt_check(a, r, 1e-6), "");
      lp_free(env, &lp);
    }
  }
}

// A push whose ratio test, relaxed by 1e-6 / |alpha|, lets the basic
// variable with the smaller entry pass its bound by 5e-8: x1 (cost -1,
// started at 0) rises until x2 = 1 - x1 reaches 0, while
// x3 = 0.5 (1 - 1e-7) - 0.5 x1 blocks 1e-7 earlier. The dual phase moves
// the lower bound of x3 to its value, so the primal simplex starts
// feasible, removes the shift at its end, and (with a feasibility tolerance
// below the 5e-8) reaches the optimum x1 = 1 - 1e-7 (x2 = 1e-7, x3 = 0,
// duals 0 and -2).
TEST_F(CrossoverTest, PushPastABoundIsShiftedAndCleanedUp) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-9), 0);
  const double inf = 1e20, edge = 0.5 * (1 - 1e-7);
  KnownOptimumLp k = known_optimum_dense("harris", {{1, 1, 0}, {0.5, 0, 1}}, {'E', 'E'}, {1, edge}, {0, 0},
                                         {-1, 0, 0}, {-10, 0, 0}, {10, inf, inf}, {1 - 1e-7, 1e-7, 0}, {0, -2});
  KnownOptimumLp start = k;
  start.x = {0, 1, edge};
  start.pi = {0, 0};
  start.dj = start.obj;
  start.slack = {0, 0};
  Problem *lp = load(k);
  ASSERT_EQ(start.copy_start(env, lp), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_NE(results.find("Removing shift (1)"), std::string::npos) << results;
  expect_optimal(lp, k);
  lp_free(env, &lp);
}

// The log of one superbasic and no dual superbasic; with the display off
// nothing is printed but the same moves are made.
TEST_F(CrossoverTest, LogLinesAndQuietRun) {
  KnownOptimumLp k = known_optimum_midpoint_models()[0];
  Problem *lp = load(k);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_NE(results.find("  Primal:  Fixing 1 variable.\n"), std::string::npos) << results;
  EXPECT_NE(results.find("  Primal:  Pushed "), std::string::npos) << results;
  EXPECT_NE(results.find("  Dual:  Fixed no variables.\n"), std::string::npos) << results;
  const int64_t loud = moves(lp);
  lp_free(env, &lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0), 0);
  results.clear();
  lp = load(k);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(results.find("crossover"), std::string::npos) << results;
  EXPECT_EQ(moves(lp), loud);
  expect_optimal(lp, k);
  lp_free(env, &lp);
}

// Models at the edges: a free column without entries cannot be pushed (no
// bound, nothing blocks) and stays superbasic for the simplex; a model
// without rows has only pushes.
TEST_F(CrossoverTest, UnmovableSuperbasicAndNoRows) {
  const double inf = 1e20;
  // min x2 with x2 >= 1; x1 free, no entries, cost 0, started at 5.
  KnownOptimumLp free_col = known_optimum_dense("free_empty", {{0, 1}}, {'G'}, {1}, {0}, {0, 1}, {-inf, 0},
                                                {inf, inf}, {5, 1}, {1});
  // min x1 - x2 on 0 <= x <= 2 without rows, started inside.
  KnownOptimumLp no_rows;
  no_rows.name = "no_rows";
  no_rows.cols = 2;
  no_rows.obj = {1, -1};
  no_rows.lb = {0, 0};
  no_rows.ub = {2, 2};
  no_rows.beg = {0, 0};
  no_rows.cnt = {0, 0};
  no_rows.x = {1, 1};
  no_rows.ind = {0};
  no_rows.val = {0};
  no_rows.rhs = no_rows.rng = {0};
  no_rows.sense = {'L'};
  no_rows.pi = {0};
  known_optimum_complete(&no_rows);
  no_rows.objval = -2;
  for (const Method &method : kMethods) {
    SCOPED_TRACE(method.name);
    results.clear();
    Problem *lp = load(free_col);
    ASSERT_EQ(method.run(env, lp), 0);
    if (method.run == ZRVprimopt) {
      EXPECT_NE(results.find("  Primal:  Fixed no variables.\n"), std::string::npos) << results;
    }
    double obj = NAN;
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 1.0, 1e-9);
    lp_free(env, &lp);
    lp = load(no_rows);
    ASSERT_EQ(method.run(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -2.0, 1e-9);
    lp_free(env, &lp);
  }
}
