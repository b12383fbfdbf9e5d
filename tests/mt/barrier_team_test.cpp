// The barrier on a team of three takes the same path as on one thread: an
// 80 x 420 LP with 95 % of its coefficients set (enough non-zeros for the
// barrier to take its team at all), built around a known
// optimal pair (x*, y*), is solved in deterministic mode on one and on three
// threads with every product, vector loop and factorization sent to the team;
// both runs take the same iterations to the same numbers, reach the known
// optimum and give a point feasible on the original data. The team's
// threshold for the barrier's loops is checked at its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barrier/interior/product_threads.h"
#include "barrier/parallel_sizes.h"
#include "entries/entry_fixture.h"
#include "known_optimum.h"
#include "runtime/mt/team.h"
#include "zarno.h"

namespace {

constexpr int kRows = 80, kCols = 420;
constexpr int kEqRows = 60;         // rows 0..59 'E', the rest 'L'
constexpr int kActiveRows = 70;     // 'L' rows 60..69 hold with equality
constexpr int kPositiveCols = 70;   // columns strictly between their bounds
constexpr int kUpperCols = 40;      // the next columns sit at their upper bound 1

// An LP with a known optimum: x* and the row slacks are chosen first, the
// right-hand sides follow from them; y* and the reduced costs are chosen to
// be complementary to them (a column between its bounds has reduced cost 0,
// one at its lower bound a positive one, one at its upper bound a negative
// one; an active 'L' row a negative dual, an inactive one 0), and the costs
// follow as A'y* + d. Optimality of x* is then certified by hand: x* and y*
// are feasible and complementary, so c'x* is the optimum.
struct KnownOptimum {
  DenseModel model;
  std::vector<double> x;
  double optimum = 0.0;
};

KnownOptimum known_optimum_lp(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> coef(-1.0, 1.0), unit(0.0, 1.0);
  KnownOptimum k;
  DenseModel &m = k.model;
  m.a.assign(kRows, std::vector<double>(kCols, 0.0));
  for (int i = 0; i < kRows; i++)
    for (int j = 0; j < kCols; j++)
      if (unit(gen) < 0.95 || j == i) m.a[i][j] = coef(gen);
  k.x.assign(kCols, 0.0);
  m.lb.assign(kCols, 0.0);
  m.ub.assign(kCols, 1e20);
  std::vector<double> d(kCols, 0.0);
  for (int j = 0; j < kCols; j++) {
    if (j < kPositiveCols) {
      k.x[j] = 1.0 + unit(gen);
    } else if (j < kPositiveCols + kUpperCols) {
      m.ub[j] = 1.0;
      k.x[j] = 1.0;
      d[j] = -0.1 - unit(gen);
    } else {
      d[j] = 0.1 + unit(gen);
    }
  }
  std::vector<double> y(kRows, 0.0);
  m.sense.assign(kRows, 'E');
  m.rhs.assign(kRows, 0.0);
  for (int i = 0; i < kRows; i++) {
    double slack = 0.0;
    if (i >= kEqRows) {
      m.sense[i] = 'L';
      if (i >= kActiveRows) slack = 0.5 + unit(gen);
    }
    y[i] = i < kEqRows ? coef(gen) : (i < kActiveRows ? -0.1 - unit(gen) : 0.0);
    double ax = 0.0;
    for (int j = 0; j < kCols; j++) ax += m.a[i][j] * k.x[j];
    m.rhs[i] = ax + slack;
  }
  m.obj.assign(kCols, 0.0);
  for (int j = 0; j < kCols; j++) {
    double aty = 0.0;
    for (int i = 0; i < kRows; i++) aty += m.a[i][j] * y[i];
    m.obj[j] = aty + d[j];
    k.optimum += m.obj[j] * k.x[j];
  }
  return k;
}

struct BarrierRun {
  int status = -1, iterations = -1;
  double objective = 0.0;
  std::vector<double> x;
  std::string display;
};

class BarrierTeamTest : public DrvTest {
 protected:
  BarrierRun solve(const DenseModel &model, int threads) {
    BarrierRun run;
    results.clear();
    Problem *lp = this->model(model);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
    run.status = ZRVbaropt(env, lp);
    run.iterations = ZRVgetbaritcnt(env, lp);
    EXPECT_EQ(ZRVgetobjval(env, lp, &run.objective), 0);
    run.x.assign(kCols, 0.0);
    EXPECT_EQ(ZRVgetx(env, lp, run.x.data(), 0, kCols - 1), 0);
    run.display = results;
    lp_free(env, &lp);
    return run;
  }
};

// Largest violation of the rows and bounds of the model by x.
double violation(const DenseModel &m, const std::vector<double> &x) {
  double worst = 0.0;
  for (int i = 0; i < m.nrows(); i++) {
    double ax = 0.0;
    for (int j = 0; j < m.ncols(); j++) ax += m.a[i][j] * x[j];
    const double r = ax - m.rhs[i];
    worst = std::max(worst, m.sense[i] == 'E' ? std::fabs(r) : std::max(r, 0.0));
  }
  for (int j = 0; j < m.ncols(); j++) worst = std::max({worst, m.lb[j] - x[j], x[j] - m.ub[j]});
  return worst;
}

}  // namespace

TEST_F(BarrierTeamTest, OneAndThreeThreadsTakeTheSamePathToTheKnownOptimum) {
  const KnownOptimum k = known_optimum_lp(46);
  AllParallelPaths all_parallel;  // the small model's loops go to the team
  const BarrierRun one = solve(k.model, 1);
  const BarrierRun three = solve(k.model, 3);
  EXPECT_NE(one.display.find("using 1 thread for barrier"), std::string::npos) << one.display;
  EXPECT_NE(three.display.find("using up to 3 threads for barrier"), std::string::npos) << three.display;
  for (const BarrierRun *r : {&one, &three}) {
    ASSERT_EQ(r->status, 0) << errors;
    EXPECT_NEAR(r->objective, k.optimum, 1e-7 * (1.0 + std::fabs(k.optimum)));
    EXPECT_LT(violation(k.model, r->x), 1e-6);
  }
  EXPECT_GT(one.iterations, 0);
  EXPECT_EQ(three.iterations, one.iterations);
  EXPECT_EQ(three.objective, one.objective);  // bit for bit
  EXPECT_EQ(three.x, one.x);
}

// A loop too small for the whole team runs on part of it: the engine's
// column and row blocks are joined into fewer, larger shares. Whatever the
// part, every column and row is covered once and the path is the one
// thread's, bit for bit.
TEST_F(BarrierTeamTest, SectionsOnPartOfTheTeamKeepTheOneThreadPath) {
  const KnownOptimum k = known_optimum_lp(46);
  AllParallelPaths all_parallel;
  const BarrierRun one = solve(k.model, 1);
  ASSERT_EQ(one.status, 0) << errors;
  uint64_t nnz = 0;
  for (int i = 0; i < k.model.nrows(); i++)
    for (int j = 0; j < k.model.ncols(); j++) nnz += k.model.a[i][j] != 0.0;
  // Minimum work per member such that the directions' products (4 units a
  // non-zero) take about 4, 5 and 6 of the 8 threads.
  for (uint64_t min_work : {nnz, 4 * nnz / 5, 2 * nnz / 3}) {
    team_section_min_work = min_work;
    const BarrierRun eight = solve(k.model, 8);
    ASSERT_EQ(eight.status, 0) << errors;
    EXPECT_NE(eight.display.find("using up to 8 threads for barrier"), std::string::npos) << eight.display;
    EXPECT_EQ(eight.iterations, one.iterations) << "minimum work " << min_work;
    EXPECT_EQ(eight.objective, one.objective) << "minimum work " << min_work;  // bit for bit
    EXPECT_EQ(eight.x, one.x) << "minimum work " << min_work;
  }
  EXPECT_NEAR(one.objective, k.optimum, 1e-7 * (1.0 + std::fabs(k.optimum)));
}

// An LP with enough non-zeros for a team but nothing in its barrier to split
// (a factor of 20 rows, products too small for eight threads) runs on one
// thread; as many non-zeros over 480 rows, whose factor may split, take the
// team. Both reach the optimum known by construction.
TEST_F(BarrierTeamTest, ALargeLpWithNothingToSplitRunsOnOneThread) {
  struct Case {
    int rows, cols, per_col;
    const char *line;
  } cases[] = {
      {20, 2000, 20, "using 1 thread for barrier"},
      {480, 1000, 40, "using up to 8 threads for barrier"},
  };
  for (const Case &c : cases) {
    KnownOptimumShape shape;
    shape.rows = c.rows;
    shape.cols = c.cols;
    shape.per_col = c.per_col;
    shape.seed = 7;
    KnownOptimumLp k = known_optimum_lp(shape);
    results.clear();
    Problem *lp = empty();
    ASSERT_EQ(k.copy_to(env, lp), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
    EXPECT_EQ(ZRVbaropt(env, lp), 0) << errors;
    double obj = 0.0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, k.objval, 1e-6 * (1.0 + std::fabs(k.objval))) << c.rows << " rows";
    EXPECT_NE(results.find(c.line), std::string::npos) << c.rows << " rows: " << results;
    lp_free(env, &lp);
  }
}

TEST(BarrierSectionWorth, EachThreadGetsItsShareOfTheTeamMinimum) {
  const uint64_t share = TEAM_SECTION_MIN_WORK * 16;  // per thread
  // A barrier has work for a team when its factor may exceed the serial
  // size (m^3 / 3 for m rows) or a product gives every thread four times the
  // minimum (2 units a non-zero).
  EXPECT_EQ(bar_team_has_work(415, 37700, 8), 0);                        // d6cube
  EXPECT_EQ(bar_team_has_work(460, 30000, 8), 1);                        // 460^3 / 3 above 3e7
  EXPECT_EQ(bar_team_has_work(25, 16 * TEAM_SECTION_MIN_WORK, 8), 1);
  EXPECT_EQ(bar_team_has_work(25, 16 * TEAM_SECTION_MIN_WORK - 1, 8), 0);
  // A product takes the whole team or the calling thread alone.
  EXPECT_EQ(bar_product_threads(8, 16 * TEAM_SECTION_MIN_WORK), 8);
  EXPECT_EQ(bar_product_threads(8, 16 * TEAM_SECTION_MIN_WORK - 1), 1);
  EXPECT_EQ(bar_product_threads(8, 8 * TEAM_SECTION_MIN_WORK), 1);  // worth 4 of them: still 1
  EXPECT_EQ(bar_product_threads(2, 129000), 1);  // fit2d: slower on two threads than on one
  // A vector loop takes the threads whose share pays.
  struct Case {
    int threads;
    uint64_t work;
    int section;  // threads a section of this work takes
  } cases[] = {
      {1, ~uint64_t{0}, 1},       // one thread never starts a section
      {3, 3 * share - 16, 2},     // just short of a full share per thread
      {3, 3 * share, 3},          //
      {8, 3 * share, 3},          // enough for three, not for eight
      {8, 8 * share, 8},          //
      {8, share + share / 2, 1},  // one share: the caller alone
  };
  for (const Case &c : cases)
    EXPECT_EQ(bar_section_threads(c.threads, c.work), c.section) << c.threads << " threads, work " << c.work;
}
