// Slack rounding of zero-cost binaries after an optimal LP: hand-solved LPs
// whose optimal face lets a fractional binary move, or forbids it; the
// objective, the bounds and the user's parameters as they were, fractional
// binaries never more than before.
#include "mip/lp/slack_rounding.h"
#include "mip/run/lp_pass_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "param_bytes.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};

// An LP with columns x (continuous, [0, 10]) followed by binaries, solved
// from a given basis (the fractional vertex the simplex could have stopped
// at).
struct Case {
  const char *name;
  std::vector<double> obj;      // minimisation; column 0 is x
  std::vector<char> types;      // 'C' for x, then the binaries' types
  std::vector<Row> rows;
  std::vector<int> cstat, rstat;  // the starting basis
  std::vector<double> expect;   // the binaries' values after the pass (-1: not checked)
};

class SlackRoundingTest : public MipTest {
 protected:
  void build(const Case &c) {
    const int n = int(c.obj.size());
    std::vector<double> obj = c.obj, lb(n, 0.0), ub(n, 1.0);
    ub[0] = 10.0;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (const Row &r : c.rows) add_row(r.terms, r.sense, r.rhs);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    std::vector<int> cstat = c.cstat, rstat = c.rstat;
    ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  }
  std::vector<double> values() {
    std::vector<double> x(ZRVgetnumcols(env, lp));
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, int(x.size()) - 1), 0);
    return x;
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
  std::vector<double> bounds() {
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> b(2 * n);
    EXPECT_EQ(ZRVgetlb(env, lp, b.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetub(env, lp, b.data() + n, 0, n - 1), 0);
    return b;
  }
};

// x is held at 3 by a row; the binaries sit on the optimal face of min -x.
const Case kCases[] = {
    // x + y <= 3.5 binds at y = 0.5 and leaves room below: y goes to 0.
    {"room below: moved down", {-1, 0}, {'C', 'B'}, {{{{0, 1}, {1, 1}}, 'L', 3.5}, {{{0, 1}}, 'L', 3}},
     {1, 1}, {0, 0}, {0.0}},
    // x - y <= 2.5 forces y >= 0.5 and leaves room above: y goes to 1.
    {"room above: moved up", {-1, 0}, {'C', 'B'}, {{{{0, 1}, {1, -1}}, 'L', 2.5}, {{{0, 1}}, 'L', 3}},
     {1, 1}, {0, 0}, {1.0}},
    // The same in 'G' form: -x + y >= -2.5.
    {"a 'G' row: moved up", {-1, 0}, {'C', 'B'}, {{{{0, -1}, {1, 1}}, 'G', -2.5}, {{{0, 1}}, 'L', 3}},
     {1, 1}, {0, 0}, {1.0}},
    // A cost of 0.001 makes y = 0.5 the only optimum: never moved.
    {"a binary with a cost stays", {-1, 0.001}, {'C', 'B'}, {{{{0, 1}, {1, -1}}, 'L', 2.5}, {{{0, 1}}, 'L', 3}},
     {1, 1}, {0, 0}, {0.5}},
    // x + y - z = 3.5 with z in [0, 1] held at 0 by a row: the equality
    // blocks y although z could take the move.
    {"an equality row blocks", {-1, 0, 0}, {'C', 'B', 'C'},
     {{{{0, 1}, {1, 1}, {2, -1}}, 'E', 3.5}, {{{0, 1}}, 'L', 3}, {{{2, 1}}, 'L', 0}},
     {1, 1, 1}, {0, 0, 0}, {0.5, -1}},
    // Two binaries in one binding row: y1 + y2 = 1, y1 <= y2 both binding
    // at (0.5, 0.5); y1 goes down and makes room for y2 to go up.
    {"two binaries share the room", {-1, 0, 0}, {'C', 'B', 'B'},
     {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 4}, {{{0, 1}}, 'L', 3}, {{{1, 1}, {2, -1}}, 'L', 0}},
     {1, 1, 1}, {0, 0, 0}, {0.0, 1.0}},
};

TEST_F(SlackRoundingTest, HandSolvedFaces) {
  const double tol = 1e-5;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "slack");
    ASSERT_NE(lp, nullptr);
    build(c);
    const double obj = objective();
    const std::vector<double> bds = bounds();
    const int n = int(c.obj.size());
    const int before = lp_count_fractional(n, c.types.data(), values().data(), tol);
    const std::vector<unsigned char> params = parameter_bytes(env);

    EXPECT_EQ(lp_slack_round_binaries(env, lp, c.types.data(), tol), 0);

    EXPECT_TRUE(params == parameter_bytes(env)) << "a parameter changed";
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(objective(), obj, 1e-9);
    EXPECT_EQ(bounds(), bds);
    const std::vector<double> x = values();
    EXPECT_LE(lp_count_fractional(n, c.types.data(), x.data(), tol), before);
    for (size_t k = 0; k < c.expect.size(); ++k)
      if (c.expect[k] >= 0) EXPECT_NEAR(x[k + 1], c.expect[k], 1e-9) << "column " << k + 1;
  }
}

// Without a candidate (the fractional column is continuous) the LP keeps its
// solution untouched: same values, no further iterations.
TEST_F(SlackRoundingTest, NoCandidateLeavesTheLp) {
  const Case &c = kCases[0];
  build(c);
  const char types[] = {'C', 'C'};
  const std::vector<double> x = values();
  const int itcnt = ZRVgetitcnt(env, lp);
  EXPECT_EQ(lp_slack_round_binaries(env, lp, types, 1e-5), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_EQ(values(), x);
  EXPECT_EQ(ZRVgetitcnt(env, lp), itcnt);
  // Bad arguments answer 0 and touch nothing.
  EXPECT_EQ(lp_slack_round_binaries(env, lp, nullptr, 1e-5), 0);
  EXPECT_EQ(lp_slack_round_binaries(nullptr, lp, c.types.data(), 1e-5), 0);
  EXPECT_EQ(lp_slack_round_binaries(env, lp, c.types.data(), std::nan("")), 0);
  EXPECT_EQ(values(), x);
}

// A pass whose re-solve cannot finish (the user's iteration limit of 0)
// takes the repair path: the binary's node bounds are [0, 1] again and the
// LP holds its optimum, whichever way the pass leaves.
TEST_F(SlackRoundingTest, FailedResolveRestoresBounds) {
  for (int k : {0, 1}) {
    SCOPED_TRACE(kCases[k].name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "slack");
    ASSERT_NE(lp, nullptr);
    build(kCases[k]);
    const double obj = objective();
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 0), 0);
    const int answer = lp_slack_round_binaries(env, lp, kCases[k].types.data(), 1e-5);
    EXPECT_LE(answer, 0);
    double lb = -1, ub = -1;
    ASSERT_EQ(ZRVgetlb(env, lp, &lb, 1, 1), 0);
    ASSERT_EQ(ZRVgetub(env, lp, &ub, 1, 1), 0);
    EXPECT_EQ(lb, 0.0);
    EXPECT_EQ(ub, 1.0);
    if (ZRVgetstat(env, lp) == ZRV_STAT_OPTIMAL) EXPECT_NEAR(objective(), obj, 1e-9);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 9223372036800000000LL), 0);
  }
}

// The checking build's comparison: the pass itself passes it and counts
// fractional columns; a bound the pass would leave moved, or a lost
// objective, is reported.
TEST_F(SlackRoundingTest, PassCheckCountsAndReports) {
  const Case &c = kCases[0];
  build(c);
  const char *types = c.types.data();
  LpPassSnapshot before;
  lp_pass_snapshot(env, lp, types, 1e-5, &before);
  ASSERT_TRUE(before.valid);
  EXPECT_EQ(before.fractional, 1);
  const LpPassTotals t0 = lp_pass_totals(LP_PASS_SLACK_ROUNDING);
  EXPECT_EQ(lp_slack_round_binaries(env, lp, types, 1e-5), 0);
  EXPECT_EQ(lp_pass_check(env, lp, types, 1e-5, before, LP_PASS_SLACK_ROUNDING, 0), 0);
  const LpPassTotals t1 = lp_pass_totals(LP_PASS_SLACK_ROUNDING);
  EXPECT_EQ(t1.runs - t0.runs, 1);
  EXPECT_EQ(t1.fractional_before - t0.fractional_before, 1);
  EXPECT_EQ(t1.fractional_after - t0.fractional_after, 0);

  // A moved bound, and then an objective that moved as well.
  lp_pass_snapshot(env, lp, types, 1e-5, &before);
  int col = 1;
  char side = 'U';
  double zero = 0.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &side, &zero), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(lp_pass_check(env, lp, types, 1e-5, before, LP_PASS_SLACK_ROUNDING, 0), 1);
  int xcol = 0;
  double two = 2.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &xcol, &side, &two), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(lp_pass_check(env, lp, types, 1e-5, before, LP_PASS_SLACK_ROUNDING, 0), 2);
  EXPECT_EQ(lp_pass_totals(LP_PASS_SLACK_ROUNDING).violations - t1.violations, 3);
}

}  // namespace
