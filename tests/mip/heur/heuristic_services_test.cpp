// The heuristics' shared services on small hand-solved MIPs: a point's
// integer columns fixed and the rest solved, the candidates the services
// refuse (not optimal, not below the cutoff, fractional, outside the working
// bounds, no value), the SOS members fixed at zero, integral bounds for a
// column the search treats as continuous, the restore that brings the node
// LP back to the packed node whatever the heuristic did and whatever its
// budget, out-of-memory paths that leave everything restorable, and a
// search whose LP tolerance is looser than its integrality tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/data/column_classes.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/data/column_class_fill.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/auxiliary_root_exchange.h"
#include "mip/search/root/auxiliary_root_threads.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/limits.h"
#include "runtime/ticks.h"
#include "solution/query.h"

namespace {

// min -x0 - x1 - 0.1 y  s.t.  2 x0 + 2 x1 + y <= 5,  x0, x1 integer in
// [0, 3], y in [0, 1]. Fixing x0 = x1 = 1 leaves y = 1: objective -2.1.
// The services work on the model's node problem, as the search does.
class Services : public HeurNodeTest {
 protected:
  int n = 0;

  void build(std::vector<char> types, std::vector<double> obj, std::vector<double> lo, std::vector<double> up) {
    n = static_cast<int>(types.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  }
  void SetUp() override {
    HeurNodeTest::SetUp();
    build({'I', 'I', 'C'}, {-1, -1, -0.1}, {0, 0, 0}, {3, 3, 1});
    add_row({{0, 2}, {1, 2}, {2, 1}}, 'L', 5);
  }
  std::vector<double> lp_lb() {
    std::vector<double> v(n);
    EXPECT_EQ(query_get_lb(env, node_lp, v.data(), 0, n - 1), 0);
    return v;
  }
  std::vector<double> lp_ub() {
    std::vector<double> v(n);
    EXPECT_EQ(query_get_ub(env, node_lp, v.data(), 0, n - 1), 0);
    return v;
  }
  int fix(const std::vector<double> &p, int32_t *found, double *obj, int32_t no_bound_check = 0) {
    return heur_fix_and_solve(&ctx, p.data(), no_bound_check, 0, nullptr, 0, nullptr, nullptr, nullptr, found,
                              nullptr, obj);
  }
  // The incumbent's point, checked on the model's own data.
  void expect_incumbent_feasible(double expected_obj) {
    std::vector<double> x(n);
    double obj = 0;
    ASSERT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    double z = 0;
    EXPECT_LE(data.violation(x, &z), 1e-6);
    for (int j = 0; j < n; ++j)
      if (data.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
    EXPECT_NEAR(z, expected_obj, 1e-6);
  }
};

TEST_F(Services, FixesTheIntegersAndInstallsTheIntegralOptimum) {
  finish();
  // Heuristics off leave out the improvement step, not the acceptance.
  ctl->heur_freq = -1;
  int32_t found = 0;
  double obj = 0;
  // 0.6 rounds to 1, 1.4 to 1.
  ASSERT_EQ(fix({0.6, 1.4, 0.0}, &found, &obj), 0);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(obj, -2.1, 1e-9);
  expect_incumbent_feasible(-2.1);
  EXPECT_EQ(ctl->heur_nesting, 0);
  // The same point again lies at the cutoff: no second installation.
  ASSERT_EQ(fix({1, 1, 0}, &found, &obj), 0);
  EXPECT_EQ(found, 0);
}

// Candidates refused without an error: found 0, status 0, the incumbent
// untouched.
TEST_F(Services, RefusedCandidatesAreNoError) {
  finish();
  struct Case {
    const char *what;
    std::vector<double> point;
  } cases[] = {
      {"2.5 rounds to 3: the row cannot hold (LP infeasible)", {2.5, 0, 0}},
      {"a value that is no number", {NAN, 1, 0}},
      {"an infinite value", {INFINITY, 1, 0}},
  };
  for (const Case &c : cases) {
    int32_t found = -1;
    double obj = 7;
    EXPECT_EQ(fix(c.point, &found, &obj), 0) << c.what;
    EXPECT_EQ(found, 0) << c.what;
    EXPECT_FALSE(incumbent_has_x(rec->incumbent)) << c.what;
    EXPECT_EQ(ctl->heur_nesting, 0) << c.what;
  }
  // 2.5 was fixed at 3: floor(x + 0.5).
  ASSERT_EQ(fix({2.5, 0, 0}, nullptr, nullptr), 0);
  EXPECT_EQ(lp_lb()[0], 3.0);
  EXPECT_EQ(lp_ub()[0], 3.0);
}

TEST_F(Services, BoundCheckRefusesValuesOutsideTheWorkingBounds) {
  finish();
  std::vector<double> wlb(rec->glob_lb, rec->glob_lb + n + 1), wub(rec->glob_ub, rec->glob_ub + n + 1);
  wub[1] = 0;  // the node allows x1 = 0 only
  ctx.work_lb = wlb.data();
  ctx.work_ub = wub.data();
  int32_t found = -1;
  ASSERT_EQ(fix({1, 1, 0}, &found, nullptr), 0);
  EXPECT_EQ(found, 0);
  EXPECT_FALSE(incumbent_has_x(rec->incumbent));
  // With the check off the point is a solution of the model and is taken.
  ASSERT_EQ(fix({1, 1, 0}, &found, nullptr, 1), 0);
  EXPECT_EQ(found, 1);
  expect_incumbent_feasible(-2.1);
}

// An integer column the search treats as continuous keeps an integral
// range, its huge bounds clamped; the LP then leaves it fractional (x1 = 1:
// 2 x0 + y <= 3 gives x0 = 1.5, y = 0), which the problem's own types
// refuse.
TEST_F(Services, SearchContinuousIntegerColumnKeepsAClampedRange) {
  finish();
  const char search[] = {'C', 'I', 'C'};
  ctx.search_ctype = search;
  std::vector<double> wlb(rec->glob_lb, rec->glob_lb + n + 1), wub(rec->glob_ub, rec->glob_ub + n + 1);
  ctx.work_lb = wlb.data();
  ctx.work_ub = wub.data();
  struct Case {
    double lo, up, lp_lo, lp_up;
  } cases[] = {
      {-3e9, 2.5, -2100000000.0, 3.0},  // ceil(2.5 - epint) = 3
      {0.2, 3e9, 0.0, 2100000000.0},    // floor(0.2 + epint) = 0
  };
  for (const Case &c : cases) {
    wlb[0] = c.lo;
    wub[0] = c.up;
    int32_t found = -1;
    ASSERT_EQ(fix({0, 1, 0}, &found, nullptr), 0);
    EXPECT_EQ(lp_lb()[0], c.lp_lo) << c.lo;
    EXPECT_EQ(lp_ub()[0], c.lp_up) << c.up;
    EXPECT_EQ(found, 0) << c.lo;
    EXPECT_FALSE(incumbent_has_x(rec->incumbent));
  }
}

// A start basis that holds a continuous column at a bound moves that bound
// to the point's value, so that the start matches the point; fixed columns
// keep their fix, missing row statuses are basic.
TEST_F(Services, StartBasisMovesTheBoundsToThePoint) {
  finish();
  const int32_t cstat[] = {0, 2, 0};
  int64_t iterations = 0;
  int32_t found = 0;
  ASSERT_EQ(heur_fix_and_solve(&ctx, std::vector<double>{1, 1, 0.25}.data(), 0, 0, cstat, 0, nullptr, nullptr,
                               &iterations, &found, nullptr, nullptr),
            0);
  EXPECT_EQ(lp_lb(), (std::vector<double>{1, 1, 0.25}));
  EXPECT_EQ(lp_ub(), (std::vector<double>{1, 1, 1}));
  // y = 1 on the moved range: the same optimum as without a start.
  EXPECT_EQ(found, 1);
  expect_incumbent_feasible(-2.1);
}

// Continuous members of a set that are not chosen to carry its support are
// fixed at 0; the chosen ones keep their bounds.
TEST(ServicesSos, MarksChooseTheSupport) {
  struct Case {
    const char *what;
    char type;
    std::vector<double> point;
    std::vector<int> fixed_at_zero;  // of the set's members, in order
  } cases[] = {
      {"type 1, all zero: the first is chosen", '1', {0, 0, 0}, {0, 1, 1}},
      {"type 1, a tie: the first of the largest", '1', {0, -2, 2}, {1, 0, 1}},
      {"type 1, a strictly larger later value", '1', {1, 1, 3}, {1, 1, 0}},
      {"type 2, one member: never fixed", '2', {0}, {0}},
      {"type 2, tied pairs: the first pair", '2', {1, 1, 0, 1, 1}, {0, 0, 1, 1, 1}},
      {"type 2, the largest pair", '2', {1, 0, 2, 2, 0}, {1, 1, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "sos");
    const int k = static_cast<int>(c.point.size());
    // The set's continuous members, then one binary column.
    std::vector<double> obj(k + 1, 1.0), lo(k + 1, 0.0), up(k + 1, 5.0);
    std::vector<char> types(k, 'C');
    types.push_back('B');
    up[k] = 1;
    ASSERT_EQ(ZRVnewcols(env, lp, k + 1, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    std::vector<int> ind(k);
    std::vector<double> wt(k);
    for (int j = 0; j < k; ++j) ind[j] = j, wt[j] = j + 1;
    int beg = 0;
    char t = c.type;
    ASSERT_EQ(ZRVaddsos(env, lp, 1, k, &t, &beg, ind.data(), wt.data(), nullptr), 0);
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    HeurContext ctx{};
    ctx.env = env;
    ctx.solve = lp->mip->solve;
    ctx.mip_problem = lp;
    ctx.lp = lp->node;
    ctx.mip = lp->mip;
    std::vector<double> p = c.point;
    p.push_back(0);
    EXPECT_EQ(heur_fix_and_solve(&ctx, p.data(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              0)
        << c.what;
    std::vector<double> ub(k);
    ASSERT_EQ(query_get_ub(env, lp->node, ub.data(), 0, k - 1), 0);
    for (int j = 0; j < k; ++j) EXPECT_EQ(ub[j], c.fixed_at_zero[j] ? 0.0 : 5.0) << c.what << ", member " << j;
    mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}

class Restore : public Services {
 protected:
  BbNode *node = nullptr;
  LpState before;
  void SetUp() override {
    Services::SetUp();
    finish();
    double z = 0;
    ASSERT_EQ(mip_solve_lp(env, rec, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr, nullptr,
                           nullptr, &z, ctl->node_x),
              0);
    ASSERT_EQ(ZRVgetstat(env, node_lp), 1);
    before = lp_state(env, node_lp);
    node = node_create();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
    ctx.node = node;
  }
  void TearDown() override {
    mip_node_free(env, &node);
    Services::TearDown();
  }
  // The main root's exchange options and a shared state that learnt the
  // point (1, 1, 1) at -2.1 from a clone (or another point at its value).
  // From the feasibility task (its objective recomputed on the problem) the
  // point is one the main root re-optimises on its node LP.
  void share_point(SyncShared **sh, SyncOptions **opt, std::vector<double> point = {1, 1, 1},
                   double value = -2.1, bool from_feasibility = true) {
    int st = -1;
    *sh = sync_shared_create(env, lp, nullptr, rec, &st);
    ASSERT_EQ(st, 0);
    *opt = sync_options_create(&st);
    ASSERT_EQ(st, 0);
    sync_options_set_main_side(*opt, 1);
    sync_options_set_what(*opt, SYNC_INCUMBENT);
    MipSolveRecord *finder = mipdata_solve_record_clone(env, env, lp, rec, MIP_COPY_INDEPENDENT, &st);
    ASSERT_EQ(st, 0);
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(finder->incumbent, env, nullptr, nullptr, -1, 0, value, 0, 0, 0, 0, point.data(), 0,
                               0, nullptr, 0, nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    SyncOptions *push = sync_options_create(&st);
    ASSERT_EQ(st, 0);
    sync_options_set_what(push, SYNC_INCUMBENT);
    if (from_feasibility) sync_options_set_recompute(push, -1);
    st = sync_exchange(env, *sh, finder, nullptr, nullptr, push);
    sync_options_free(&push);
    mipdata_solve_record_free(env, &finder);
    ASSERT_EQ(st, 0);
    ASSERT_EQ((*sh)->point_unpolished, from_feasibility ? 1 : 0);
  }
  // What a heuristic does to the node LP: a row, fixings, a solve.
  void disturb() {
    double rhs = 1;
    char sense = 'L';
    int beg = 0, ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(ZRVaddrows(env, node_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    int32_t found = 0;
    ASSERT_EQ(fix({0, 1, 0.3}, &found, nullptr), 0);
  }
};

TEST_F(Restore, BringsTheNodeBack) {
  const int rows = ZRVgetnumrows(env, node_lp);
  disturb();
  ASSERT_EQ(heur_restore_node_lp(&ctx, rows + 1, 0), 0);
  expect_same(lp_state(env, node_lp), before, "after a heuristic");
  // The caller's status is returned, and the restore still ran.
  ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
  disturb();
  EXPECT_EQ(heur_restore_node_lp(&ctx, rows + 1, ZRVERR_NO_MEMORY), ZRVERR_NO_MEMORY);
  expect_same(lp_state(env, node_lp), before, "after a failed heuristic");
}

// The LP snapshot of the fixing heuristics keeps the dual pricing norms of
// its basis: after a heuristic's row, fixings and solve, the restore puts
// bounds, basis and those norms back, and the re-solve starts from them
// instead of computing them anew (a snapshot without them would leave
// the norms the heuristic's own solve ended with, or none).
TEST_F(Restore, SnapshotKeepsTheBasisNorms) {
  // Dual steepest edge, whose norms the snapshot takes.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, 2), 0);
  auto norms = [&] {
    int count = 0;
    EXPECT_EQ(query_get_dnorms(env, node_lp, nullptr, nullptr, &count), 0);
    std::vector<double> v(count > 0 ? count : 0);
    std::vector<int32_t> h(v.size());
    if (count > 0) EXPECT_EQ(query_get_dnorms(env, node_lp, v.data(), h.data(), &count), 0);
    return std::make_pair(v, h);
  };
  const auto kept = norms();
  ASSERT_FALSE(kept.first.empty());
  HeurLpSnapshot snap;
  ASSERT_EQ(heur_lp_snapshot_take(&ctx, &snap), 0);
  ASSERT_NE(snap.norms, nullptr);
  disturb();
  ASSERT_EQ(heur_lp_snapshot_restore(&ctx, &snap, 0), 0);
  EXPECT_EQ(snap.norms, nullptr);  // freed with the snapshot
  expect_same(lp_state(env, node_lp), before, "after the snapshot's restore");
  const auto back = norms();
  EXPECT_EQ(back.second, kept.second);
  ASSERT_EQ(back.first.size(), kept.first.size());
  for (size_t k = 0; k < kept.first.size(); ++k) EXPECT_DOUBLE_EQ(back.first[k], kept.first[k]) << k;
}

TEST_F(Restore, RunsToTheEndWithTheBudgetSpent) {
  const int rows = ZRVgetnumrows(env, node_lp);
  disturb();
  // A counter of the environment's own, as a MIP run has: the default one
  // knows no deadline.
  struct OwnCounter {
    Environment *env;
    TickCounter *own = tick_counter_new(nullptr), *saved;
    explicit OwnCounter(Environment *e) : env(e), saved(e->ticks->current) { env->ticks->current = own; }
    ~OwnCounter() {
      env->ticks->current = saved;
      tick_counter_free(&own);
    }
  } counter(env);
  ASSERT_NE(counter.own, nullptr);
  tick_add(counter.own, 1000);
  ASSERT_EQ(limit_push(env), 0);
  const uint64_t spent = env_counter(env)->count;
  limit_set_tick_deadline(env, spent);
  ASSERT_EQ(heur_restore_node_lp(&ctx, rows + 1, 0), 0);
  EXPECT_EQ(limit_get_tick_deadline(env), spent);
  limit_pop(env);
  expect_same(lp_state(env, node_lp), before, "with the budget spent");
}

TEST_F(Restore, NodeSolutionAcceptanceRestores) {
  int32_t found = -1;
  double obj = 0;
  ASSERT_EQ(heur_accept_node_solution(&ctx, &found, &obj, 1), 0);
  // The root LP of this model is fractional: nothing to take.
  EXPECT_EQ(found, 0);
  ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
  expect_same(lp_state(env, node_lp), before, "after the node's acceptance");
  // Without the search's operations nothing can be packed: refused, nothing
  // changed.
  HeurContext bare = ctx;
  bare.search = nullptr;
  EXPECT_EQ(heur_accept_node_solution(&bare, &found, &obj, 1), ZRVERR_UNSUPPORTED);
}

// Every allocation of a fix-and-solve failing in turn: an out-of-memory
// status or a normal end, the nesting count back, and the node restorable.
TEST_F(Restore, OutOfMemoryLeavesTheNodeRestorable) {
  const int rows = ZRVgetnumrows(env, node_lp);
  for (int64_t k = 1; k < 200; ++k) {
    mem_fail_after(k);
    int32_t found = 0;
    const int st = fix({1, 1, 0}, &found, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    // The LP solve reports a failure it printed already as negative.
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY) << k << ": " << st;
    EXPECT_EQ(ctl->heur_nesting, 0) << k;
    ASSERT_EQ(heur_restore_node_lp(&ctx, rows, st), st) << k;
    ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
    expect_same(lp_state(env, node_lp), before, "after an allocation failure");
    if (st == 0 && !fired) break;
  }
  // Bad input: no point, no context.
  EXPECT_EQ(heur_fix_and_solve(&ctx, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(heur_fix_and_solve(nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(heur_restore_node_lp(nullptr, 0, 0), ZRVERR_NULL_POINTER);
}

// The main root takes a solution another root thread found: the point is
// fixed and solved on the main node LP through the services, installed
// when it holds, and the node LP is the root's again afterwards.
TEST_F(Restore, PullIntoTheMainRootRestoresTheNodeLp) {
  SyncShared *sh = nullptr;
  SyncOptions *opt = nullptr;
  share_point(&sh, &opt);
  if (HasFatalFailure()) return;

  EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(rec->incumbent), -2.1);
  expect_incumbent_feasible(-2.1);
  expect_same(lp_state(env, node_lp), before, "after the pull");
  sync_options_free(&opt);
  sync_shared_free(env, &sh);
}

// The main root's node LP improves the continuous part of a point the
// feasibility task shared (y = 0 at -2, y = 1 at -2.1 with the same
// integers). The better solution
// it took reaches the shared state at its next exchange, and the shared
// state then keeps it: the main side is not offered it back. A shared
// bound, valid below the shared cutoff (x0 >= 1), reaches the main side in
// the exchange that brought the point.
TEST_F(Restore, TheMainRootsImprovedPointReachesTheSharedStateNextExchange) {
  SyncShared *sh = nullptr;
  SyncOptions *opt = nullptr;
  share_point(&sh, &opt, {1, 1, 0}, -2.0);
  if (HasFatalFailure()) return;
  ASSERT_EQ(kParamReduce.get(env), 3);
  sync_options_set_what(opt, SYNC_INCUMBENT | SYNC_BOUNDS);
  ASSERT_EQ(rec->glob_lb[0], 0.0);
  sh->shared->glob_lb[0] = 1;

  EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
  EXPECT_NEAR(incumbent_get_objective(rec->incumbent), -2.1, 1e-9);
  EXPECT_EQ(rec->glob_lb[0], 1.0);
  expect_incumbent_feasible(-2.1);
  expect_same(lp_state(env, node_lp), before, "after the pull");
  EXPECT_NEAR(incumbent_get_pruning_objective(sh->shared->incumbent), -2.0, 1e-9);

  EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
  EXPECT_NEAR(incumbent_get_pruning_objective(sh->shared->incumbent), -2.1, 1e-9);
  std::vector<double> x(n);
  double obj = 0;
  ASSERT_EQ(incumbent_copy_out(env, sh->shared->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
  double z = 0;
  EXPECT_LE(data.violation(x, &z), 1e-6);
  EXPECT_NEAR(z, -2.1, 1e-6);

  const uint64_t at = env_counter(env)->count;
  EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
  EXPECT_LT(env_counter(env)->count - at, 1000u) << "the main side's own point was offered back to it";
  sync_options_free(&opt);
  sync_shared_free(env, &sh);
}

// A point a participant found on the real objective (the root-loop or tree
// task's) is taken at its value, the node LP left as it was: solving the
// fixed LP only gave such points back at the value they came with.
TEST_F(Restore, ThePointOfATaskOnTheRealObjectiveIsTakenAtItsValue) {
  SyncShared *sh = nullptr;
  SyncOptions *opt = nullptr;
  share_point(&sh, &opt, {1, 1, 0}, -2.0, false);
  if (HasFatalFailure()) return;
  const int64_t iterations = query_get_itcnt(env, node_lp);
  EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
  EXPECT_NEAR(incumbent_get_objective(rec->incumbent), -2.0, 1e-9);
  expect_incumbent_feasible(-2.0);
  EXPECT_EQ(query_get_itcnt(env, node_lp), iterations);
  expect_same(lp_state(env, node_lp), before, "after the pull");
  sync_options_free(&opt);
  sync_shared_free(env, &sh);
}

// The root loop counts the node LP's solve inside an exchange as its own
// pass's work (or the next re-solve, finding nothing to do, reads the last
// cuts as having left the LP where it was and ends the separation). The
// exchange tells it whether it left the node LP solved, read before the
// shared bounds (here x0 >= 1) go in: their installation clears the solution
// status. An exchange that brings nothing leaves an LP unsolved as it was.
TEST_F(Restore, TheMainRootsExchangeTellsWhetherItSolvedTheNodeLp) {
  SyncShared *sh = nullptr;
  SyncOptions *opt = nullptr;
  share_point(&sh, &opt, {1, 1, 0}, -2.0);
  if (HasFatalFailure()) return;
  sync_options_set_what(opt, SYNC_INCUMBENT | SYNC_BOUNDS);
  sh->shared->glob_lb[0] = 1;
  AuxRootSet set{};
  set.shared = sh;
  set.main_options = opt;
  // A separation's row, x0 + x1 <= 2.4 (the LP's bound becomes -2.42), and a
  // changed bound (x1 <= 2.5) leave the node LP unsolved when the exchange
  // starts, as the loop's new cuts do.
  double rhs = 2.4;
  char sense = 'L';
  int beg = 0, ind[2] = {0, 1};
  double val[2] = {1, 1};
  auto add_cut = [&] {
    ASSERT_EQ(ZRVaddrows(env, node_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    int j = 1;
    char lu = 'U';
    double up = 2.5;
    ASSERT_EQ(ZRVchgbds(env, node_lp, 1, &j, &lu, &up), 0);
    ASSERT_FALSE(lp_solution_is_optimal(node_lp));
  };
  add_cut();
  if (HasFatalFailure()) return;

  int solved = -1;
  EXPECT_EQ(mip_root_sync_bounds(env, lp, rec, nullptr, &set, nullptr, &solved), 0);
  EXPECT_NEAR(incumbent_get_objective(rec->incumbent), -2.1, 1e-9);
  EXPECT_EQ(solved, 1);
  double lb0 = 0;
  ASSERT_EQ(query_get_lb(env, node_lp, &lb0, 0, 0), 0);
  EXPECT_EQ(lb0, 1.0);

  add_cut();
  if (HasFatalFailure()) return;
  solved = -1;
  EXPECT_EQ(mip_root_sync_bounds(env, lp, rec, nullptr, &set, nullptr, &solved), 0);
  EXPECT_EQ(solved, 0);
  sync_options_free(&opt);
  sync_shared_free(env, &sh);
}

// The main side took the shared point and holds it at a value a rounding
// above the point's own (its node LP decided the value): the same shared
// point is not fixed and solved again on every later exchange.
TEST_F(Restore, TheMainRootTakesEachSharedIncumbentOnce) {
  SyncShared *sh = nullptr;
  SyncOptions *opt = nullptr;
  share_point(&sh, &opt);
  if (HasFatalFailure()) return;
  auto ticks_of_exchange = [&] {
    const uint64_t at = env_counter(env)->count;
    EXPECT_EQ(sync_exchange(env, sh, rec, lp, nullptr, opt), 0);
    return env_counter(env)->count - at;
  };
  const uint64_t first = ticks_of_exchange();
  ASSERT_GT(first, 0u);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(rec->incumbent), -2.1);
  incumbent_set_objective_tag(env, rec->incumbent, incumbent_get_tag(rec->incumbent), -2.1 + 1e-9);
  EXPECT_LT(ticks_of_exchange(), first / 2) << "the same shared point was offered again";
  expect_same(lp_state(env, node_lp), before, "after the exchanges");
  sync_options_free(&opt);
  sync_shared_free(env, &sh);
}

// A search whose feasibility tolerance is looser than its integrality
// tolerance re-solves integral LP solutions with their integers fixed; its
// answer holds on the model's own data at the published optimum, and with
// its integers fixed the model's LP gives that optimum again.
TEST_F(Services, LooseFeasibilityToleranceKeepsTheOptimum) {
  for (const char *name : {"modglob", "egout"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    ModelData original;
    original.read(env, lp);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-5), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPINT, 1e-6), 0);
    expect_published_optimum(name);
    // Four deterministic threads agree.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    ASSERT_TRUE(load(name));
    expect_published_optimum(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    std::vector<double> x(original.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, original.n - 1), 0);
    double z = 0;
    EXPECT_LE(original.violation(x, &z), 1e-5);
    for (int j = 0; j < original.n; ++j)
      if (original.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;

    // The clean-up re-solve, made here on a fresh copy of the model.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-6), 0);
    ASSERT_TRUE(load(name));
    std::vector<int> idx;
    std::vector<char> both;
    std::vector<double> at;
    for (int j = 0; j < original.n; ++j)
      if (original.ctype[j] != 'C') idx.push_back(j), both.push_back('B'), at.push_back(std::round(x[j]));
    ASSERT_EQ(ZRVchgbds(env, lp, static_cast<int>(idx.size()), idx.data(), both.data(), at.data()), 0);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double fixed = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &fixed), 0);
    const double opt = miplib3_optimum(name);
    EXPECT_NEAR(fixed, opt, 1e-6 * (1 + std::fabs(opt)));
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPINT, 1e-5), 0);
  }
}

}  // namespace
