// The fix-and-propagate engine on small hand-made MIPs (activities that
// stay equal to a recomputation through fixings, flips and undos; the
// nearest value of a candidate; set windows; the flip limit; continuous
// bounds that keep their width; what counts as a moved column) and the
// LP-guided fix-and-propagate methods (ids 3 to 6) on MIPLIB 3 models:
// every incumbent they install holds on the model's own data, and the node
// LP is the node's again afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/fix_and_propagate.h"
#include "mip/heur/fix_propagate_engine.h"
#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/data/column_classes.h"
#include "mip/lp/lp_solve.h"
#include "mip/data/column_class_fill.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "solution/query.h"

namespace {

class Engine : public MipTest {
 protected:
  FixPropState s{};
  bool made = false;

  void cols(std::vector<char> types, std::vector<double> lo, std::vector<double> up, std::vector<double> obj = {}) {
    if (obj.empty()) obj.assign(types.size(), 0.0);
    ASSERT_EQ(ZRVnewcols(env, lp, static_cast<int>(types.size()), obj.data(), lo.data(), up.data(), types.data(),
                         nullptr),
              0);
  }
  void sos(char type, std::vector<int> members) {
    std::vector<double> wt;
    for (size_t k = 0; k < members.size(); ++k) wt.push_back(static_cast<double>(k + 1));
    int beg = 0;
    ASSERT_EQ(ZRVaddsos(env, lp, 1, static_cast<int>(members.size()), &type, &beg, members.data(), wt.data(),
                        nullptr),
              0);
  }
  void make() {
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(fixprop_init(&s, env, lp->mip->solve, lp->mip->control, lp, lp->node, nullptr, nullptr, 0.0, 0), 0);
    made = true;
  }
  void TearDown() override {
    if (made) fixprop_free(&s);
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
  int32_t fix(std::vector<int32_t> list, std::vector<double> ref = {}, int64_t limit = 2100000000,
              int32_t mode = FIXPROP_COUNT_MOVED) {
    EXPECT_EQ(fixprop_fix_list(&s, list.data(), static_cast<int64_t>(list.size()), limit,
                               ref.empty() ? nullptr : ref.data(), 1e75, mode),
              0);
    return s.marker;
  }
  // The activities recomputed from the model's rows and the working bounds.
  void expect_activities_recomputed(const char *what) {
    const LpData *d = lp->data;
    for (int32_t i = 0; i < d->nrows; ++i) {
      double lo = 0, hi = 0;
      bool lo_inf = false, hi_inf = false;
      for (int32_t j = 0; j < d->ncols; ++j)
        for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
          if (d->matind[k] != i) continue;
          const double a = d->matval[k];
          const double bl = a > 0 ? s.lower[j] : s.upper[j], bu = a > 0 ? s.upper[j] : s.lower[j];
          // The state clamps bounds to 2.1e9, which count as infinite.
          if (std::fabs(bl) >= 2.1e9) lo_inf = true;
          else lo += a * bl;
          if (std::fabs(bu) >= 2.1e9) hi_inf = true;
          else hi += a * bu;
        }
      if (lo_inf) EXPECT_EQ(fixprop_min_activity(&s, i), -1e20) << what << ", row " << i;
      else EXPECT_NEAR(fixprop_min_activity(&s, i), lo, 1e-9) << what << ", row " << i;
      if (hi_inf) EXPECT_EQ(fixprop_max_activity(&s, i), 1e20) << what << ", row " << i;
      else EXPECT_NEAR(fixprop_max_activity(&s, i), hi, 1e-9) << what << ", row " << i;
    }
  }
};

// A mixed model: binaries, general integers, a continuous column with an
// infinite upper bound, rows of every sense. After every fixing, flip and
// undo the kept activities equal a recomputation.
TEST_F(Engine, ActivitiesFollowEveryFixFlipAndUndo) {
  cols({'B', 'B', 'B', 'I', 'I', 'C', 'C'}, {0, 0, 0, -2, 0, 0, -1}, {1, 1, 1, 5, 7, 1e30, 4}, {1, -2, 1, 1, -1, 0.5, 0});
  add_row({{0, 3}, {1, 2}, {3, 1}, {5, 1}}, 'L', 6);
  add_row({{1, 1}, {2, 1}, {4, 2}, {6, -1}}, 'G', 3);
  add_row({{0, 1}, {2, -1}, {3, 2}, {4, 1}, {6, 1}}, 'E', 4);
  add_row({{5, 1}, {6, 2}, {3, -1}}, 'G', -3);
  make();
  ASSERT_FALSE(HasFatalFailure());
  expect_activities_recomputed("made");
  fixprop_queue_all_rows(&s);
  fixprop_propagate(&s, 1e75, 1e-5);
  expect_activities_recomputed("propagated");
  const int32_t n = 7;
  const std::vector<double> ref = {1, 0.3, 0.6, 2.5, 3.2, 0, 1};
  // Each candidate kind on every integer column, undone in between, then
  // the whole list kept.
  for (int32_t kind : {FIXPROP_NEAREST, FIXPROP_DOWN, FIXPROP_UP})
    for (int32_t j = 0; j < 5; ++j) {
      const int32_t keep = s.trail_len;
      fix({kind * n + j}, ref);
      expect_activities_recomputed("fixed");
      fixprop_undo_to(&s, keep);
      expect_activities_recomputed("undone");
    }
  fix({0, 1, 2, 3, 4}, ref);
  expect_activities_recomputed("list");
  fixprop_undo_to(&s, 0);
  expect_activities_recomputed("all undone");
  fixprop_compute_activities(&s);
  expect_activities_recomputed("recomputed");
}

// The nearest kind: upward only when the reference exceeds the lower end by
// more than 0.5 (two values), or the value below it by more than 0.5.
TEST_F(Engine, NearestValue) {
  cols({'I', 'I', 'I', 'I'}, {2, 0, 0, 0}, {3, 9, 9, 9});
  make();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> ref = {2.5, 2.5, 2.6, 12};
  fix({0, 1, 2, 3}, ref);
  const double expected[] = {2, 2, 3, 9};
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(s.lower[j], expected[j]) << j;
    EXPECT_EQ(s.upper[j], expected[j]) << j;
  }
}

// Sets: a type-2 set with one nonzero member keeps it and both neighbours
// free, a set with no nonzero member is left as it is, and a type-1 set
// with two nonzero members is infeasible.
TEST_F(Engine, SetWindows) {
  cols({'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'}, {0, 0, 0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5});
  sos('2', {0, 1, 2, 3, 4});
  sos('1', {5, 6, 7});
  make();
  ASSERT_FALSE(HasFatalFailure());
  // No nonzero member yet: nothing changes.
  for (int32_t item = 0; item < 2; ++item) prop_queue_push(&s.queue, item);
  EXPECT_EQ(fixprop_propagate(&s, 1e75, 1e-5), FIXPROP_FEASIBLE);
  for (int32_t j = 0; j < 8; ++j) EXPECT_EQ(s.upper[j], 5) << j;
  fixprop_set_bound(&s, 2, 'L', 1);
  EXPECT_EQ(fixprop_propagate(&s, 1e75, 1e-5), FIXPROP_FEASIBLE);
  const double up[] = {0, 5, 5, 5, 0};
  for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(s.upper[j], up[j]) << j;
  fixprop_set_bound(&s, 5, 'L', 1);
  fixprop_set_bound(&s, 7, 'L', 2);
  EXPECT_EQ(fixprop_propagate(&s, 1e75, 1e-5), FIXPROP_INFEASIBLE);
  fixprop_undo_to(&s, 0);
  for (int32_t j = 0; j < 8; ++j) EXPECT_EQ(s.upper[j], 5) << j;
}

// A cutoff on a model with sets: the objective is propagated like a row
// (its scan positions kept apart from the sets' queue items): a binary whose
// cost alone passes the cutoff goes to 0, and a second pass keeps it there.
TEST_F(Engine, CutoffPropagatesTheObjectiveBesideSets) {
  cols({'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, {5, 1, 1, 4});
  add_row({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 'L', 3);
  sos('1', {0, 1});
  sos('2', {1, 2, 3});
  make();
  ASSERT_FALSE(HasFatalFailure());
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(fixprop_propagate(&s, 3.5, 1e-5), FIXPROP_FEASIBLE) << pass;
    const double up[] = {0, 1, 1, 0};
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(s.upper[j], up[j]) << "pass " << pass << ", column " << j;
  }
}

// Twelve binaries x_k each with a partner y_k: x_k = 0 forces y_k both to 1
// (x + y >= 1) and to 0 (x - y >= 0). Fixing them all at 0 fails each time;
// the first ten are flipped to 1, the eleventh failure ends the list.
TEST_F(Engine, TenFlipsPerState) {
  const int32_t k = 12;
  std::vector<char> types(2 * k, 'B');
  cols(types, std::vector<double>(2 * k, 0), std::vector<double>(2 * k, 1));
  for (int32_t q = 0; q < k; ++q) {
    add_row({{q, 1}, {k + q, 1}}, 'G', 1);
    add_row({{q, 1}, {k + q, -1}}, 'G', 0);
  }
  make();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int32_t> list;
  for (int32_t q = 0; q < k; ++q) list.push_back(2 * k * FIXPROP_DOWN + q);
  EXPECT_EQ(fix(list), FIXPROP_INFEASIBLE);
  EXPECT_EQ(s.flips, 10);
  for (int32_t q = 0; q < 10; ++q) EXPECT_EQ(s.lower[q], 1) << q;
}

// A continuous column keeps its bounds when propagation would cut off less
// than a tenth of its width; with a fixing that leaves half of it, the
// bound moves.
TEST_F(Engine, ContinuousBoundMovesOnlyByATenth) {
  struct Case {
    double upper;       // of the continuous column
    double new_upper;   // after fixing the binary at 1
  } cases[] = {{0.55, 0.55}, {1.0, 0.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.upper);
    TearDown();
    SetUp();
    made = false;
    cols({'B', 'C'}, {0, 0}, {1, c.upper});
    add_row({{0, 10}, {1, 1}}, 'L', 10.5);
    make();
    ASSERT_FALSE(HasFatalFailure());
    fixprop_set_bound(&s, 0, 'L', 1);
    EXPECT_EQ(fixprop_propagate(&s, 1e75, 1e-5), FIXPROP_FEASIBLE);
    EXPECT_NEAR(s.upper[1], c.new_upper, 1e-5);
  }
}

// Moved columns (mode 0) are those whose new value differs from the
// reference: y fixed by propagation at its reference is not counted; mode 4
// counts every column now fixed.
TEST_F(Engine, CountingModes) {
  cols({'B', 'B', 'B'}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}}, 'L', 1);   // x0 = 1 forces x1 = 0
  add_row({{0, 1}, {2, -1}}, 'L', 0);  // x0 = 1 forces x2 = 1
  for (int32_t mode : {FIXPROP_COUNT_MOVED, FIXPROP_COUNT_FIXED}) {
    SCOPED_TRACE(mode);
    if (made) fixprop_free(&s), made = false;
    if (lp->mip) mipdata_solve_state_free(env, lp);
    make();
    ASSERT_FALSE(HasFatalFailure());
    fixprop_queue_all_rows(&s);
    fixprop_propagate(&s, 1e75, 1e-5);
    // Reference: x0 at 0.8 (moved to 1), x1 at 0 (kept), x2 at 0.4 (moved).
    fix({0}, {0.8, 0.0, 0.4}, 2100000000, mode);
    EXPECT_EQ(s.lower[1] + s.upper[1], 0);
    EXPECT_EQ(s.lower[2], 1);
    EXPECT_EQ(s.fixed, mode == FIXPROP_COUNT_MOVED ? 2 : 3);
  }
}

// Bad input: records that do not fit give a status, never a crash.
TEST_F(Engine, BadInput) {
  cols({'B'}, {0}, {1});
  FixPropState t{};
  EXPECT_EQ(fixprop_init(&t, env, nullptr, nullptr, lp, lp, nullptr, nullptr, 0, 0), ZRVERR_NULL_POINTER);
  EXPECT_EQ(fixprop_init(&t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            ZRVERR_NULL_POINTER);
  fixprop_free(&t);
}

// The run records with the column classes node packing needs.
void node_records(ZRVENVptr env, ZRVLPptr lp) {
  make_node_search_records(env, lp);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(mipdata_colclass_create(lp), 0);
  ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
}

// The methods on the root node of MIPLIB 3 models, each run from the node
// LP's optimum: an installed incumbent holds on the original data, and the
// node LP re-solves to the same objective, bounds, rows and basis.
class Methods : public MipTest {};

TEST_F(Methods, IncumbentsHoldAndTheNodeComesBack) {
  int solved_any = 0;
  for (const char *name : {"p0033", "p0201", "vpm1", "lseu", "misc03", "pp08a", "egout", "mod008"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    ModelData original;
    original.read(env, lp);
    node_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    MipSolveRecord *rec = lp->mip->solve;
    MipControl *ctl = lp->mip->control;
    Problem *node_lp = lp->node;
    HeurContext ctx{};
    heur_context_init(&ctx, mip_heur_search_ops(), env, rec, lp, node_lp, lp->mip, nullptr, nullptr);
    double z = 0;
    ASSERT_EQ(mip_solve_lp(env, rec, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr, nullptr,
                           nullptr, &z, ctl->node_x),
              0);
    ASSERT_EQ(ZRVgetstat(env, node_lp), 1);
    ASSERT_EQ(mipdata_control_infeasibility(env, node_lp, ctl, lp->data->ctype, nullptr, nullptr, 0), 0);
    BbNode *node = node_create();
    ASSERT_NE(node, nullptr);
    ctx.node = node;
    const LpState before = lp_state(env, node_lp);
    const double opt = miplib3_optimum(name);
    for (int32_t id = 3; id <= 6; ++id) {
      SCOPED_TRACE(id);
      const HeurMethodEntry *e = &heur_fix_and_propagate_entries[id - 3];
      ASSERT_EQ(e->id, id);
      HeurMethodRun run{};
      run.id = id;
      run.variant = id - 3;
      int32_t found = -1;
      double obj = 0;
      EXPECT_EQ(e->run(&ctx, &run, &found, &obj), 0);
      EXPECT_EQ(ctl->heur_nesting, 0);
      if (found) {
        ++solved_any;
        const double value = expect_incumbent_holds(env, rec, original);
        // Never better than the published optimum (minimisation models).
        EXPECT_GE(value, opt - 1e-6 * (1 + std::fabs(opt)));
      }
      const LpState after = lp_state(env, node_lp);
      EXPECT_EQ(after.rows, before.rows);
      EXPECT_EQ(after.lb, before.lb);
      EXPECT_EQ(after.ub, before.ub);
      // The first run on the model comes back at the node's basis; after
      // later ones the re-solve may report another optimal basis of the
      // same objective.
      if (id == 3) {
        EXPECT_EQ(after.cstat, before.cstat);
        EXPECT_EQ(after.rstat, before.rstat);
      }
      EXPECT_NEAR(after.z, before.z, 1e-9 * (1 + std::fabs(before.z)));
    }
    mip_node_free(env, &node);
    mipdata_solve_state_free(env, lp);
  }
  // The root LP guides at least one of the methods to a solution on these
  // models.
  EXPECT_GT(solved_any, 0);
}

// Every allocation of a run failing in turn: an out-of-memory status or a
// normal end, the nesting count back, and the node LP the node's again.
TEST_F(Methods, OutOfMemoryRestoresTheNode) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  node_records(env, lp);
  ASSERT_FALSE(HasFatalFailure());
  MipControl *ctl = lp->mip->control;
  Problem *node_lp = lp->node;
  HeurContext ctx{};
  heur_context_init(&ctx, mip_heur_search_ops(), env, lp->mip->solve, lp, node_lp, lp->mip, nullptr, nullptr);
  double z = 0;
  ASSERT_EQ(mip_solve_lp(env, lp->mip->solve, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr,
                         nullptr, nullptr, &z, ctl->node_x),
            0);
  ASSERT_EQ(ZRVgetstat(env, node_lp), 1);
  BbNode *node = node_create();
  ctx.node = node;
  const int n = lp->data->ncols;
  const LpState before = lp_state(env, node_lp);
  const HeurMethodEntry *e = &heur_fix_and_propagate_entries[3];
  HeurMethodRun run{};
  run.id = 6;
  run.variant = 3;
  for (int64_t k = 1; k < 400; ++k) {
    mem_fail_after(k);
    int32_t found = 0;
    double obj = 0;
    const int st = e->run(&ctx, &run, &found, &obj);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY) << k << ": " << st;
    EXPECT_EQ(ctl->heur_nesting, 0) << k;
    // The node LP's bounds are the node's on every path; after a normal end
    // also its solution.
    std::vector<double> lb(n), ub(n);
    ASSERT_EQ(query_get_lb(env, node_lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(query_get_ub(env, node_lp, ub.data(), 0, n - 1), 0);
    EXPECT_EQ(lb, before.lb) << k;
    EXPECT_EQ(ub, before.ub) << k;
    if (st == 0) {
      double after = 0;
      EXPECT_EQ(ZRVgetobjval(env, node_lp, &after), 0) << k;
      EXPECT_NEAR(after, before.z, 1e-9 * (1 + std::fabs(before.z))) << k;
    }
    if (st == 0 && !fired) break;
  }
  mip_node_free(env, &node);
  mipdata_solve_state_free(env, lp);
}

}  // namespace
