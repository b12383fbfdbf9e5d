// Binary fix-and-propagate: the head of the scored list, the switch that
// turns it off, a problem without telling columns, and pure binary MIPLIB 3
// models on which every incumbent it installs holds on the model's own data
// while the node LP is the node's again afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/binary_fix_propagate.h"
#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/data/column_classes.h"
#include "mip/lp/lp_solve.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "solution/query.h"

namespace {

TEST(BinaryFixHead, CutAtTheFirstDrop) {
  struct Case {
    std::vector<double> keys;
    int64_t head;
  } cases[] = {
      {{100, 90, 50, 40}, 2},  // 90 > 1.5 x 50
      {{100, 60}, 1},
      {{10, 9, 8, 7}, 4},      // no drop: the whole list
      {{70}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(heur_binary_fix_head(c.keys.data(), static_cast<int64_t>(c.keys.size())), c.head) << c.keys[0];
  // The phases' walk of the first list with keys 100, 90, 50, 40: one
  // entry, and at most one column fixed.
  const int64_t w = heur_binary_fix_head(cases[0].keys.data(), 4);
  EXPECT_EQ(w * 6 / 10, 1);
  EXPECT_EQ(w * 3 / 4, 1);
}

class BinaryFix : public MipTest {
 protected:
  HeurContext ctx{};
  BbNode *node = nullptr;
  void records() {
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
    heur_context_init(&ctx, mip_heur_search_ops(), env, lp->mip->solve, lp, lp->node, lp->mip, nullptr, nullptr);
  }
  void TearDown() override {
    if (node) mip_node_free(env, &node);
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
};

// Short rows: no fixing forces enough columns (up x down never above 64),
// so nothing is fixed and nothing found; with the switch off the outputs
// stay as they were.
TEST_F(BinaryFix, NothingTellingOrSwitchedOff) {
  std::vector<char> types(4, 'B');
  std::vector<double> obj(4, 1.0), lo(4, 0.0), up(4, 1.0);
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  add_row({{2, 1}, {3, 1}}, 'G', 1);
  records();
  ASSERT_FALSE(HasFatalFailure());
  int32_t found = -1;
  double obj_out = 0;
  EXPECT_EQ(heur_binary_fix_propagate(&ctx, &found, &obj_out), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(obj_out, 1e75);
  EXPECT_EQ(incumbent_any_solution(lp->mip->solve->incumbent), 0);
  lp->mip->control->heur.binary_fix_propagate = 0;
  found = -1, obj_out = 7;
  EXPECT_EQ(heur_binary_fix_propagate(&ctx, &found, &obj_out), 0);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(obj_out, 7);
  EXPECT_EQ(heur_binary_fix_propagate(nullptr, &found, &obj_out), ZRVERR_NULL_POINTER);
}

// A partitioning row over 70 binaries: fixing any of them at 1 forces the
// other 69 (up x down = 70), so the first fixing and its propagation fix
// every column of the row. Alone, the row leaves nothing free and the
// working bounds are the point (no sub-MIP); with a covering row over four
// more binaries (y0 + y1 + y2 + y3 >= 2) more than three quarters are fixed
// and a sub-MIP completes the point. The incumbents are the hand-solved
// optima of the fixed neighbourhood: cost 1 of the chosen x, plus 2 x 1 for
// two of the y.
TEST_F(BinaryFix, PartitioningRowFixesTheRestAndTheSubMipCompletesIt) {
  for (int extra : {0, 4}) {
    SCOPED_TRACE(extra);
    if (lp->mip) mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "partition");
    ASSERT_NE(lp, nullptr);
    const int k = 70, n = k + extra;
    std::vector<char> types(n, 'B');
    std::vector<double> obj(n, 1.0), lo(n, 0.0), up(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < k; ++j) row.push_back({j, 1.0});
    add_row(row, 'E', 1);
    if (extra) add_row({{k, 1}, {k + 1, 1}, {k + 2, 1}, {k + 3, 1}}, 'G', 2);
    ModelData original;
    original.read(env, lp);
    records();
    ASSERT_FALSE(HasFatalFailure());
    int32_t found = 0;
    double value = 0;
    ASSERT_EQ(heur_binary_fix_propagate(&ctx, &found, &value), 0);
    ASSERT_EQ(found, 1);
    EXPECT_NEAR(value, extra ? 3.0 : 1.0, 1e-9);
    std::vector<double> x(n);
    double inc = 0;
    ASSERT_EQ(incumbent_copy_out(env, lp->mip->solve->incumbent, &inc, x.data(), nullptr, nullptr, nullptr, nullptr),
              0);
    double zx = 0;
    EXPECT_LE(original.violation(x, &zx), 1e-9);
    EXPECT_NEAR(zx, value, 1e-9);
  }
}

TEST_F(BinaryFix, IncumbentsHoldOnPureBinaryModels) {
  for (const char *name : {"p0033", "p0201", "p0548", "lseu", "mod008", "stein27", "enigma", "air03"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    ModelData original;
    original.read(env, lp);
    records();
    ASSERT_FALSE(HasFatalFailure());
    MipControl *ctl = lp->mip->control;
    double z = 0;
    ASSERT_EQ(mip_solve_lp(env, lp->mip->solve, lp->node, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr,
                           nullptr, nullptr, &z, ctl->node_x),
              0);
    node = node_create();
    ASSERT_NE(node, nullptr);
    ctx.node = node;
    const int n = original.n;
    std::vector<double> lb(n), ub(n), lb2(n), ub2(n);
    ASSERT_EQ(query_get_lb(env, lp->node, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(query_get_ub(env, lp->node, ub.data(), 0, n - 1), 0);
    double before = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp->node, &before), 0);
    int32_t found = -1;
    double value = 0;
    EXPECT_EQ(heur_binary_fix_propagate(&ctx, &found, &value), 0);
    EXPECT_EQ(ctl->heur_nesting, 0);
    if (found) {
      std::vector<double> x(n);
      double inc = 0;
      ASSERT_EQ(incumbent_copy_out(env, lp->mip->solve->incumbent, &inc, x.data(), nullptr, nullptr, nullptr,
                                   nullptr),
                0);
      double zx = 0;
      EXPECT_LE(original.violation(x, &zx), 1e-6);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
      EXPECT_NEAR(zx, value, 1e-6 * (1 + std::fabs(value)));
      const double opt = miplib3_optimum(name);
      EXPECT_GE(value, opt - 1e-6 * (1 + std::fabs(opt)));
    }
    ASSERT_EQ(query_get_lb(env, lp->node, lb2.data(), 0, n - 1), 0);
    ASSERT_EQ(query_get_ub(env, lp->node, ub2.data(), 0, n - 1), 0);
    EXPECT_EQ(lb2, lb);
    EXPECT_EQ(ub2, ub);
    double after = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp->node, &after), 0);
    EXPECT_NEAR(after, before, 1e-9 * (1 + std::fabs(before)));
    mip_node_free(env, &node);
    mipdata_solve_state_free(env, lp);
  }
}

}  // namespace
