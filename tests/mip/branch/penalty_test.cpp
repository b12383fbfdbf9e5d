// Tableau penalty estimates: a hand-solved LP whose penalties are known
// exactly, the edge cases of the candidate loop, and the lower-bound
// property on the child LPs of MIPLIB relaxations, each checked against a
// cold dual simplex solve of the child.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mip/branch/lp_snapshot.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/relaxation.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// minimize -x - y  s.t.  2x + y <= 4,  x + 2y <= 4,  x, y >= 0.
// Optimum x = y = 4/3 (-8/3) with both slacks nonbasic at reduced cost 1/3.
// Tableau row of x: x = 4/3 - 2/3 s0 + 1/3 s1, so moving x down costs
// 1/2 per unit (s0 enters) and moving it up costs 1 per unit (s1 enters);
// for y the same with the rows swapped. The children x <= 1 (-2.5) and
// x >= 2 (-2) lose exactly 1/6 and 2/3.
class PenaltyTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::vector<int> pos;  // basis positions of x and y

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    lp = ZRVcreateprob(env, &st, "pen");
    double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    double rhs[] = {4, 4}, val[] = {2, 1, 1, 2};
    char sense[] = {'L', 'L'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    pos.assign(2, -1);
    for (int p = 0; p < 2; ++p) {
      const int j = lp->solution->head[p];
      ASSERT_TRUE(j == 0 || j == 1);
      pos[j] = p;
    }
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void run(const std::vector<int> &positions, const std::vector<double> &frac, std::vector<double> *down,
           std::vector<double> *up, double tol = 1e-5) {
    down->assign(positions.size(), -1.0);
    up->assign(positions.size(), -1.0);
    branch_tableau_penalties(env, lp, static_cast<int32_t>(positions.size()), positions.data(), frac.data(),
                             down->data(), tol, up->data());
  }
};

TEST_F(PenaltyTest, EstimatesEqualTheChildLossesOfTheHandSolvedLp) {
  const LpSnapshot before = snapshot(env, lp);
  std::vector<double> down, up;
  run({pos[0], pos[1]}, {1.0 / 3.0, 1.0 / 3.0}, &down, &up);
  EXPECT_NEAR(down[0], 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(up[0], 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(down[1], 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(up[1], 2.0 / 3.0, 1e-12);
  EXPECT_EQ(snapshot(env, lp), before);
}

// Fractional part f scales the per-unit rates d = 1/2 and u = 1; within the
// tolerance of 0 or 1 nothing is estimated; a position outside the basis
// gives zeros without disturbing its neighbours.
TEST_F(PenaltyTest, FractionalPartsAndPositionsTable) {
  struct Case {
    const char *what;
    int position;  // -1: x's position; other values used as given
    double frac, tol, down, up;
  };
  const Case cases[] = {
      {"f 0.3", -1, 0.3, 1e-5, 0.15, 0.7},
      {"f 0.000005 within tolerance", -1, 0.000005, 1e-5, 0.0, 0.0},
      {"f 0.999995 within tolerance", -1, 0.999995, 1e-5, 0.0, 0.0},
      {"f 0", -1, 0.0, 1e-5, 0.0, 0.0},
      {"f 0.000005 with tolerance 1e-6", -1, 0.000005, 1e-6, 0.0000025, 0.999995},
      {"negative position", -5, 0.3, 1e-5, 0.0, 0.0},
      {"position past the rows", 7, 0.3, 1e-5, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> down, up;
    const int p = c.position == -1 ? pos[0] : c.position;
    run({pos[1], p, pos[1]}, {0.5, c.frac, 0.5}, &down, &up, c.tol);
    EXPECT_NEAR(down[1], c.down, 1e-12);
    EXPECT_NEAR(up[1], c.up, 1e-12);
    EXPECT_NEAR(down[0], 0.25, 1e-12);
    EXPECT_NEAR(up[2], 0.5, 1e-12);
  }
}

TEST_F(PenaltyTest, NoOptimalBasisGivesZeros) {
  std::vector<double> down, up;
  // The bound change clears the optimal status.
  ASSERT_EQ(ZRVchgbds(env, lp, 1, std::vector<int>{0}.data(), std::vector<char>{'U'}.data(),
                      std::vector<double>{1.0}.data()),
            0);
  run({pos[0], pos[1]}, {0.3, 0.3}, &down, &up);
  EXPECT_EQ(down, std::vector<double>(2, 0.0));
  EXPECT_EQ(up, std::vector<double>(2, 0.0));
  // Never solved: no basis at all.
  int st = 0;
  ZRVLPptr fresh = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(fresh, nullptr);
  ZRVfreeprob(env, &lp);
  lp = fresh;
  ASSERT_FALSE(lp_has_basic_solution(lp));
  run({0, 1}, {0.3, 0.3}, &down, &up);
  EXPECT_EQ(down, std::vector<double>(2, 0.0));
  EXPECT_EQ(up, std::vector<double>(2, 0.0));
}

// minimize -2x - y  s.t.  x + y <= 2.5, x and y in [0, 10]: x = 2.5 is
// basic and nothing can push it higher, so the up child x >= 3 has no LP
// point: its penalty is (1 - f) times the unbounded step 1e75. Moving x
// down costs 1 per unit (y enters).
TEST(PenaltyUnreachableTest, ChildWithoutLpPointGetsAnUnboundedPenalty) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "unreachable");
  double obj[] = {-2, -1}, lb[] = {0, 0}, ub[] = {10, 10}, rhs = 2.5, val[] = {1, 1};
  char sense = 'L';
  int beg = 0, ind[] = {0, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solution->head[0], 0);
  const int32_t p = 0;
  const double f = 0.5;
  double down = -1, up = -1;
  branch_tableau_penalties(env, lp, 1, &p, &f, &down, 1e-5, &up);
  EXPECT_NEAR(down, 0.5, 1e-12);
  EXPECT_EQ(up, 0.5e75);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// The termination check answers "stop" at its third poll: the first two
// candidates keep their estimates, the last three are zero.
int stop_at_third(Environment *, void *handle) { return ++*static_cast<int *>(handle) >= 3; }

TEST_F(PenaltyTest, TerminationKeepsTheEarlierEstimatesAndZeroesTheRest) {
  int polls = 0;
  env->terminate_func = stop_at_third;
  env->terminate_handle = &polls;
  std::vector<double> down, up;
  run({pos[0], pos[1], pos[0], pos[1], pos[0]}, std::vector<double>(5, 0.5), &down, &up);
  env->terminate_func = nullptr;
  EXPECT_EQ(polls, 3);
  EXPECT_NEAR(down[0], 0.25, 1e-12);
  EXPECT_NEAR(up[1], 0.5, 1e-12);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(down[i] == 0.0 && up[i] == 0.0) << i;
}

// On the relaxation optimum of a MIPLIB model, every fractional integer
// column's penalties are lower bounds of the objective increase of its two
// child LPs (bound changed, solved cold by the dual simplex), and the LP
// the penalties were read from is left as it was.
// informative: some penalty must be positive (p0201's optimum is dual
// degenerate along every fractional row, so its penalties are all 0).
void check_model(const char *name, bool informative_expected) {
  const std::string path = data_path(std::string("miplib3/") + name + ".mps.gz");
  if (!test_data_file_exists(path)) GTEST_SKIP() << "missing " << path << " (set ZARNO_TEST_DATA)";
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  std::vector<char> ctype;
  ZRVLPptr pristine = read_relaxation(env, path, name, &ctype, &st);
  ASSERT_NE(pristine, nullptr) << st;
  ZRVLPptr lp = ZRVcloneprob(env, pristine, &st);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  const double sense = ZRVgetobjsen(env, lp);
  double z = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  const double tol = 1e-5;
  std::vector<int> pos, col;
  std::vector<double> frac;
  for (int p = 0; p < m; ++p) {
    const int j = lp->solution->head[p];
    if (j < 0 || j >= n || ctype[j] == 'C') continue;
    const double f = x[j] - std::floor(x[j]);
    if (f <= tol || f >= 1.0 - tol) continue;
    pos.push_back(p), col.push_back(j), frac.push_back(f);
  }
  ASSERT_FALSE(pos.empty());
  const LpSnapshot before = snapshot(env, lp);
  std::vector<double> down(pos.size(), -1.0), up(pos.size(), -1.0);
  branch_tableau_penalties(env, lp, static_cast<int32_t>(pos.size()), pos.data(), frac.data(), down.data(), tol,
                           up.data());
  EXPECT_EQ(snapshot(env, lp), before);
  // The warm start is intact: a re-solve takes no iteration.
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
  EXPECT_EQ(snapshot(env, lp), before);

  // The objective increase of the child with bound letter 'U' or 'L' at b.
  auto child_increase = [&](int j, char which, double b) {
    int cs = 0;
    ZRVLPptr child = ZRVcloneprob(env, pristine, &cs);
    EXPECT_NE(child, nullptr);
    EXPECT_EQ(ZRVchgbds(env, child, 1, &j, &which, &b), 0);
    EXPECT_EQ(ZRVdualopt(env, child), 0);
    const int stat = ZRVgetstat(env, child);
    double obj = 0.0;
    double inc = std::numeric_limits<double>::infinity();
    if (stat == 1 && ZRVgetobjval(env, child, &obj) == 0) inc = sense * (obj - z);
    else EXPECT_EQ(stat, 3) << "child of column " << j;
    ZRVfreeprob(env, &child);
    return inc;
  };
  int informative = 0;
  for (size_t i = 0; i < pos.size(); ++i) {
    const int j = col[i];
    EXPECT_GE(down[i], 0.0);
    EXPECT_GE(up[i], 0.0);
    const double dn = child_increase(j, 'U', std::floor(x[j]));
    const double upc = child_increase(j, 'L', std::ceil(x[j]));
    EXPECT_LE(down[i], dn + 1e-7) << name << " column " << j << " down";
    EXPECT_LE(up[i], upc + 1e-7) << name << " column " << j << " up";
    informative += (down[i] > 1e-6) + (up[i] > 1e-6);
  }
  if (informative_expected) EXPECT_GT(informative, 0) << name << ": every penalty was zero";
  ZRVfreeprob(env, &lp);
  ZRVfreeprob(env, &pristine);
  ZRVcloseZARNO(&env);
}

TEST(PenaltyMiplibTest, P0201PenaltiesBoundTheChildLps) { check_model("p0201", false); }
// The optimal basis of misc03's relaxation may have, in every fractional row,
// a nonbasic column of zero reduced cost (every penalty zero, still a bound);
// misc06's gives some positive penalties.
TEST(PenaltyMiplibTest, Misc03PenaltiesBoundTheChildLps) { check_model("misc03", false); }
TEST(PenaltyMiplibTest, Misc06PenaltiesBoundTheChildLps) { check_model("misc06", true); }
TEST(PenaltyMiplibTest, LseuPenaltiesBoundTheChildLps) { check_model("lseu", true); }

}  // namespace
