// Node-LP classification: the decision by LP status, objective, cutoff and
// best bound, and the conversion from the swapped code convention.
#include <gtest/gtest.h>

#include "mip/lp/lp_outcome.h"

#include "../mip_fixture.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "simplex/simplex_state.h"

#include <vector>

// Each row runs the classification on a status and three numbers alone, with no LP behind it. The
// infeasible row carries a cutoff of -1e75 and a best bound of 1e75, either of which would call
// for a cutoff, so it fails if the status is not looked at first.
TEST(NodeLpOutcome, StatusObjectiveCutoffAndBestBound) {
  struct Case {
    const char *what;
    int32_t lp_status;
    double objective, cutoff, best_bound;
    // -1 means that status and bounds do not settle the node, so its solution still has to be
    // measured for integrality.
    int32_t expect;
  } const cases[] = {
      {"infeasible beats every cutoff test", 3, 0.0, -1e75, 1e75, MIP_NODE_LP_INFEASIBLE},
      {"optimal below the cutoff needs measuring", 1, 5.0, 6.0, -1e75, -1},
      {"optimal at the cutoff is cut off", 1, 6.0, 6.0, -1e75, MIP_NODE_LP_CUTOFF},
      {"objective limit is cut off", 12, -1e37, 1e75, -1e75, MIP_NODE_LP_CUTOFF},
      {"dual objective limit is cut off", 22, 0.0, 1e75, -1e75, MIP_NODE_LP_CUTOFF},
      {"cutoff at the best bound leaves nothing to find", 1, 3.0, 4.0, 4.0, MIP_NODE_LP_CUTOFF},
      {"cutoff just above the best bound does not", 1, 3.0, 4.0, 3.999, -1},
      {"iteration limit is not solved", 10, 0.0, 1e75, -1e75, MIP_NODE_LP_NOT_SOLVED},
      {"unbounded is not solved", 2, -1e37, 1e75, -1e75, MIP_NODE_LP_NOT_SOLVED},
  };
  // The row's text is printed on a mismatch, since the loop reports the same source position for
  // all rows.
  for (const Case &c : cases)
    EXPECT_EQ(mip_node_lp_outcome_from_status(c.lp_status, c.objective, c.cutoff, c.best_bound), c.expect) << c.what;
}

TEST(NodeLpOutcome, SwappedConventionMapsZeroAndFour) {
  EXPECT_EQ(mip_node_outcome_from_evaluate(4), MIP_NODE_LP_INTEGRAL);
  EXPECT_EQ(mip_node_outcome_from_evaluate(0), MIP_NODE_LP_FRACTIONAL);
  // Codes 1 to 3 mean the same in both conventions and pass through unchanged.
  for (int32_t c : {1, 2, 3}) EXPECT_EQ(mip_node_outcome_from_evaluate(c), c);
}

// The extended check of an integral verdict on a node LP: x integer, y
// continuous, x + y = 2 + 1e-9, min y; x sits within the integrality
// tolerance of 2 but not exactly on it.
class NodeLpExtendedCheck : public MipTest {
 protected:
  // These three point into records that lp owns. They are set by build and are null until it has
  // run.
  Problem *node = nullptr;
  MipControl *control = nullptr;
  MipSolveRecord *solve = nullptr;
  char types[2] = {'I', 'C'};
  // The hook is a plain function pointer and cannot carry the fixture, so its state is static.
  // SetUp resets it, or counts would run on from one test to the next.
  static inline int calls = 0;
  static inline bool report_infeasible = false;
  static inline int (*installed)(Environment *, MipSolveRecord *, MipData *, MipLpContext *, Problem *, const char *,
                                 int, double *, double *) = nullptr;
  // Stands in for the installed hook and forwards to it, so the re-solve really happens and the
  // tests can count it.
  static int counting_resolve(Environment *env, MipSolveRecord *s, MipData *mip, MipLpContext *ctx, Problem *lp,
                              const char *ctype, int method, double *x, double *objective) {
    ++calls;
    const int st = installed(env, s, mip, ctx, lp, ctype, method, x, objective);
    // The status is overwritten after the real solve while its return value stays, so the
    // classification sees a successful call that ended infeasible.
    if (report_infeasible) lp->solstat = 3;
    return st;
  }

  void SetUp() override {
    MipTest::SetUp();
    installed = mip_resolve_node_lp_hook;
    ASSERT_NE(installed, nullptr);
    mip_resolve_node_lp_hook = counting_resolve;
    calls = 0;
    report_infeasible = false;
  }
  // The hook goes back first, so it is restored whatever the build managed to create. The control
  // record is freed while lp still exists, because it is reached through lp.
  void TearDown() override {
    mip_resolve_node_lp_hook = installed;
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  // x in [xl, xu]; x basic when asked (y nonbasic at 0).
  void build(double xl, double xu, bool x_basic) {
    // With cost 1 on y and 0 on x, the optimum puts y at 0 and the row then leaves x = 2 + 1e-9.
    double obj[2] = {0, 1}, lb[2] = {0, 0}, ub[2] = {10, 10};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
    double rhs[1] = {2 + 1e-9}, val[2] = {1, 1};
    char sense[1] = {'E'};
    int beg[1] = {0}, ind[2] = {0, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // The columns and the row are flushed into lp before the MIP records and the node problem are
    // made from it.
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    node = lp->node;
    // The node problem rounds integer bounds; these are the node's own.
    int both[2] = {0, 0};
    char lu[2] = {'L', 'U'};
    double xb[2] = {xl, xu};
    ASSERT_EQ(ZRVchgbds(env, node, 2, both, lu, xb), 0);
    control = lp->mip->control;
    solve = lp->mip->solve;
    // Presolve and scaling are off so that the node is solved in its own numbers. The second test
    // writes node bounds directly and asserts that the node is unscaled.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
    if (x_basic) {
      int cstat[2] = {1, 0}, rstat[1] = {0};
      ASSERT_EQ(ZRVcopybase(env, node, cstat, rstat), 0);
    }
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    ASSERT_EQ(ZRVgetstat(env, node), 1);
    int cstat[2], rstat[1];
    ASSERT_EQ(ZRVgetbase(env, node, cstat, rstat), 0);
    if (x_basic) {
      ASSERT_EQ(cstat[0], 1);
    }
    control->node_obj = 0;
  }
  // The cutoff of 1e75 lies far above the optimum of 0, so no node is cut off here and the verdict
  // rests on x and the control flags.
  int32_t classify() {
    int32_t outcome = -1;
    EXPECT_EQ(mip_node_lp_outcome(env, solve, node, lp->mip, nullptr, types, 1e75, nullptr, nullptr, &outcome), 0);
    return outcome;
  }
};

TEST_F(NodeLpExtendedCheck, UnfixedColumnOffItsIntegerIsFractional) {
  build(0, 10, false);
  EXPECT_EQ(classify(), MIP_NODE_LP_INTEGRAL);  // within the integrality tolerance
  control->extended_check = 1;
  // x is 1e-9 away from 2 and still free to move in [0, 10], so the extended check counts one
  // violation and settles the node without a re-solve.
  EXPECT_EQ(classify(), MIP_NODE_LP_FRACTIONAL);
  EXPECT_EQ(control->node_violation, 1);
  EXPECT_EQ(calls, 0);
  control->extended_check = 0;
  // The flag alone turns the same solution fractional, with the extended check off again.
  control->force_fractional = 1;
  EXPECT_EQ(classify(), MIP_NODE_LP_FRACTIONAL);
}

TEST_F(NodeLpExtendedCheck, FixedBasicColumnIsSolvedAgainWithoutIt) {
  // x basic at 2 + 1e-9, then its bounds closed on 2 with the solution kept:
  // the noise a fixed basic column carries.
  auto fix_x = [&] {
    ASSERT_FALSE(lp_is_scaled(node));
    // The bounds are written into the data directly, so the stored solution keeps x = 2 + 1e-9
    // although both bounds are now 2.
    node->data->lb[0] = node->data->ub[0] = 2;
    lp_clear_simplex_state_flag(node);  // the simplex classifies the columns again
  };
  build(0, 10, false);
  fix_x();
  control->extended_check = 1;
  EXPECT_EQ(classify(), MIP_NODE_LP_INTEGRAL);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(control->node_violation, 0);
  int cstat[2], rstat[1];
  ASSERT_EQ(ZRVgetbase(env, node, cstat, rstat), 0);
  EXPECT_NE(cstat[0], 1);
  // Exact equality holds because x has left the basis and sits on its bound of 2; the 1e-9 of the
  // row moves into y.
  EXPECT_EQ(control->node_x[0], 2);
  // An infeasible re-solve prunes.
  node->data->lb[0] = 0, node->data->ub[0] = 10;
  ASSERT_EQ(ZRVchgbds(env, node, 1, std::vector<int>{0}.data(), std::vector<char>{'U'}.data(),
                      std::vector<double>{10}.data()),
            0);
  // With x back in [0, 10], minimising y returns it to 0 and x to 2 + 1e-9, so fix_x meets the
  // same state as the first time.
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  fix_x();
  report_infeasible = true;
  EXPECT_EQ(classify(), MIP_NODE_LP_INFEASIBLE);
  EXPECT_EQ(calls, 2);
}
