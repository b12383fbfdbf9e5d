// Node presolve on a set-up run: the switch, the transfer of integer bounds
// into the node problem (never continuous ones), the boxes stored for the
// children and the slot they take, the statistics of an infeasible node, the
// automatic budget, and a node number met twice.
#include <gtest/gtest.h>

#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/conflict/conflict_fixture.h"
#include "mip/prop/enumerate.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_statistics.h"
#include "mip/mip_fixture.h"
#include "model/attached.h"
#include "model/edit.h"
#include "runtime/params.h"

namespace {

// x0, x1, x2 binary, x3 integer in [0, 5], y continuous in [0, 10]:
//   x0 + x1 + x2 <= 1,  x3 + 4 x0 <= 5,  y - 10 x1 <= 0,  min -y - x3.
class NodePresolve : public MipTest {
 protected:
  MipSolveRecord *solve = nullptr;
  MipControl *control = nullptr;
  std::vector<ZRVLPptr> nodes;

  void SetUp() override {
    MipTest::SetUp();
    std::vector<double> obj = {0, 0, 0, -1, -1}, lo = {0, 0, 0, 0, 0}, up = {1, 1, 1, 5, 10};
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lo.data(), up.data(), const_cast<char *>("BBBIC"), nullptr), 0);
    double rhs[3] = {1, 5, 0};
    char sense[3] = {'L', 'L', 'L'};
    int beg[3] = {0, 3, 5};
    int ind[7] = {0, 1, 2, 3, 0, 4, 1};
    double val[7] = {1, 1, 1, 1, 4, 1, -10};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 3, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    solve = lp->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, lp, solve), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    if (!solve->work_stats[1]) ASSERT_EQ(stats_create(env, &solve->work_stats[1]), 0);
    prop_node_cache_reset(control);
  }
  void TearDown() override {
    for (ZRVLPptr &p : nodes) ZRVfreeprob(env, &p);
    MipTest::TearDown();
  }
  // A node problem: a copy of the MIP problem with the given bound changes.
  ZRVLPptr node_problem(std::vector<int> cols, std::vector<char> lu, std::vector<double> bd) {
    int st = 0;
    ZRVLPptr p = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    if (!cols.empty()) EXPECT_EQ(ZRVchgbds(env, p, (int)cols.size(), cols.data(), lu.data(), bd.data()), 0);
    nodes.push_back(p);
    return p;
  }
  struct Outcome {
    int status;
    int64_t moved;
    int32_t infeasible;
  };
  Outcome run(ZRVLPptr node_lp, int64_t number, int32_t col, char dir, int64_t parent, int32_t replace = 0) {
    control->node_id = number;
    NodePresolveNode node{col, -1, dir, parent, 0.0, 0.0};
    Outcome o{-1, -1, -1};
    o.status = prop_node_presolve(env, lp->mip, solve, lp, node_lp, &node, control, replace, &o.moved, &o.infeasible);
    return o;
  }
  std::vector<double> bounds(ZRVLPptr p, bool upper) {
    std::vector<double> v(5);
    EXPECT_EQ((upper ? ZRVgetub : ZRVgetlb)(env, p, v.data(), 0, 4), 0);
    return v;
  }
  std::vector<int64_t> counters() {
    std::vector<int64_t> c(WORK_STATS_COUNT);
    EXPECT_EQ(stats_read_shared(env, solve->work_stats[1], c.data()), 0);
    return c;
  }
};

TEST_F(NodePresolve, BranchUpFixesIntegerColumnsInTheNodeProblemOnly) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  ZRVLPptr node = node_problem({0}, {'L'}, {1.0});
  const int32_t list_before = control->node_changes ? mipdata_bdlist_count(control->node_changes) : 0;
  const Outcome o = run(node, 7, 0, 'U', 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.infeasible, 0);
  EXPECT_EQ(o.moved, 3) << "x1 and x2 fixed at 0, x3 at most 1";
  EXPECT_EQ(bounds(node, true), (std::vector<double>{1, 0, 0, 1, 10})) << "y's bound 0 stays out of the node problem";
  EXPECT_EQ(bounds(node, false), (std::vector<double>{1, 0, 0, 0, 0}));
  if (control->node_changes) EXPECT_EQ(mipdata_bdlist_count(control->node_changes), list_before + 3);
  EXPECT_EQ(control->cached_node_a, 7) << "the box is kept for the children";
  EXPECT_EQ(control->ub_a[3], 1.0);
  EXPECT_EQ(control->ub_a[4], 0.0) << "the stored box keeps continuous bounds";
  EXPECT_EQ(control->last_propagated_node, 7);
  const std::vector<int64_t> c = counters();
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[2], 2);
  EXPECT_EQ(c[4], 1);
}

TEST_F(NodePresolve, SwitchedOffOrWithoutBranchingNothingHappens) {
  ZRVLPptr node = node_problem({0}, {'L'}, {1.0});
  struct Case {
    int setting;
    int32_t col;
    char dir;
  } cases[] = {{-1, 0, 'U'}, {1, -1, 'U'}, {1, 0, 'N'}};
  for (const Case &t : cases) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, t.setting), 0);
    const Outcome o = run(node, 7, t.col, t.dir, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.infeasible, 0);
    EXPECT_EQ(o.moved, 0);
    EXPECT_EQ(bounds(node, true), (std::vector<double>{1, 1, 1, 5, 10})) << t.setting << t.dir;
    EXPECT_EQ(control->cached_node_a, -1);
  }
  EXPECT_EQ(counters()[0], 0);
}

// The parent x0 = 1 leaves x3 <= 1 in its box. A child branching x3 up to 2
// is empty with the parent's box (type 1) and not without it (the global
// bounds allow x0 = 0). An empty node transfers nothing, stores nothing and
// adds one call and 100 binary bounds to the statistics.
TEST_F(NodePresolve, ChildUsesItsParentsBoxAndAnEmptyNodeIsCounted) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  ASSERT_EQ(run(node_problem({0}, {'L'}, {1.0}), 7, 0, 'U', 0).status, 0);
  const std::vector<int64_t> before = counters();

  ZRVLPptr child = node_problem({3}, {'L'}, {2.0});
  const Outcome o = run(child, 8, 3, 'U', 7);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.infeasible, 1);
  EXPECT_EQ(o.moved, 0);
  EXPECT_EQ(bounds(child, true), (std::vector<double>{1, 1, 1, 5, 10}));
  EXPECT_NE(control->cached_node_b, 8);
  EXPECT_NE(control->cached_node_a, 8);
  const std::vector<int64_t> after = counters();
  EXPECT_EQ(after[0] - before[0], 1);
  EXPECT_EQ(after[1] - before[1], 1) << "nodes found empty";
  EXPECT_EQ(after[2] - before[2], 100);
  EXPECT_EQ(after[4] - before[4], 0);

  // The same child under another parent number: global bounds, x0 goes to 0.
  ZRVLPptr orphan = node_problem({3}, {'L'}, {2.0});
  const Outcome g = run(orphan, 9, 3, 'U', 5);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.infeasible, 0);
  EXPECT_EQ(bounds(orphan, true)[0], 0.0);
}

// Slots: empty ones first; when both are taken, the parent's slot is
// overwritten only with the replace flag.
TEST_F(NodePresolve, StoredBoxSlotFollowsTheReplaceFlag) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  ZRVLPptr node = node_problem({0}, {'L'}, {1.0});
  ASSERT_EQ(run(node, 10, 0, 'U', 0).status, 0);
  ASSERT_EQ(run(node, 20, 0, 'U', 10).status, 0);
  EXPECT_EQ(control->cached_node_a, 10);
  EXPECT_EQ(control->cached_node_b, 20);
  ASSERT_EQ(run(node, 30, 0, 'U', 20, 0).status, 0);
  EXPECT_EQ(control->cached_node_a, 30) << "parent 20 in slot 1 is kept";
  EXPECT_EQ(control->cached_node_b, 20);
  ASSERT_EQ(run(node, 40, 0, 'U', 20, 1).status, 0);
  EXPECT_EQ(control->cached_node_b, 40) << "parent 20 may be replaced";
  EXPECT_EQ(control->cached_node_a, 30);
}

// A node number met twice: the box stored under it may belong to the
// other node, so it is dropped and none is stored.
TEST_F(NodePresolve, ReusedNodeNumberDropsItsBox) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  ASSERT_EQ(run(node_problem({0}, {'L'}, {1.0}), 7, 0, 'U', 0).status, 0);
  ASSERT_EQ(control->cached_node_a, 7);
  ASSERT_EQ(run(node_problem({1}, {'L'}, {1.0}), 7, 1, 'U', 0).status, 0);
  EXPECT_NE(control->cached_node_a, 7);
  EXPECT_NE(control->cached_node_b, 7);
  // x0's child no longer sees x3 <= 1.
  EXPECT_EQ(run(node_problem({3}, {'L'}, {2.0}), 8, 3, 'U', 7).infeasible, 0);
  // A node numbered like its parent stores nothing: its siblings would take
  // its box for their parent's.
  ASSERT_EQ(run(node_problem({0}, {'L'}, {1.0}), 9, 0, 'U', 9).status, 0);
  EXPECT_NE(control->cached_node_a, 9);
  EXPECT_NE(control->cached_node_b, 9);
  EXPECT_EQ(run(node_problem({3}, {'L'}, {2.0}), 10, 3, 'U', 9).infeasible, 0);
}

// Automatic mode: with the units spent already above the budget nothing
// runs; hidden 2123 = 1 makes the setting act as 1.
TEST_F(NodePresolve, AutomaticModeRespectsItsBudget) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 0), 0);
  int64_t spent[WORK_STATS_COUNT] = {0, 0, 0, 0, 0, 0, 2000000000};
  ASSERT_EQ(stats_add_shared(env, solve->work_stats[1], spent), 0);
  ZRVLPptr node = node_problem({0}, {'L'}, {1.0});
  Outcome o = run(node, 7, 0, 'U', 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.moved, 0);
  EXPECT_EQ(counters()[0], 0);
  ASSERT_EQ(param_set_int(env, 2123, 1), 0);
  o = run(node, 8, 0, 'U', 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.moved, 3);
  EXPECT_EQ(counters()[0], 1);
}

// Stored clauses at a node, x0 branched up, with the clause x0 = 0 or
// x3 <= 0 in the main pool. With rows (setting 1) the clause and the rows
// act together; in automatic mode past the budget only the clauses run
// (x3 <= 0 without the rows' x1 = x2 = 0) and the call is not counted; a
// store that watches nothing yet leaves the node alone; a clause with every
// literal false makes the node infeasible.
TEST_F(NodePresolve, StoredClausesActAtTheNode) {
  using conftest::Clause;
  struct Case {
    const char *what;
    bool rows;
    bool watched;
    Clause clause;
    int32_t infeasible;
    int64_t moved;
    std::vector<double> ub;
  } cases[] = {
      {"rows and clauses", true, true, {{0, '0'}, {3, 'L', 0.0}}, 0, 3, {1, 0, 0, 0, 10}},
      {"clauses only", false, true, {{0, '0'}, {3, 'L', 0.0}}, 0, 1, {1, 1, 1, 0, 10}},
      {"store watches nothing", false, false, {{0, '0'}, {3, 'L', 0.0}}, 0, 0, {1, 1, 1, 5, 10}},
      {"violated clause", false, true, {{0, '0'}}, 1, 0, {1, 1, 1, 5, 10}},
  };
  ASSERT_NE(solve->conflicts, nullptr);
  ASSERT_NE(control->conflicts, nullptr);
  int64_t id = 100;
  for (const Case &t : cases) {
    ConflictPool *pool = solve->conflicts;
    ASSERT_EQ(conftest::add(pool, t.clause), 0) << t.what;
    if (t.watched) ASSERT_EQ(conflict_store_extend(control->conflicts, pool, nullptr), 0) << t.what;
    if (t.rows) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
    } else {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 0), 0);
      int64_t spent[WORK_STATS_COUNT] = {0, 0, 0, 0, 0, 0, 2000000000};
      ASSERT_EQ(stats_add_shared(env, solve->work_stats[1], spent), 0);
    }
    const int64_t calls = counters()[0];
    ZRVLPptr node = node_problem({0}, {'L'}, {1.0});
    const Outcome o = run(node, ++id, 0, 'U', 0);
    ASSERT_EQ(o.status, 0) << t.what;
    EXPECT_EQ(o.infeasible, t.infeasible) << t.what;
    EXPECT_EQ(o.moved, t.moved) << t.what;
    EXPECT_EQ(bounds(node, true), t.ub) << t.what;
    EXPECT_EQ(counters()[0] - calls, t.rows ? 1 : 0) << t.what;
    // The next case starts from an empty pool and a fresh store.
    conflict_pool_free(&solve->conflicts);
    ASSERT_EQ(conflict_pool_create(env, &solve->conflicts, 5), 0);
    conflict_store_free(&control->conflicts);
    ASSERT_EQ(conflict_store_create(&control->conflicts, 5, 1, 0, nullptr), 0);
  }
}

// Random small MIPs as problems: a parent node branched on one integer
// column and its child branched on another, each presolved on its node
// problem (the child from the parent's stored box). Every feasible point of
// a node's region below the cutoff stays inside the node problem's bounds
// and inside the box stored for its children; an empty verdict is truly
// empty; continuous bounds of the node problem never change.
TEST_F(MipTest, NodePresolveOnRandomParentsAndChildrenKeepsEveryFeasiblePoint) {
  using namespace enumtest;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, 1), 0);
  int64_t empties = 0, moved_total = 0, children = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 g(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    Model M = random_model(g);
    M.sos.clear(), M.sos_type.clear();
    const int n = M.n;
    int st = 0;
    ZRVLPptr p = ZRVcreateprob(env, &st, "r");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ZRVnewcols(env, p, n, M.c.data(), M.glb.data(), M.gub.data(), M.ctype.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (int i = 0; i < M.m; ++i) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int j = 0; j < n; ++j)
        if (M.a[i][j] != 0) ind.push_back(j), val.push_back(M.a[i][j]);
    }
    ASSERT_EQ(ZRVaddrows(env, p, 0, M.m, static_cast<int>(ind.size()), M.rhs.data(), M.sense.data(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, p), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, p), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, p, 0, 0, nullptr), 0);
    MipSolveRecord *rec = p->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, p, rec), 0);
    ASSERT_EQ(mip_control_create(env, p), 0);
    MipControl *ctl = p->mip->control;
    prop_node_cache_reset(ctl);
    ASSERT_EQ(param_set_int(env, 2123, seed % 3 == 0 ? 1 : 0), 0);
    if (M.cutoff < 1e75) incumbent_apply_user_cutoff(env, rec->incumbent, M.cutoff);
    M.cutoff = rec->incumbent ? incumbent_get_cutoff(env, rec->incumbent) : 1e75;

    // The region of a node, and its node problem's bounds.
    std::vector<double> region_lb(rec->glob_lb, rec->glob_lb + n), region_ub(rec->glob_ub, rec->glob_ub + n);
    auto bounds_of = [&](ZRVLPptr q, std::vector<double> *lo, std::vector<double> *up) {
      lo->resize(n), up->resize(n);
      ASSERT_EQ(ZRVgetlb(env, q, lo->data(), 0, n - 1), 0);
      ASSERT_EQ(ZRVgetub(env, q, up->data(), 0, n - 1), 0);
    };
    ZRVLPptr parent = p;
    int64_t parent_number = 0;
    std::vector<ZRVLPptr> made;
    for (int depth = 1; depth <= 2; ++depth) {
      std::vector<double> lo, up;
      bounds_of(parent, &lo, &up);
      std::vector<int> cand;
      for (int j = 0; j < n; ++j)
        if (M.ctype[j] != 'C' && std::max(lo[j], region_lb[j]) < std::min(up[j], region_ub[j])) cand.push_back(j);
      if (cand.empty()) break;
      const int j = cand[uni(0, static_cast<int>(cand.size()) - 1)];
      const double l = std::max(lo[j], region_lb[j]), u = std::min(up[j], region_ub[j]);
      const double split = l + uni(0, static_cast<int>(u - l) - 1);
      char dir = uni(0, 1) ? 'U' : 'D';
      char letter = dir == 'U' ? 'L' : 'U';
      double value = dir == 'U' ? split + 1 : split;
      ZRVLPptr node = ZRVcloneprob(env, parent, &st);
      ASSERT_NE(node, nullptr);
      made.push_back(node);
      ASSERT_EQ(ZRVchgbds(env, node, 1, const_cast<int *>(&j), &letter, &value), 0);
      if (dir == 'U') region_lb[j] = std::max(region_lb[j], value);
      else region_ub[j] = std::min(region_ub[j], value);

      ctl->node_id = depth;
      NodePresolveNode in{j, -1, dir, parent_number, 0.0, 0.0};
      int64_t moved = 0;
      int32_t empty = 0;
      ASSERT_EQ(prop_node_presolve(env, p->mip, rec, p, node, &in, ctl, 0, &moved, &empty), 0);
      empties += empty, moved_total += moved, children += depth == 2;
      Model start = M, after = M;
      start.lb = region_lb, start.ub = region_ub;
      bounds_of(node, &after.lb, &after.ub);
      for (int c = 0; c < n; ++c)
        if (M.ctype[c] == 'C') EXPECT_TRUE(after.lb[c] == M.glb[c] && after.ub[c] == M.gub[c]) << "seed " << seed;
      check_sound(start, after, empty, seed, depth == 1 ? "parent node problem" : "child node problem");
      if (empty) break;
      ASSERT_EQ(ctl->cached_node_a == depth || ctl->cached_node_b == depth, true) << "seed " << seed;
      Model stored = M;
      const bool a = ctl->cached_node_a == depth;
      stored.lb.assign(a ? ctl->lb_a : ctl->lb_b, (a ? ctl->lb_a : ctl->lb_b) + n);
      stored.ub.assign(a ? ctl->ub_a : ctl->ub_b, (a ? ctl->ub_a : ctl->ub_b) + n);
      check_sound(start, stored, 0, seed, "stored box");
      if (::testing::Test::HasFailure()) break;
      parent = node;
      parent_number = depth;
    }
    for (ZRVLPptr &q : made) ZRVfreeprob(env, &q);
    ZRVfreeprob(env, &p);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(empties, 10);
  EXPECT_GT(moved_total, 20);
  EXPECT_GT(children, 100);
}

TEST(NodeBounds, IntegerRounding) {
  const char types[4] = {'B', 'I', 'C', 'I'};
  double lo[4] = {-0.5, 1.000001, 0.3, -1e20}, up[4] = {1.7, 2.99999, 0.7, 1e20};
  prop_round_integer_bounds(4, types, lo, up, nullptr, 1e-5);
  EXPECT_EQ(lo[0], 0.0);
  EXPECT_EQ(up[0], 1.0);
  EXPECT_EQ(lo[1], 1.0);
  EXPECT_EQ(up[1], 3.0);
  EXPECT_EQ(lo[2], 0.3);
  EXPECT_EQ(up[2], 0.7);
  EXPECT_EQ(lo[3], -1e20);
  EXPECT_EQ(up[3], 1e20);
}

}  // namespace
