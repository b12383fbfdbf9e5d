// Fix-and-prove: the rounded node LP solution fixed, the infeasible fixed
// LP's proof turned into a cut through the thread's cut pools, the next
// round on the strengthened LP. Checked on hand-solved models and against
// brute force over small random MIPs: every cut and tightened global bound
// keeps every feasible integer point, the node LP comes back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../alloc_failure.h"
#include "../conflict/small_mip.h"
#include "heur_test_support.h"
#include "mip/heur/fix_and_prove.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"

namespace {

using nodelp::kTol;
using nodelp::SmallMip;

struct PoolCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  char sense = 0;
  int32_t type = -1;
  double activity(const std::vector<double> &x) const {
    double s = 0;
    for (size_t k = 0; k < ind.size(); ++k) s += val[k] * x[ind[k]];
    return s;
  }
};

// The live cuts of pool.
std::vector<PoolCut> cuts_of(Environment *env, CutPool *pool, int32_t n) {
  std::vector<PoolCut> out;
  for (int32_t s = 0; pool && s < pool->count; ++s) {
    PoolCut c;
    c.ind.resize(n), c.val.resize(n);
    int32_t tag = 0, nnz = 0;
    if (cutpool_read_cut(env, pool, s, &c.type, &tag, &nnz, &c.rhs, &c.sense, c.ind.data(), c.val.data()) != 0)
      continue;
    c.ind.resize(nnz), c.val.resize(nnz);
    out.push_back(c);
  }
  return out;
}

class FixAndProveTest : public HeurNodeTest {
 protected:
  CutPoolSet *pools = nullptr;
  LpState before;
  std::vector<double> root_x;

  // The records with a cut-pool set of `threads` slots; the node LP over
  // the root bounds solved. False when the root LP is not optimal.
  bool root(int32_t threads = 1) {
    make_records();
    if (HasFatalFailure()) return false;
    if (!rec->cut_pools) EXPECT_EQ(cutpool_set_create(env, data.m, CUTPOOL_EXACT, &rec->cut_pools), 0);
    pools = rec->cut_pools;
    if (!pools) return false;
    if (pools->threads != threads) EXPECT_EQ(cutpool_set_add_threads(env, pools, threads), 0);
    EXPECT_EQ(mipdata_set_lp_bounds(env, node_lp, data.m, rec->glob_lb, rec->glob_ub, nullptr), 0);
    double z = 0;
    EXPECT_EQ(mip_solve_lp(env, rec, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr, nullptr,
                           nullptr, &z, ctl->node_x),
              0);
    if (ZRVgetstat(env, node_lp) != ZRV_STAT_OPTIMAL) return false;
    before = lp_state(env, node_lp);
    root_x = before.x;
    return true;
  }
  int run(int32_t *found, double *value) { return heur_fix_and_prove(&ctx, nullptr, found, value); }
  // The method ends with status 0 and a new incumbent of value z (checked
  // on the model's data).
  void expect_finds(double z, const char *what = "") {
    int32_t found = 0;
    double value = 0;
    ASSERT_EQ(run(&found, &value), 0);
    ASSERT_EQ(found, 1) << what;
    EXPECT_NEAR(value, z, 1e-9);
    expect_incumbent_feasible(z);
  }
  std::vector<PoolCut> shared_cuts() { return cuts_of(env, pools->shared, data.n); }
};

// min -x0 - x1 s.t. 2 x0 + 2 x1 <= 3, x binary. By hand: the LP takes
// x0 + x1 = 1.5 with one column at 1/2, which rounds to (1, 1), 4 > 3. That
// proof strengthened over the integers is x0 + x1 <= 1, violated by 1/2 at
// the LP point; the LP with it is integral, and one of (1, 0), (0, 1), the
// optimum -1, is offered.
class KnapsackPairTest : public FixAndProveTest {
 protected:
  void SetUp() override {
    FixAndProveTest::SetUp();
    std::vector<char> types = {'B', 'B'};
    std::vector<double> obj = {-1, -1}, lo = {0, 0}, up = {1, 1};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 2}, {1, 2}}, 'L', 3);
  }
  // The proof cut x0 + x1 <= 1 in the shared pool: it holds at (0, 0),
  // (1, 0) and (0, 1) and cuts off the root LP point.
  void expect_proof_cut() {
    const std::vector<PoolCut> cuts = shared_cuts();
    ASSERT_EQ(cuts.size(), 1u);
    const PoolCut &c = cuts[0];
    EXPECT_EQ(c.sense, 'L');
    EXPECT_TRUE(c.type == cut_type_code(CutType::Mir) || c.type == cut_type_code(CutType::Covers)) << c.type;
    for (const std::vector<double> &x : {std::vector<double>{0, 0}, {1, 0}, {0, 1}})
      EXPECT_LE(c.activity(x), c.rhs + kTol);
    EXPECT_GT(c.activity(root_x), c.rhs + 0.1);
  }
};

TEST_F(KnapsackPairTest, TheProofCutLeadsToTheOptimum) {
  ASSERT_TRUE(root());
  ASSERT_NEAR(before.z, -1.5, 1e-9);
  expect_finds(-1);
  expect_proof_cut();
  // The node LP is back: its rows, bounds and basis (the cut lives on in
  // the shared pool).
  expect_same(lp_state(env, node_lp), before, "after the method");
}

// The cut goes to the given thread's pool, its merge and rows act on that
// thread: thread 2's LP takes the cut (its to-LP pool emptied into rows, so
// the second round finds the optimum), while thread 0's pending cut stays
// pending, unmerged and off every LP.
TEST_F(KnapsackPairTest, OnThreadTwoTheCutReachesThreadTwosLp) {
  ASSERT_TRUE(root(3));
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 0};
  int32_t duplicate = 0, slot = -1;
  ASSERT_EQ(cutpool_set_add_cut(env, pools, 0, cut_type_code(CutType::Mir), 1, 2, CutSense::Less, 1.0, ind, val,
                                &duplicate, &slot),
            0);
  ctx.cut_thread = 2;
  expect_finds(-1, "the cut never reached thread 2's LP");
  expect_proof_cut();
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(pools, 2)), 0) << "thread 2's cut not merged";
  EXPECT_EQ(cutpool_live_count(pools->to_lp[2]), 0) << "thread 2's cuts not added to its LP";
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(pools, 0)), 1) << "thread 0's pending cut was merged";
  EXPECT_EQ(cutpool_live_count(pools->to_lp[0]), 0);
  EXPECT_EQ(cutpool_list_count(pools->active), 1);
  expect_same(lp_state(env, node_lp), before, "after the method");
}

TEST_F(KnapsackPairTest, BadContexts) {
  ASSERT_TRUE(root(3));
  int32_t found = 7;
  double value = 0;
  EXPECT_EQ(heur_fix_and_prove(&ctx, nullptr, nullptr, &value), ZRVERR_NULL_POINTER);
  ctx.cut_thread = 3;
  EXPECT_EQ(run(&found, &value), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(value, 1e75);
  ctx.cut_thread = 0;
  // Without a cut-pool set there is nowhere to put a cut: nothing happens.
  rec->cut_pools = nullptr;
  EXPECT_EQ(run(&found, &value), 0);
  rec->cut_pools = pools;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(cutpool_list_count(pools->active), 0);
  expect_same(lp_state(env, node_lp), before, "after the refusals");
}

// Every allocation on the way failing in turn: 0 or ZRVERR_NO_MEMORY (the
// LP optimizer's, already printed, is negative), the node LP's bounds back,
// its rows too unless the failure hit their removal itself (what stays is a
// proof cut), and whatever cut entered the pool holds.
TEST_F(KnapsackPairTest, AllocationFailuresLeaveTheNodeLp) {
  const std::vector<std::vector<double>> feasible = {{0, 0}, {1, 0}, {0, 1}};
  ASSERT_TRUE(root());
  int32_t found = 0;
  double value = 0;
  const int64_t total = allocations_made([&] { EXPECT_EQ(run(&found, &value), 0); });
  ASSERT_GT(total, 0);
  bool failed = false;
  for (int64_t k = 1; k <= total; ++k) {
    TearDown();
    SetUp();
    ASSERT_TRUE(root());
    int st = 0;
    {
      FailAllocation fail(k);
      st = run(&found, &value);
      if (!fail.fired()) break;
    }
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY) << st;
    failed = failed || st != 0;
    std::vector<double> lb(2), ub(2);
    ASSERT_EQ(query_get_lb(env, node_lp, lb.data(), 0, 1), 0);
    ASSERT_EQ(query_get_ub(env, node_lp, ub.data(), 0, 1), 0);
    EXPECT_EQ(lb, before.lb);
    EXPECT_EQ(ub, before.ub);
    const int rows = ZRVgetnumrows(env, node_lp);
    if (st == 0) EXPECT_EQ(rows, before.rows);
    for (int i = before.rows; i < rows; ++i) {
      int nnz = 0, beg = 0, ind[2], surplus = 0;
      double val[2], rhs = 0;
      char sense = 0;
      ASSERT_EQ(ZRVgetrows(env, node_lp, &nnz, &beg, ind, val, 2, &surplus, i, i), 0);
      ASSERT_EQ(ZRVgetrhs(env, node_lp, &rhs, i, i), 0);
      ASSERT_EQ(ZRVgetsense(env, node_lp, &sense, i, i), 0);
      ASSERT_EQ(sense, 'L');
      for (const auto &x : feasible) {
        double a = 0;
        for (int k2 = 0; k2 < nnz; ++k2) a += val[k2] * x[ind[k2]];
        EXPECT_LE(a, rhs + kTol) << "row " << i;
      }
    }
    for (const PoolCut &c : shared_cuts())
      for (const auto &x : feasible) EXPECT_LE(c.activity(x), c.rhs + kTol);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(failed);
}

// An integral LP solution below the cutoff is offered before any fixing;
// the fixed LP is then feasible and the method ends without a cut.
TEST_F(FixAndProveTest, AnIntegralLpSolutionIsOfferedAndNothingIsProved) {
  std::vector<char> types = {'B', 'B'};
  std::vector<double> obj = {-1, -2}, lo = {0, 0}, up = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'L', 1);
  ASSERT_TRUE(root());
  expect_finds(-2);
  EXPECT_TRUE(shared_cuts().empty());
  expect_same(lp_state(env, node_lp), before, "after the method");
}

// Random MIPs of at most 8 integer columns, half of them under a cutoff
// just above their optimum: after the method every feasible point within
// the final cutoff lies in the global bounds and satisfies every cut of
// the shared pool, an incumbent is feasible, and the node LP is back.
TEST_F(FixAndProveTest, RandomMipsKeepEveryFeasiblePoint) {
  int rooted = 0, with_cut = 0, with_incumbent = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TearDown();
    SetUp();
    const SmallMip p(seed);
    std::vector<double> obj(p.cost), lo(p.lb), up(p.ub);
    ASSERT_EQ(ZRVnewcols(env, lp, p.n, obj.data(), lo.data(), up.data(), const_cast<char *>(p.types.c_str()),
                         nullptr),
              0);
    for (const nodelp::Row &r : p.rows) {
      std::vector<std::pair<int, double>> terms;
      for (int j = 0; j < p.n; ++j)
        if (r.a[j] != 0) terms.push_back({j, r.a[j]});
      add_row(terms, r.sense, r.rhs, r.range);
    }
    if (!root()) continue;
    ++rooted;
    if (seed % 2 == 0 && !p.feasible.empty()) {
      double best = 1e75;
      for (const auto &x : p.feasible) best = std::min(best, p.objective(x));
      incumbent_apply_user_cutoff(env, rec->incumbent, best + 1);
    }
    int32_t found = 0;
    double value = 0;
    ASSERT_EQ(run(&found, &value), 0);
    const std::vector<PoolCut> cuts = shared_cuts();
    with_cut += !cuts.empty();
    with_incumbent += found;
    if (found) expect_incumbent_feasible();
    const double cutoff = incumbent_get_cutoff(env, rec->incumbent);
    for (const auto &x : p.feasible) {
      if (p.objective(x) > cutoff + kTol) continue;
      for (int j = 0; j < p.n; ++j) {
        ASSERT_GE(x[j], rec->glob_lb[j] - kTol) << "column " << j;
        ASSERT_LE(x[j], rec->glob_ub[j] + kTol) << "column " << j;
      }
      for (const PoolCut &c : cuts) ASSERT_LE(c.activity(x), c.rhs + kTol);
    }
    const LpState after = lp_state(env, node_lp);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.lb, before.lb);
    EXPECT_EQ(after.ub, before.ub);
    EXPECT_NEAR(after.z, before.z, 1e-9 * (1 + std::fabs(before.z)));
    if (HasFailure()) return;
  }
  // The draw reaches both outcomes often enough to mean something.
  EXPECT_GT(rooted, 40);
  EXPECT_GT(with_cut, 5);
  EXPECT_GT(with_incumbent, 5);
}

using FixAndProveRuns = HeurRunTest;

// Through the interface with the MIP emphasis at 3 the root asks for the
// method; the optimum stays the published one.
TEST_F(FixAndProveRuns, AtEmphasisThreeItRunsAndTheOptimumStays) {
  int solved = 0;
  for (const char *name : {"p0033", "stein27"}) {
    SCOPED_TRACE(name);
    if (!fresh(name)) continue;
    ++solved;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, 3), 0);
    const HeurStatEntry e = solve_checked(name, MIP_HEUR_FIX_AND_PROVE);
    EXPECT_GT(e.successes + e.failures, 0);
    std::printf("[ fix and prove ] %s: %lld improving runs, %lld others\n", name,
                static_cast<long long>(e.successes), static_cast<long long>(e.failures));
  }
  if (solved == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

}  // namespace
