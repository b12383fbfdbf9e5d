// Node-LP method choice: the selection rule over the nine method/pricing
// pairs as a table of statistics and settings, and node solves that write
// the chosen pricing (dual pricing 6 past the setter's range), record their
// cost (steepest-edge partners together) and always put the deterministic
// time limit back.
#include "mip/lp/node_lp_method.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../relaxation.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/params.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr double kNone = 1e75;

class NodeLpTest : public MipTest {
 protected:
  ZRVLPptr node = nullptr;
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  std::vector<char> ctype{'I', 'I'};

  void SetUp() override {
    MipTest::SetUp();
    add_cols(2);
    char types[] = {'I', 'I'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  }
  void TearDown() override {
    if (node) ZRVfreeprob(env, &node);
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  // The run's records, made after the parameters they read were set.
  void make_records() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    rec = lp->mip->solve;
    control = lp->mip->control;
    ASSERT_NE(rec, nullptr);
  }
  // Statistics of one choice: solves, units, iterations.
  void stats(int c, int64_t solves, uint64_t units, int64_t its) {
    rec->lpalg.solves[c] = solves;
    rec->lpalg.work[c] = units;
    rec->lpalg.second[c] = its;
  }
  // The hand-solved LP: max x + y, x + 2y <= 4, 3x + y <= 6: 2.8.
  void make_small() {
    int st = 0;
    node = ZRVcreateprob(env, &st, "node");
    double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10}, rhs[] = {4, 6}, val[] = {1, 2, 3, 1};
    char sense[] = {'L', 'L'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZRVnewcols(env, node, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, node, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, node, -1), 0);
  }
  int solve_node(ZRVLPptr p, double *obj, int64_t *its) {
    return mip_solve_node_lp(env, rec, p, lp->mip, nullptr, nullptr, nullptr, its, nullptr, obj, nullptr);
  }
};

}  // namespace

// The selection rule, one case per row: settings, statistics, range and
// pseudo-count, then the choice, its score and its iterations average.
TEST_F(NodeLpTest, SelectionTable) {
  struct Case {
    const char *name;
    int subalg, memory, dpriind;
    std::vector<std::vector<double>> stats;  // choice, solves, units, iterations
    int first, last;
    double pseudo;
    int choice;
    double score, avg;
  };
  const std::vector<Case> cases = {
      {"no statistics, no pseudo-count", 0, 0, 0, {}, 0, 8, 0, -1, kNone, kNone},
      {"untried choices score 0: the first", 0, 0, 0, {}, 0, 8, 10, 0, 0, kNone},
      {"primal only under SUBALG 1", 1, 0, 0, {}, 0, 8, 10, 4, 0, kNone},
      {"no choice under SUBALG 3", 3, 0, 0, {}, 0, 8, 10, -1, kNone, kNone},
      {"cheapest wins", 0, 0, 0, {{0, 4, 400, 40}, {1, 4, 80, 40}, {2, 4, 200, 8}}, 0, 3, 0, 1, 20, 10},
      {"steepest edge gives way below 20 iterations", 0, 0, 0, {{3, 2, 20, 100}, {1, 2, 60, 30}}, 0, 3, 0, 1, 30,
       15},
      {"steepest edge stays at 20 iterations", 0, 0, 0, {{3, 2, 20, 100}, {1, 2, 60, 40}}, 0, 3, 0, 3, 10, 50},
      {"an equal score keeps the earlier choice", 0, 0, 0, {{1, 1, 10, 5}, {2, 1, 10, 6}}, 0, 3, 0, 1, 10, 5},
      {"memory emphasis bars a switch to steepest edge", 0, 1, 0, {{3, 1, 1, 3}, {0, 1, 90, 30}}, 0, 3, 0, 0, 90,
       30},
      {"unless steepest edge is in force already", 0, 1, 2, {{3, 1, 1, 3}, {0, 1, 90, 30}}, 0, 3, 0, 3, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SUBALG, c.subalg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, c.memory), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, c.dpriind), 0);
    make_records();
    for (const auto &s : c.stats) stats(int(s[0]), int64_t(s[1]), uint64_t(s[2]), int64_t(s[3]));
    double score = -1, avg = -1;
    EXPECT_EQ(mip_lpalg_select(env, rec, control, c.first, c.last, &avg, c.pseudo, &score), c.choice);
    EXPECT_DOUBLE_EQ(score, c.score);
    EXPECT_DOUBLE_EQ(avg, c.avg);
  }
}

// The first node: choice 0 solves it, nothing is recorded; its dual pricing
// 5 is written and stays, the time limit is back.
TEST_F(NodeLpTest, FirstNodeTakesChoiceZeroAndRecordsNothing) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 5e6), 0);
  make_records();
  make_small();
  double obj = 0;
  int64_t its = 0;
  ASSERT_EQ(solve_node(node, &obj, &its), 0);
  EXPECT_NEAR(obj, -2.8, 1e-9);
  EXPECT_EQ(param_int(env, ZRV_PARAM_DPRIIND), 5);
  EXPECT_EQ(param_dbl(env, ZRV_PARAM_DETTILIM), 5e6);
  for (int c = 0; c < NODE_LP_CHOICES; ++c) EXPECT_EQ(rec->lpalg.solves[c], 0) << c;
}

// Later nodes: the cheapest dual choice 1 writes dual pricing 6, past the
// setter's range, and the solve is recorded for it. A user's own dual
// pricing is never changed.
TEST_F(NodeLpTest, LaterNodesWritePricingSixAndRecordTheChoice) {
  for (int user : {0, 4}) {
    SCOPED_TRACE(user);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, user), 0);
    make_records();
    make_small();
    rec->counters.nodes_done = 1000;
    for (int c = 0; c < 4; ++c) stats(c, 100, c == 1 ? 100 : 100000, 5);
    double obj = 0;
    int64_t its = 0;
    ASSERT_EQ(solve_node(node, &obj, &its), 0);
    EXPECT_NEAR(obj, -2.8, 1e-9);
    EXPECT_EQ(param_int(env, ZRV_PARAM_DPRIIND), user == 0 ? 6 : user);
    EXPECT_EQ(rec->lpalg.solves[1], 101);
    EXPECT_EQ(rec->lpalg.second[1], 5 + its);
    for (int c : {0, 2, 3, 4}) EXPECT_EQ(rec->lpalg.solves[c], c < 4 ? 100 : 0) << c;
  }
}

// An LP holding dual steepest-edge norms records a solve of choice 2 for
// choice 3 as well.
TEST_F(NodeLpTest, NormPartnersAreRecordedTogether) {
  make_records();
  make_small();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, 2), 0);
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, 0), 0);
  ASSERT_TRUE(lp_has_dual_norms(node));
  double lb = 1;
  int j = 0;
  char l = 'L';
  ASSERT_EQ(ZRVchgbds(env, node, 1, &j, &l, &lb), 0);
  rec->counters.nodes_done = 10;
  for (int c = 0; c < 4; ++c) stats(c, 100, c == 2 ? 100 : 100000, 5);
  double obj = 0;
  int64_t its = 0;
  ASSERT_EQ(solve_node(node, &obj, &its), 0);
  EXPECT_EQ(rec->lpalg.solves[2], 101);
  EXPECT_EQ(rec->lpalg.solves[3], 101);
  EXPECT_EQ(rec->lpalg.solves[0], 100);
}

// SUBALG 1 solves by the primal simplex; SUBALG 3 leaves the method alone
// and records nothing.
TEST_F(NodeLpTest, NodeAlgorithmSettingLimitsTheChoices) {
  for (int subalg : {1, 3}) {
    SCOPED_TRACE(subalg);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SUBALG, subalg), 0);
    make_records();
    make_small();
    rec->counters.nodes_done = 5;
    double obj = 0;
    int64_t its = 0;
    ASSERT_EQ(solve_node(node, &obj, &its), 0);
    EXPECT_NEAR(obj, -2.8, 1e-9);
    int method = -1, type = 0, pf = 0, df = 0;
    ASSERT_EQ(ZRVsolninfo(env, node, &method, &type, &pf, &df), 0);
    if (subalg == 1) {
      EXPECT_EQ(method, 1);
      EXPECT_EQ(rec->lpalg.solves[4], 1);
    } else {
      for (int c = 0; c < NODE_LP_CHOICES; ++c) EXPECT_EQ(rec->lpalg.solves[c], 0) << c;
    }
  }
}

// A primal trial on a problem whose dual needs many iterations runs under a
// tick budget from the best dual choice's cost; overrunning it, it is
// charged ten-fold and the LP is solved by the dual simplex from the basis
// it had before. The time limit is back afterwards.
TEST_F(NodeLpTest, PrimalTrialOverrunFallsBackToTheDualFromTheSavedBasis) {
  const std::string rel = miplib3_file("p0201");
  SKIP_WITHOUT_TEST_DATA(rel);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  make_records();
  int st = 0;
  std::vector<char> types;
  node = read_relaxation(env, data_path(rel), "p0201", &types, &st);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  double root = 0;
  ZRVgetobjval(env, node, &root);
  // A changed bound makes the LP a new node with a basis.
  const int n = ZRVgetnumcols(env, node);
  std::vector<double> x(n);
  ZRVgetx(env, node, x.data(), 0, n - 1);
  int j = 0;
  while (j < n && (types[j] == 'C' || std::fabs(x[j] - std::round(x[j])) < 1e-6)) ++j;
  ASSERT_LT(j, n);
  double ub = std::floor(x[j]);
  char u = 'U';
  ASSERT_EQ(ZRVchgbds(env, node, 1, &j, &u, &ub), 0);
  ZRVLPptr cold = ZRVcloneprob(env, node, &st);
  ASSERT_EQ(ZRVdualopt(env, cold), 0);
  double expected = 0;
  ZRVgetobjval(env, cold, &expected);
  ZRVfreeprob(env, &cold);

  rec->counters.nodes_done = 50;
  for (int c = 0; c < 4; ++c) stats(c, 10, 10, 3000);  // dual: 300 iterations, one unit a solve
  const double limit = param_dbl(env, ZRV_PARAM_DETTILIM);
  double obj = 0;
  int64_t its = 0;
  ASSERT_EQ(mip_solve_node_lp(env, rec, node, lp->mip, nullptr, types.data(), nullptr, &its, nullptr, &obj, nullptr),
            0);
  EXPECT_EQ(param_dbl(env, ZRV_PARAM_DETTILIM), limit);
  EXPECT_EQ(rec->lpalg.solves[4], 1);  // the trial, charged once
  int method = -1, type = 0, pf = 0, df = 0;
  ASSERT_EQ(ZRVsolninfo(env, node, &method, &type, &pf, &df), 0);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(ZRVgetstat(env, node), 1);
  EXPECT_NEAR(obj, expected, 1e-9 * std::fmax(1.0, std::fabs(expected)));
  ASSERT_NE(control->basis_save_cstat, nullptr);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(rec->lpalg.solves[c], 10) << c;  // the fallback is not recorded
}
