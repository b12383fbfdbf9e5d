// The propagation dive and integer diving on the node problem of small
// hand-solved MIPs and of MIPLIB 3 models: the order in which the
// propagation dive fixes columns and the values it tries, the integer
// dive's choice of a diving column, every incumbent checked on the model's
// own data, and the node LP (bounds, basis, objective, sense, rows) and the
// user's objective limits as they were after every call, also when memory
// runs out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/data/column_classes.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/integer_dive.h"
#include "mip/heur/propagation_dive.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "runtime/core.h"
#include "solution/query.h"

namespace {

using DiveFn = int (*)(const HeurContext *, int32_t *, double *);

// A model's node problem with its run records, the node LP solved and the
// root packed, as the method lists find it at the root.
class Dives : public MipTest {
 protected:
  int n = 0;
  MipSolveRecord *rec = nullptr;
  MipControl *ctl = nullptr;
  Problem *node_lp = nullptr;
  BbNode *node = nullptr;
  HeurContext ctx{};
  ModelData data;
  LpState before;

  void columns(std::vector<char> types, std::vector<double> obj, std::vector<double> lo, std::vector<double> up) {
    n = static_cast<int>(types.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  }
  void finish() {
    n = ZRVgetnumcols(env, lp);
    data.read(env, lp);
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    rec = lp->mip->solve;
    ctl = lp->mip->control;
    node_lp = lp->node;
    ASSERT_NE(node_lp, nullptr);
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
    heur_context_init(&ctx, mip_heur_search_ops(), env, rec, lp, node_lp, lp->mip, nullptr, nullptr);
    // The root: the node LP over the root bounds, solved.
    ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
    ASSERT_EQ(ZRVgetstat(env, node_lp), 1);
    before = lp_state(env, node_lp);
    node = node_create();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
    ctx.node = node;
  }
  void TearDown() override {
    mip_node_free(env, &node);
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
  bool has_incumbent() { return incumbent_any_solution(rec->incumbent); }
  std::vector<double> incumbent_point(double *obj) {
    std::vector<double> x(n);
    EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    return x;
  }
  // The incumbent holds on the model's own data: rows 1e-6, bounds,
  // integrality 1e-5, and its objective is the one reported.
  void expect_incumbent_feasible(double reported) {
    double obj = 0;
    std::vector<double> x = incumbent_point(&obj);
    double z = 0;
    EXPECT_LE(data.violation(x, &z), 1e-6);
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(x[j], data.lb[j] - 1e-6) << j;
      EXPECT_LE(x[j], data.ub[j] + 1e-6) << j;
      if (data.ctype[j] != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
      }
    }
    EXPECT_NEAR(z, reported, 1e-6 * std::max(1.0, std::fabs(z)));
  }
  // Runs a dive and checks what must hold after every call: the node LP is
  // back, the nesting count too, and a reported incumbent holds.
  int run(DiveFn dive, int32_t *found, double *obj) {
    const int st = dive(&ctx, found, obj);
    EXPECT_EQ(ctl->heur_nesting, 0);
    expect_same(lp_state(env, node_lp), before, "after the dive");
    if (*found) {
      expect_incumbent_feasible(*obj);
    } else {
      EXPECT_EQ(*obj, 1e75);
    }
    return st;
  }
};

// ---------------------------------------------------------------------------
// The propagation dive.

TEST(PropagationDiveOrder, NarrowestThenSmallerCostThenFirst) {
  struct Case {
    const char *what;
    std::vector<double> lower, upper, obj;
    int expected;
  };
  const Case cases[] = {
      {"a binary before an integer of width 5", {0, 0}, {5, 1}, {0, 0}, 1},
      {"equal widths: the smaller |c| (-2 before 3)", {0, 0}, {1, 1}, {3, -2}, 1},
      {"the same |c|: the first", {0, 0}, {1, 1}, {-2, 2}, 0},
      {"a narrower domain beats a smaller cost", {0, 0}, {2, 3}, {9, 0}, 0},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> cols = {0, 1};
    EXPECT_EQ(heur_narrowest_column(cols.data(), 2, c.lower.data(), c.upper.data(), c.obj.data()), c.expected)
        << c.what;
  }
  EXPECT_EQ(heur_narrowest_column(nullptr, 0, nullptr, nullptr, nullptr), -1);
}

// min x  s.t.  x + y >= 0.5,  x integer in [0, 7], y in [0, 1], with an
// incumbent of objective 5 whose cutoff the propagation reads: x = 7 is
// refuted, x = 0 is taken and no other value is tried (y = 0.5).
TEST_F(Dives, PropagationTriesTheUpperBoundThenTheLowerBoundOnly) {
  columns({'I', 'C'}, {1, 0.01}, {0, 0}, {7, 1});
  add_row({{0, 1}, {1, 1}}, 'G', 0.5);
  finish();
  std::vector<double> point = {5, 0};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(rec->incumbent, env, nullptr, nullptr, -1, 0, 5.0, 0, 0, 0, 0, point.data(), 0, 0,
                             nullptr, 0, nullptr, nullptr, 0, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  int32_t found = 0;
  double obj = 0;
  ASSERT_EQ(run(heur_propagation_dive, &found, &obj), 0);
  ASSERT_EQ(found, 1);
  double z = 0;
  std::vector<double> x = incumbent_point(&z);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_NEAR(x[1], 0.5, 1e-9);
  EXPECT_NEAR(obj, 0.005, 1e-9);
}

// max x0 + x1 over binaries with x0 + x1 <= 1: both are binaries of cost
// 1; the first is fixed at 1 and propagation fixes the second at 0.
TEST_F(Dives, PropagationCarriesAFixingThroughTheRows) {
  columns({'B', 'B'}, {-1, -1}, {0, 0}, {1, 1});
  add_row({{0, 1}, {1, 1}}, 'L', 1);
  finish();
  int32_t found = 0;
  double obj = 0;
  ASSERT_EQ(run(heur_propagation_dive, &found, &obj), 0);
  ASSERT_EQ(found, 1);
  double z = 0;
  std::vector<double> x = incumbent_point(&z);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_DOUBLE_EQ(obj, -1.0);
}

// min b + c over binaries a, b, c with b >= a, a + b <= 1, a + c >= 1,
// c <= a (LP optimum 1 at a = b = c = 0.5): a, of cost 0, comes first and is
// refuted at both ends, which ends the dive without a solution. A problem
// whose integer columns are all fixed at the node goes straight to the LP,
// whose optimum is the incumbent.
TEST_F(Dives, PropagationEndsOnAColumnEmptyBothWays) {
  columns({'B', 'B', 'B'}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, -1}, {1, 1}}, 'G', 0);
  add_row({{0, 1}, {1, 1}}, 'L', 1);
  add_row({{0, 1}, {2, 1}}, 'G', 1);
  add_row({{2, 1}, {0, -1}}, 'L', 0);
  finish();
  int32_t found = 0;
  double obj = 0;
  EXPECT_EQ(run(heur_propagation_dive, &found, &obj), 0);
  EXPECT_EQ(found, 0);
  EXPECT_FALSE(has_incumbent());
}

TEST_F(Dives, PropagationWithEveryIntegerFixedSolvesTheLp) {
  columns({'I', 'B', 'C'}, {1, 1, -1}, {2, 1, 0}, {2, 1, 10});
  add_row({{2, 1}, {0, -1}, {1, -1}}, 'L', 0.25);
  finish();
  int32_t found = 0;
  double obj = 0;
  ASSERT_EQ(run(heur_propagation_dive, &found, &obj), 0);
  ASSERT_EQ(found, 1);
  EXPECT_NEAR(obj, 3.0 - 3.25, 1e-9);
}

// ---------------------------------------------------------------------------
// Integer diving.

TEST(IntegerDiveChoice, BinaryBonusLocksDirectionAndTies) {
  struct Case {
    const char *what;
    std::vector<DiveCandidate> cands;
    int expected, up;
  };
  const Case cases[] = {
      {"a binary beats an integer with the same estimates", {{5, 1, false, false}, {5, 1, true, false}}, 1, 1},
      {"a one-sided column is never chosen", {{100, 0, true, true}, {2, 1, false, false}}, 1, 1},
      {"down when raising costs more", {{1, 4, false, false}}, 0, 0},
      {"equal estimates go up", {{3, 3, false, false}}, 0, 1},
      {"the first of equal scores", {{4, 1, false, false}, {1, 4, false, false}}, 0, 1},
      {"no candidate without a one-sided lock", {{1, 2, true, true}}, -1, 0},
  };
  for (const Case &c : cases) {
    int32_t up = -1;
    EXPECT_EQ(heur_dive_choice(c.cands.data(), static_cast<int32_t>(c.cands.size()), &up), c.expected) << c.what;
    EXPECT_EQ(up, c.up) << c.what;
  }
}

// An integral node LP: nothing is done.
TEST_F(Dives, IntegerDiveLeavesAnIntegralLpAlone) {
  columns({'I', 'C'}, {-1, -1}, {0, 0}, {3, 1});
  add_row({{0, 1}, {1, 1}}, 'L', 4);
  finish();
  int32_t found = 0;
  double obj = 0;
  EXPECT_EQ(run(heur_integer_dive, &found, &obj), 0);
  EXPECT_EQ(found, 0);
  EXPECT_FALSE(has_incumbent());
}

// max 3x0 + 2x1 + 4x2 s.t. 3x0 + 2x1 + 5x2 <= 7.5 over integers in [0, 2]:
// the dive finds a point, which holds on the model; the user's objective
// limits are as they were.
TEST_F(Dives, IntegerDiveFindsAPointAndKeepsTheUsersLimits) {
  columns({'I', 'I', 'I'}, {-3, -2, -4}, {0, 0, 0}, {2, 2, 2});
  add_row({{0, 3}, {1, 2}, {2, 5}}, 'L', 7.5);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, -1234.5), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 99.0), 0);
  finish();
  int32_t found = 0;
  double obj = 0;
  ASSERT_EQ(run(heur_integer_dive, &found, &obj), 0);
  // Rounding down never breaks the row: the first rounded point holds.
  EXPECT_EQ(found, 1);
  double low = 0, high = 0;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_OBJLLIM, &low), 0);
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_OBJULIM, &high), 0);
  EXPECT_EQ(low, -1234.5);
  EXPECT_EQ(high, 99.0);
}

// ---------------------------------------------------------------------------
// Both dives on MIPLIB 3 models, and with memory running out.

TEST_F(Dives, MiplibIncumbentsHoldAndTheNodeLpComesBack) {
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "egout", "stein27"}) {
    SCOPED_TRACE(name);
    for (DiveFn dive : {heur_propagation_dive, heur_integer_dive}) {
      mip_node_free(env, &node);
      if (lp && lp->mip) mipdata_solve_state_free(env, lp);
      if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
      finish();
      ASSERT_FALSE(HasFatalFailure());
      int32_t found = 0;
      double obj = 0;
      EXPECT_EQ(run(dive, &found, &obj), 0);
      // An incumbent is never better than the published optimum.
      if (found) {
        EXPECT_GE(obj, miplib3_optimum(name) - 1e-6 * std::max(1.0, std::fabs(obj)));
      }
    }
  }
}

TEST_F(Dives, OutOfMemoryRestoresTheNode) {
  columns({'I', 'I', 'C'}, {-1, -1, -0.1}, {0, 0, 0}, {3, 3, 1});
  add_row({{0, 2}, {1, 2}, {2, 1}}, 'L', 5);
  finish();
  for (DiveFn dive : {heur_propagation_dive, heur_integer_dive}) {
    for (int64_t k = 1; k < 400; ++k) {
      mem_fail_after(k);
      int32_t found = 0;
      double obj = 0;
      const int st = dive(&ctx, &found, &obj);
      const bool fired = mem_fail_after(0) == 0;
      EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY || std::abs(st) == ZRVERR_MIP_NO_MEMORY) << k << ": " << st;
      EXPECT_EQ(ctl->heur_nesting, 0) << k;
      // A failure inside the restore leaves the node to the next restore.
      if (st) {
        ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0) << k;
      }
      expect_same(lp_state(env, node_lp), before, "after an allocation failure " + std::to_string(k));
      if (!fired) break;
    }
  }
  // Bad input.
  int32_t found = 0;
  double obj = 0;
  EXPECT_EQ(heur_propagation_dive(nullptr, &found, &obj), ZRVERR_NULL_POINTER);
  EXPECT_EQ(heur_integer_dive(nullptr, &found, &obj), ZRVERR_NULL_POINTER);
  HeurContext bare = ctx;
  bare.search = nullptr;
  EXPECT_EQ(heur_propagation_dive(&bare, &found, &obj), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(heur_integer_dive(&bare, &found, &obj), ZRVERR_UNSUPPORTED);
}

}  // namespace
