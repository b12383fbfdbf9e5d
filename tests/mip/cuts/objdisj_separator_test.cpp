// The objective-disjunction separator on small binary models whose root LP
// the library solves: the cut of a hand-solved knapsack pair (the same cut
// from the minimisation and the maximisation form), which holds at every
// integer point and raises the LP bound towards the optimum; the per-call
// limit; candidates that give no cut (integer columns, an infeasible
// branch, branches without degradation); the statuses; and the reload of
// the round's point and kernel after the separator's re-solve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../root_lp_fixture.h"
#include "hand_mip.h"
#include "mip/cuts/sep_objdisj.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/integer_infeasibility.h"
#include "runtime/errors.h"
#include "test_tmp.h"

namespace {

// A model over 0-1 columns: binaries, and integers over [0, 1.5] (as 0-1
// columns they would be read back as binaries).
HandMip zero_one(std::string name, int objsense, std::vector<double> obj, std::string ctype,
                 std::vector<HandMipRow> rows) {
  const size_t n = obj.size();
  std::vector<double> ub(n, 1.0);
  for (size_t j = 0; j < n; ++j)
    if (ctype[j] == 'I') ub[j] = 1.5;
  return {std::move(name), objsense, std::move(obj), std::vector<double>(n, 0.0), ub, std::move(ctype),
          std::move(rows)};
}

// Two copies of max 5a + 4b + 3c with 2a + 3b + c <= 4: the LP takes
// a = c = 1, b = 1/3 (value 9 1/3 each); b = 0 gives 8, b = 1 gives 7. In
// minimisation form z = -56/3, D = 4/3, U = 7/3 for each b, so each cut reads
// -obj >= -56/3 + 4/3 + b: with the other copy's terms it is
// 5a + 5b + 3c + (5a' + 4b' + 3c') <= 8 + 28/3. The integer optimum is 16.
HandMip twin_knapsacks(int objsense, char type) {
  const double s = objsense < 0 ? 1.0 : -1.0;  // the same cut from both forms
  return zero_one(objsense < 0 ? "twin_max" : "twin_min",
          objsense,
          {5 * s, 4 * s, 3 * s, 5 * s, 4 * s, 3 * s},
          std::string(6, type),
          {{{{0, 2}, {1, 3}, {2, 1}}, 'L', 4}, {{{3, 2}, {4, 3}, {5, 1}}, 'L', 4}});
}

// min 2a + b with a + b >= 1.5: the LP takes b = 1, a = 1/2; a = 0 is
// infeasible.
HandMip down_infeasible() { return zero_one("down_infeasible", 1, {2, 1}, "BB", {{{{0, 1}, {1, 1}}, 'G', 1.5}}); }

// min d with a + b + c = 1.5: every branch keeps the objective at 0.
HandMip flat() { return zero_one("flat", 1, {0, 0, 0, 1}, "BBBB", {{{{0, 1}, {1, 1}, {2, 1}}, 'E', 1.5}}); }

class ObjDisjTest : public RootLpTest {
 protected:
  void open(const HandMip &m) {
    R.close();
    const std::string path = hand_mip_write(env, m, "objdisj_", ".lp");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(R.open(env, path, m.name), 0) << R.failure;
    ASSERT_EQ(mipdata_control_infeasibility(env, R.node_lp, R.control, R.ctype.data(), nullptr, nullptr, 1), 0);
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
    R.control->strong_it_lim = 1000;  // the run's driver sets it before the root
  }
  ObjDisjCall call(int32_t limit = 10, int32_t max_cuts = 100) {
    return {env, R.model, R.node_lp, R.model->mip, nullptr, R.rec, R.rec->cut_pools, max_cuts, 1000000, limit};
  }
  void add_to_lp(PoolCut c) {
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, int(c.ind.size()), &c.rhs, &sense, &beg, c.ind.data(), c.val.data(),
                         nullptr, nullptr),
              0);
  }
};

TEST_F(ObjDisjTest, HandSolvedCutsHoldEverywhereAndRaiseTheBound) {
  for (int objsense : {1, -1}) {
    const HandMip m = twin_knapsacks(objsense, 'B');
    SCOPED_TRACE(m.name);
    open(m);
    ASSERT_EQ(R.control->frac_count, 2);
    const std::vector<double> lp = lp_point();
    ASSERT_EQ(ZRVgetobjsen(env, R.model), objsense);
    const double before = objsense * R.objective();  // minimisation form
    int32_t cuts = 0, resolved = 0;
    int64_t nonzeros = 0;
    const ObjDisjCall c = call();
    ASSERT_EQ(objdisj_cuts_separate(&c, &cuts, &nonzeros, &resolved), 0);
    EXPECT_EQ(resolved, 1);
    const std::vector<PoolCut> found = pool_cuts(CutType::ObjectiveDisjunctive);
    ASSERT_EQ(cuts, 2);
    ASSERT_EQ(int(found.size()), 2);
    int64_t entries = 0;
    for (const PoolCut &cut : found) {
      entries += int64_t(cut.ind.size());
      // 5a + 5b + 3c + 5a' + 4b' + 3c' <= 8 + 28/3 for one of the two b,
      // up to a positive factor.
      const int b = std::fabs(cut.coef(1) - cut.coef(0)) < 1e-9 ? 1 : 4;
      const int other_b = b == 1 ? 4 : 1;
      const double f = cut.coef(b) / 5.0;
      ASSERT_GT(f, 0);
      EXPECT_NEAR(cut.coef(b - 1) / f, 5, 1e-9);
      EXPECT_NEAR(cut.coef(b + 1) / f, 3, 1e-9);
      EXPECT_NEAR(cut.coef(other_b) / f, 4, 1e-9);
      EXPECT_NEAR(cut.rhs / f, 8 + 28.0 / 3, 1e-9);
      EXPECT_GT(cut.activity(lp) - cut.rhs, 1e-3 * f) << "the LP point is cut off";
      for (const std::vector<double> &x : m.points()) EXPECT_LE(cut.activity(x), cut.rhs + 1e-9);
    }
    EXPECT_EQ(nonzeros, entries);
    // The node LP with the cuts: its bound moves towards the optimum 16
    // (minimisation form -16) and stays a bound.
    for (const PoolCut &cut : found) add_to_lp(cut);
    ASSERT_EQ(R.solve(), 0) << R.failure;
    const double after = objsense * R.objective();
    EXPECT_GT(after, before + 0.5);
    EXPECT_LE(after, -16 + 1e-9);
  }
}

TEST_F(ObjDisjTest, CandidateLimitCapsTheCutsOfACall) {
  for (int32_t limit : {1, 2}) {
    SCOPED_TRACE(limit);
    open(twin_knapsacks(-1, 'B'));
    int32_t cuts = 0, resolved = 0;
    int64_t nonzeros = 0;
    const ObjDisjCall c = call(limit);
    ASSERT_EQ(objdisj_cuts_separate(&c, &cuts, &nonzeros, &resolved), 0);
    EXPECT_EQ(cuts, limit);
    EXPECT_EQ(int(pool_cuts(CutType::ObjectiveDisjunctive).size()), limit);
  }
}

TEST_F(ObjDisjTest, CandidatesWithoutCuts) {
  struct Case {
    const char *what;
    HandMip model;
    std::vector<double> root_lb, root_ub;  // after the call
  };
  const Case cases[] = {
      {"integer columns only: no binary candidate", twin_knapsacks(-1, 'I'), {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {"infeasible down branch: fixed at 1", down_infeasible(), {1, 0}, {1, 1}},
      {"no degradation on either branch", flat(), {0, 0, 0, 0}, {1, 1, 1, 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    open(k.model);
    ASSERT_GT(R.control->frac_count, 0);
    const std::vector<double> lp = lp_point();
    int32_t cuts = -1, resolved = 0;
    int64_t nonzeros = -1;
    const ObjDisjCall c = call();
    ASSERT_EQ(objdisj_cuts_separate(&c, &cuts, &nonzeros, &resolved), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nonzeros, 0);
    EXPECT_TRUE(pool_cuts(CutType::ObjectiveDisjunctive).empty());
    for (int j = 0; j < R.n; ++j) {
      EXPECT_EQ(R.rec->glob_lb[j], k.root_lb[j]) << "column " << j;
      EXPECT_EQ(R.rec->glob_ub[j], k.root_ub[j]) << "column " << j;
    }
    // The node LP is still solved again: its point in the control record.
    EXPECT_EQ(resolved, 1);
    for (int j = 0; j < R.n; ++j) EXPECT_NEAR(R.control->node_x[j], lp[j], 1e-9);
  }
}

TEST_F(ObjDisjTest, StatusesAndBadInput) {
  struct Mapping {
    int strong, mip;
  };
  for (Mapping m : {Mapping{ZRVERR_STRONG_ABORTED, ZRV_MIP_ABORTED_NO_SOLUTION},
                    Mapping{-ZRVERR_STRONG_ABORTED, ZRV_MIP_ABORTED_NO_SOLUTION},
                    Mapping{ZRVERR_STRONG_TIME_LIMIT, ZRV_MIP_TIME_LIMIT_NO_SOLUTION},
                    Mapping{-ZRVERR_STRONG_DET_TIME_LIMIT, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION},
                    Mapping{ZRVERR_NO_MEMORY, 0}, Mapping{0, 0}})
    EXPECT_EQ(objdisj_strong_branch_status(m.strong), m.mip) << m.strong;

  int32_t cuts = -1, resolved = -1;
  int64_t nonzeros = -1;
  EXPECT_EQ(objdisj_cuts_separate(nullptr, &cuts, &nonzeros, &resolved), ZRVERR_NULL_POINTER);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nonzeros, 0);
  EXPECT_EQ(resolved, 0);
  open(twin_knapsacks(-1, 'B'));
  ObjDisjCall c = call();
  c.solve = nullptr;
  EXPECT_EQ(objdisj_cuts_separate(&c, &cuts, &nonzeros, &resolved), ZRVERR_NULL_POINTER);
  // A budget below 1: nothing done, not even the re-solve.
  for (int32_t max_cuts : {0, -3}) {
    c = call(10, max_cuts);
    EXPECT_EQ(objdisj_cuts_separate(&c, &cuts, &nonzeros, &resolved), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(resolved, 0);
  }
  EXPECT_TRUE(pool_cuts(CutType::ObjectiveDisjunctive).empty());
}

// After the separator re-solved the node LP inside a round, the round's
// point and the kernel's point, reduced costs and basis are those of the LP
// as it stands, not what the round or kernel held before.
TEST_F(ObjDisjTest, RoundReloadsPointAndKernelAfterTheResolve) {
  open(twin_knapsacks(-1, 'B'));
  const std::vector<double> lp = lp_point();
  CutKernelWork *kernel = nullptr;
  ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
  ASSERT_NE(kernel->basis, nullptr);
  // Stale state, as a round that ran earlier separators would hold it.
  std::vector<double> stale(R.n, 0.5);
  for (int j = 0; j < R.n; ++j) kernel->x[j] = 0.5, kernel->basis[j] = -7;
  kernel->load_point = stale.data();
  MipSepRound round{};
  round.env = env;
  round.mip_problem = R.model;
  round.solve = R.rec;
  round.lp = R.node_lp;
  round.mip = R.model->mip;
  round.x = stale.data();
  round.kernel = kernel;
  round.per_call_limit = 10;
  round.mask = cut_family_bit(CutType::ObjectiveDisjunctive);
  round.cut_budget = 100;
  round.nonzero_budget = 1000000;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(round.cut_budget, 98);
  EXPECT_EQ(round.lp_resolved, 1);
  ASSERT_NE(round.x, stale.data());
  std::vector<int> cstat(R.n), rstat(ZRVgetnumrows(env, R.node_lp));
  ASSERT_EQ(ZRVgetbase(env, R.node_lp, cstat.data(), rstat.data()), 0);
  for (int j = 0; j < R.n; ++j) {
    EXPECT_NEAR(round.x[j], lp[j], 1e-9) << j;
    EXPECT_NEAR(kernel->x[j], lp[j], 1e-9) << j;
    EXPECT_EQ(kernel->basis[j], cstat[j]) << j;
  }
  cut_kernel_free(&kernel);
}

}  // namespace
