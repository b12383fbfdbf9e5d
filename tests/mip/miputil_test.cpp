// MIP helpers: divisors with tolerances, the integer-row test, the objective
// step, the relative gap, the status merge, the polishing test, row slacks,
// slack-bound bookkeeping and the LP status record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_failure.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "mip_fixture.h"
#include "model/edit.h"

namespace {

TEST(MipNumbers, CommonDivisors) {
  struct Case {
    std::vector<double> v;
    double gcd;
  };
  const std::vector<Case> cases = {
      {{4, 6}, 2},
      {{-4, 6}, 2},
      {{0.5, 0.75}, 0.25},        // multiples of 1/300
      {{3, 3, 3}, 3},
      {{0, 4, 6}, 0},             // the first value rounds to 0
      {{1, std::sqrt(2.0)}, 0},   // no common divisor
      {{0.1, 0.25}, 0.05},        // multiples of 1/300 too
      {{3e9, 6e9}, 0},            // beyond the integer guard
      {{1e-3 * M_PI, 2e-3 * M_PI}, 1e-3 * M_PI},  // real divisor
      {{0.4 * M_PI, 1.0 * M_PI}, 0.2 * M_PI},
  };
  TickCounter t{0, 0};
  for (const Case &c : cases) {
    const double g = mipdata_coef_gcd(int64_t(c.v.size()), c.v.data(), &t, 1e-10);
    EXPECT_NEAR(g, c.gcd, 1e-12 * std::fmax(1, c.gcd)) << c.v[0] << ", " << c.v[1];
  }
  EXPECT_EQ(mipdata_coef_gcd(0, nullptr, &t, 1e-10), 0);
  EXPECT_GT(t.count, 0u);
  EXPECT_EQ(mipdata_gcd2(4, 6, 1e-10), 2);
  EXPECT_EQ(mipdata_lcm2(4, 6, 1e-10), 12);
  EXPECT_EQ(mipdata_lcm2(1, std::sqrt(2.0), 1e-10), 0);
}

TEST(MipNumbers, ModuloWithTolerance) {
  EXPECT_EQ(mipdata_fmod_tol(10, 3), 1);
  EXPECT_EQ(mipdata_fmod_tol(9.00000000005, 3), 0);
  EXPECT_EQ(mipdata_fmod_tol(8.99999999995, 3), 0);
  EXPECT_DOUBLE_EQ(mipdata_fmod_tol(-1, 3), 2);
}

TEST(MipNumbers, RelativeGap) {
  EXPECT_NEAR(mipdata_rel_gap(1, 100, 99), 0.01, 1e-12);
  EXPECT_EQ(mipdata_rel_gap(1, 100, 100 - 1e-9), 0);
  EXPECT_NEAR(mipdata_rel_gap(-1, 99, 100), 1 / 99.0, 1e-12);
  EXPECT_EQ(mipdata_rel_gap(1, 0, 0), 0);
}

TEST(MipNumbers, IntegerRows) {
  const char ctype[4] = {'I', 'B', 'C', 'N'};
  struct Case {
    std::vector<int> idx;
    std::vector<double> coef;
    std::vector<int> q1, q2;
    std::vector<double> qcoef;
    int is_int;
    double divisor;
  };
  const std::vector<Case> cases = {
      {{0, 1}, {2, 4}, {}, {}, {}, 1, 2},
      {{0, 1}, {0.5, 1}, {}, {}, {}, 0, 0.5},
      {{0, 2}, {1, 1}, {}, {}, {}, 0, 0},          // a continuous column
      {{0, 2}, {1, 1e-12}, {}, {}, {}, 1, 1},      // tiny terms ignored
      {{}, {}, {}, {}, {}, 1, 0},                  // no terms
      {{3}, {3}, {0}, {0}, {6}, 1, 3},             // square term halved
      {{3}, {3}, {0}, {2}, {6}, 0, 0},             // product with a continuous column
  };
  for (const Case &c : cases) {
    int is_int = -1;
    double g = -1;
    ASSERT_EQ(mipdata_row_int_gcd(int(c.idx.size()), c.idx.data(), c.coef.data(), int(c.q1.size()), c.q1.data(),
                                  c.q2.data(), c.qcoef.data(), ctype, &is_int, &g, nullptr),
              0);
    EXPECT_EQ(is_int, c.is_int) << c.idx.size();
    EXPECT_DOUBLE_EQ(g, c.divisor) << c.idx.size();
  }
  int is_int;
  double g;
  {
    const int idx[1] = {0};
    const double coef[1] = {1};
    FailAllocation f(1);
    EXPECT_EQ(mipdata_row_int_gcd(1, idx, coef, 0, nullptr, nullptr, nullptr, ctype, &is_int, &g, nullptr),
              ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(mipdata_row_int_gcd(1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, ctype, &is_int, &g, nullptr),
            ZRVERR_NULL_POINTER);
}

TEST(MipRun, StatusMergeRanksOutOfMemoryFirst) {
  struct Case {
    int a, b, merged;
  };
  for (const Case &c : std::vector<Case>{{201, 107, 107},
                                         {107, 201, 107},
                                         {3019, 9012, 9012},
                                         {9012, 3019, 9012},
                                         {0, 0, 0},
                                         {0, 107, 107},
                                         {107, 0, 107},
                                         {107, 1001, 1001},
                                         {1001, 107, 1001},
                                         {1001, 3019, 1001},
                                         {102, 107, 102}})
    EXPECT_EQ(mip_merge_status(c.a, c.b), c.merged) << c.a << " " << c.b;
  EXPECT_EQ(mip_map_nomem_status(1001), 9012);
  EXPECT_EQ(mip_map_nomem_status(3019), 3019);
  EXPECT_EQ(mip_merge_status(3019, mip_map_nomem_status(1001)), 9012);
}

TEST(MipRun, LpStatusRecord) {
  LpStatusRecord r;
  mip_lpstat_reset(&r);
  EXPECT_FALSE(mip_lpstat_is_set(&r));
  EXPECT_EQ(mip_lpstat_method(&r), -1);
  mip_lpstat_set(&r, -1001, -1);
  EXPECT_EQ(mip_lpstat_code(&r), 1001);
  EXPECT_TRUE(mip_lpstat_is_error(&r));
  LpStatusRecord c;
  mip_lpstat_copy(&c, &r);
  EXPECT_EQ(mip_lpstat_code(&c), 1001);
  mip_lpstat_set(&r, 3, 2);
  EXPECT_TRUE(mip_lpstat_is_set(&r));
  EXPECT_FALSE(mip_lpstat_is_error(&r));
  EXPECT_EQ(mip_lpstat_method(&r), 2);
  EXPECT_EQ(mipdata_nodes_left_total(nullptr, 7), 7);
  MipLpContext ctx;
  mipdata_lpctx_init(&ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 4);
  EXPECT_EQ(ctx.counter, -1);
  EXPECT_EQ(ctx.option_b, 4);
  ctx.buffer = mem_alloc(16);
  mipdata_lpctx_free_buffer(&ctx);
  EXPECT_EQ(ctx.buffer, nullptr);
}

class MipHelpers : public MipTest {};

TEST_F(MipHelpers, PolishingCountsBelowTheUnsetThresholds) {
  EXPECT_EQ(mipdata_polish_requested(env), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_POLISHAFTERNODE, 209999999), 0);
  EXPECT_EQ(mipdata_polish_requested(env), 1);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_POLISHAFTERNODE, 210000000), 0);
  EXPECT_EQ(mipdata_polish_requested(env), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTERTIME, 10), 0);
  EXPECT_EQ(mipdata_polish_requested(env), 1);
}

// Rows: 1000 (x0 + x1) >= 5000 ('G'), 0.001 (x0 - x1) in [0.001, 0.004]
// ('R'), 2 x1 = 3 ('E'); coefficients far apart so that scaling engages.
TEST_F(MipHelpers, RowSlacksInUserUnitsScaledOrNot) {
  add_cols(2);
  double rhs[3] = {5000, 0.001, 3}, rng[3] = {0, 0.003, 0};
  char sense[3] = {'G', 'R', 'E'};
  ASSERT_EQ(ZRVnewrows(env, lp, 3, rhs, sense, rng, nullptr), 0);
  int rows[5] = {0, 0, 1, 1, 2}, cols[5] = {0, 1, 0, 1, 1};
  double vals[5] = {1000, 1000, 0.001, -0.001, 2};
  ASSERT_EQ(ZRVchgcoeflist(env, lp, 5, rows, cols, vals), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const double x[2] = {5, 2};  // activities 7000, 0.003, 4
  const double want[3] = {-2000, 0.002, -1};
  for (int scaled = 0; scaled < 2; ++scaled) {
    if (scaled) {
      lp_set_scaling(env, lp, 1);
      ASSERT_TRUE(lp_is_scaled(lp));
    }
    double *s = nullptr;
    ASSERT_EQ(mipdata_row_slacks(lp, x, &s, nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], want[i], 1e-12 * std::fabs(want[i])) << i << (scaled ? " scaled" : "");
    mem_free(&s);
  }
  double *s = nullptr;
  EXPECT_EQ(mipdata_row_slacks(nullptr, x, &s, nullptr), ZRVERR_NO_PROBLEM);
  {
    FailAllocation f(1);
    EXPECT_EQ(mipdata_row_slacks(lp, x, &s, nullptr), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(s, nullptr);
}

TEST_F(MipHelpers, ObjectiveStepOverTheColumnLattice) {
  add_cols(3);
  int idx[3] = {0, 1, 2};
  double obj[3] = {3, 6, 0};
  ASSERT_EQ(ZRVchgobj(env, lp, 3, idx, obj), 0);
  // Steps 1, 0.5, none; offsets 0.5, 0, 0: values 3 k + 1.5 + 3 m.
  double steps[3] = {1, 0.5, 0}, offsets[3] = {0.5, 0, 0};
  double step = -1, residue = -1;
  ASSERT_EQ(mipdata_objective_step(env, lp, steps, offsets, &step, &residue), 0);
  EXPECT_DOUBLE_EQ(step, 3);
  EXPECT_DOUBLE_EQ(residue, 1.5);
  // A column with an objective and no step: no objective step.
  obj[2] = 1;
  ASSERT_EQ(ZRVchgobj(env, lp, 3, idx, obj), 0);
  ASSERT_EQ(mipdata_objective_step(env, lp, steps, offsets, &step, &residue), 0);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(residue, 0);
  // Fixed by its bounds at 0.25, the column without a step takes one value:
  // its cost joins the constant (values 3 k + 1.75). A semi-continuous
  // column with equal bounds may still be 0 and keeps "no step".
  int one = 2;
  double quarter = 0.25;
  char both = 'B';
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &one, &both, &quarter), 0);
  ASSERT_EQ(mipdata_objective_step(env, lp, steps, offsets, &step, &residue), 0);
  EXPECT_DOUBLE_EQ(step, 3);
  EXPECT_DOUBLE_EQ(residue, 1.75);
  char types[3] = {'I', 'C', 'S'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  ASSERT_EQ(mipdata_objective_step(env, lp, steps, offsets, &step, &residue), 0);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(mipdata_objective_step(env, nullptr, steps, offsets, &step, &residue), ZRVERR_NO_PROBLEM);
}

// The re-solve runs only on an optimal simplex solution and only through
// the node LP solve the MIP installs; the fixed basic columns go out of the
// basis first, and the node solution and objective come from the re-solve.
TEST_F(MipHelpers, ResolveAfterPivotingOutFixedBasics) {
  // max x0 + x1, x0 + x1 <= 4, with x0 integer fixed at 1, solved as the
  // node problem: x = (1, 3), objective 4 (-4 in minimisation form).
  add_cols(2);
  char types[2] = {'I', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  double rhs[1] = {4};
  char sense[1] = {'L'};
  ASSERT_EQ(ZRVnewrows(env, lp, 1, rhs, sense, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgcoef(env, lp, 0, 0, 1), 0);
  ASSERT_EQ(ZRVchgcoef(env, lp, 0, 1, 1), 0);
  int idx[2] = {0, 0};
  char lu[2] = {'L', 'U'};
  double bd[2] = {1, 1};
  ASSERT_EQ(ZRVchgbds(env, lp, 2, idx, lu, bd), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  Problem *node = lp->node;
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_NE(solve, nullptr);
  ASSERT_NE(mip_resolve_node_lp_hook, nullptr) << "the MIP's node LP solve is installed";
  double *node_x = lp->mip->control->node_x;
  double obj = 0;
  auto resolve = [&] {
    return mipdata_resolve_without_fixed_basics(env, solve, node, lp->mip, nullptr, types, types, nullptr, &obj);
  };
  // Not solved: nothing happens.
  EXPECT_EQ(resolve(), 0);
  EXPECT_EQ(obj, 0);
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  ASSERT_EQ(ZRVgetstat(env, node), 1);
  node_x[0] = node_x[1] = -1;
  EXPECT_EQ(resolve(), 0);
  EXPECT_NEAR(obj, -4, 1e-9);
  EXPECT_NEAR(node_x[0], 1, 1e-9);
  EXPECT_NEAR(node_x[1], 3, 1e-9);
  // The fixed column is not basic.
  int cstat[2], rstat[1];
  ASSERT_EQ(ZRVgetbase(env, node, cstat, rstat), 0);
  EXPECT_NE(cstat[0], 1);
  // Without the node LP solve nothing happens.
  auto *installed = mip_resolve_node_lp_hook;
  mip_resolve_node_lp_hook = nullptr;
  obj = 0;
  EXPECT_EQ(resolve(), 0);
  EXPECT_EQ(obj, 0);
  mip_resolve_node_lp_hook = installed;
}

TEST(MipRun, SlackBoundsAfterTheColumns) {
  double lo[4] = {0, 0, 2, 1}, up[4] = {1, 1, 5, 1e75};
  mipdata_slack_shift(lo, up, 2, 0, -3);
  EXPECT_EQ(lo[2], 0);
  EXPECT_EQ(up[2], 2);
  mipdata_slack_shift(lo, up, 2, 1, 1);
  EXPECT_EQ(lo[3], 2);
  EXPECT_EQ(up[3], 1e75);
  mipdata_slack_forget(lo, up, 2, 0);
  EXPECT_EQ(lo[2], 0);
  EXPECT_EQ(up[2], 1e75);
}

}  // namespace
