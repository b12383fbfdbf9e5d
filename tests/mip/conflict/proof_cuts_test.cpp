// Proof rows and proof cuts of infeasible node LPs, checked against brute
// force: on random small MIPs every proof row, every cut it yields and every
// global bound it tightens must hold at every feasible integer point,
// enumerated on the original data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "../../alloc_failure.h"
#include "mip/conflict/proof_cuts.h"
#include "mip/conflict/proof_row.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/cut_types.h"
#include "small_mip.h"
#include "simplex/host/basis_interface.h"

namespace {

using nodelp::activity;
using nodelp::kTol;
using nodelp::Row;
using nodelp::SmallMip;

constexpr int kMir = cut_type_code(CutType::Mir);
constexpr int kCovers = cut_type_code(CutType::Covers);

class ProofCutTest : public nodelp::NodeLpTest {
 protected:
  // Every point of `points` lies within the global bounds and satisfies
  // every cut of the user-cut pool.
  void expect_valid(const std::vector<std::vector<double>> &points, int n, const char *what) {
    CutPool *pool = solve->user_cut_pool;
    std::vector<int32_t> ind(n);
    std::vector<double> val(n);
    for (const auto &x : points) {
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(x[j], solve->glob_lb[j] - kTol) << what << " column " << j;
        ASSERT_LE(x[j], solve->glob_ub[j] + kTol) << what << " column " << j;
      }
      for (int32_t s = 0; s < pool->count; ++s) {
        int32_t type = 0, tag = 0, nnz = 0;
        double rhs = 0;
        char sense = 0;
        if (cutpool_read_cut(env, pool, s, &type, &tag, &nnz, &rhs, &sense, ind.data(), val.data()) != 0) continue;
        ASSERT_EQ(sense, 'L');
        ASSERT_LE(activity(val.data(), ind.data(), nnz, x), rhs + kTol) << what << " cut " << s;
      }
    }
  }
};

// The smallest activity of sum a x over a box.
double min_activity(const double *a, const int32_t *ind, int32_t count, const std::vector<double> &lo,
                    const std::vector<double> &up) {
  double s = 0;
  for (int32_t k = 0; k < count; ++k) s += a[k] * (a[k] > 0 ? lo[ind[k]] : up[ind[k]]);
  return s;
}

// Random boxes inside the global bounds, some of them infeasible, others
// cut off by the cutoff (objective limit of the node LP): the proof rows
// prove the box empty (or every point above the cutoff) and hold at every
// feasible point (below the cutoff); the cuts and tightened global bounds of
// conflict_from_infeasible_lp do too.
struct BoxCounts {
  int infeasible = 0, cut_off = 0, cuts = 0, tightened = 0;
  int mir = 0, covers = 0;  // cuts in the pool by type
  int scaled = 0;           // proofs of a scaled node LP
};

class RandomBoxTest : public ProofCutTest {
 protected:
  // The first box whose call added a cut: its seed, cutoff, box and point.
  struct Case {
    uint32_t seed = 0;
    double cutoff = 1e75;
    std::vector<double> lo, up, x;
  } productive;

  // Seeds 1..seeds, each a fresh environment with the cut settings given.
  void run(uint32_t seeds, int mircuts, int covers, BoxCounts *counts, int scaling = 0) {
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
      TearDown();
      SetUp();
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, mircuts), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, covers), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaling), 0);
      run_seed(seed, counts);
      if (HasFatalFailure()) return;
      counts->mir += solve->user_cut_pool->live_per_type[kMir];
      counts->covers += solve->user_cut_pool->live_per_type[kCovers];
    }
  }
  void run_seed(uint32_t seed, BoxCounts *counts) {
    int &infeasible = counts->infeasible, &cut_off = counts->cut_off, &cuts = counts->cuts,
        &tightened = counts->tightened;
    SmallMip p(seed);
    build(p);
    if (HasFatalFailure()) return;
    const int n = p.n;
    std::mt19937 g(seed * 7919u);
    // The cutoff: half the time just above the best feasible value.
    double cutoff = 1e75;
    const std::vector<std::vector<double>> good = apply_cutoff(p, seed % 2 == 0, &cutoff);
    for (int trial = 0; trial < 12; ++trial) {
      // Half the columns fixed at random values within the global bounds.
      std::vector<double> lo, up;
      random_box(g, n, lo, up);
      // The parent box releases one column; its LP point is the point the
      // cuts are separated for on every second box (as a dive would).
      std::vector<double> xr(n, 0.0);
      bool have_x = false;
      if (trial % 2) {
        std::vector<double> plo(lo), pup(up);
        const int r = int(g() % n);
        plo[r] = solve->glob_lb[r], pup[r] = solve->glob_ub[r];
        set_box(plo, pup);
        ASSERT_EQ(ZRVdualopt(env, node), 0);
        have_x = ZRVgetstat(env, node) == 1 && ZRVgetx(env, node, xr.data(), 0, n - 1) == 0;
      }
      set_box(lo, up);
      ASSERT_EQ(ZRVdualopt(env, node), 0);
      const int stat = ZRVgetstat(env, node);
      if (stat != ZRV_STAT_INFEASIBLE && stat != ZRV_STAT_OBJECTIVE_LIMIT) continue;
      (stat == ZRV_STAT_INFEASIBLE ? infeasible : cut_off)++;
      counts->scaled += lp_is_scaled(node) ? 1 : 0;
      // The points of this box the proof must exclude.
      std::vector<std::vector<double>> in_box;
      for (const auto &x : good) {
        bool in = true;
        for (int j = 0; j < n; ++j) in = in && x[j] >= lo[j] && x[j] <= up[j];
        if (in) in_box.push_back(x);
      }
      ASSERT_TRUE(in_box.empty()) << "seed " << seed << ": the LP left out a feasible point";

      int32_t rank = -1, count = 0;
      double beta = 0;
      std::vector<int32_t> ind(n);
      std::vector<double> val(n);
      ASSERT_EQ(proof_row_from_lp(env, lp, node, control, solve, &rank, &count, &beta, ind.data(), val.data()), 0);
      if (rank > 0) {
        EXPECT_EQ(rank, 1) << "model rows only";
        for (const auto &x : good)
          ASSERT_LE(activity(val.data(), ind.data(), count, x), beta + kTol) << "seed " << seed << " trial " << trial;
      }
      if (stat == ZRV_STAT_INFEASIBLE) {
        // The certificate's row: sum a x >= beta, out of reach of the box.
        // (None when the LP saw crossing bounds before any simplex step.)
        std::vector<double> y(ZRVgetnumrows(env, node));
        if (splx_dual_farkas(env, node, y.data(), nullptr) == 0) {
        std::vector<double> err(n);
        int32_t c2 = 0;
        double b2 = 0;
        ASSERT_EQ(conflict_proof_row(env, node, y.data(), &c2, ind.data(), val.data(), err.data(), &b2, nullptr), 0);
        for (const auto &x : p.feasible) ASSERT_GE(activity(val.data(), ind.data(), c2, x), b2 - kTol);
        std::vector<double> neg(val.begin(), val.begin() + c2);
        for (double &v : neg) v = -v;
        EXPECT_GT(min_activity(neg.data(), ind.data(), c2, lo, up), -b2) << "seed " << seed << ": no proof";
        }
      }
      const auto lb0 = glob(solve->glob_lb, n), ub0 = glob(solve->glob_ub, n);
      const int32_t before = solve->user_cut_pool->count;
      ASSERT_EQ(conflict_from_infeasible_lp(env, lp, node, have_x ? xr.data() : nullptr, control,
                                            solve, solve->cut_pools, 0),
                0);
      cuts += solve->user_cut_pool->count - before;
      if (solve->user_cut_pool->count > before && !productive.seed)
        productive = {seed, cutoff, lo, up, have_x ? xr : std::vector<double>()};
      tightened += glob(solve->glob_lb, n) != lb0 || glob(solve->glob_ub, n) != ub0;
      expect_valid(good, n, "box");
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(RandomBoxTest, RandomBoxesKeepEveryFeasiblePoint) {
  BoxCounts c;
  run(60, 0, 0, &c);
  // The draw covers both kinds of proofs and both outcomes.
  EXPECT_GT(c.infeasible, 20);
  EXPECT_GT(c.cut_off, 5);
  EXPECT_GT(c.cuts, 5);
  EXPECT_GT(c.tightened, 5);
  EXPECT_GT(c.mir, 0);
}

// The same on scaled node LPs: the certificate and the rows are read in the
// model's units.
TEST_F(RandomBoxTest, ScaledLpsGiveValidProofs) {
  BoxCounts c;
  spread = 1000;
  run(60, 0, 0, &c, 1);
  EXPECT_GT(c.scaled, 20);
  EXPECT_GT(c.cuts, 5);
}

// Allocation failures on the way to a cut: the call returns 0 or the
// memory status, leaves the node LP's bounds as they were and never cuts
// off a feasible point.
TEST_F(RandomBoxTest, AllocationFailures) {
  BoxCounts c;
  run(60, 0, 0, &c);
  ASSERT_NE(productive.seed, 0u);
  const Case k = productive;
  int failed = 0;
  for (int64_t nth = 1; nth < 5000; ++nth) {
    TearDown();
    SetUp();
    SmallMip p(k.seed);
    build(p);
    if (HasFatalFailure()) return;
    if (k.cutoff < 1e74) {
      incumbent_apply_user_cutoff(env, solve->incumbent, k.cutoff);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, incumbent_get_cutoff(env, solve->incumbent)), 0);
    }
    set_box(k.lo, k.up);
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    int st = 0;
    bool fired = false;
    {
      FailAllocation fail(nth);
      st = conflict_from_infeasible_lp(env, lp, node, k.x.empty() ? nullptr : k.x.data(), control, solve,
                                       solve->cut_pools, 0);
      fired = fail.fired();
    }
    ASSERT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << nth << ": " << st;
    if (st) ++failed;
    std::vector<double> nlb(p.n), nub(p.n);
    ASSERT_EQ(ZRVgetlb(env, node, nlb.data(), 0, p.n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, node, nub.data(), 0, p.n - 1), 0);
    EXPECT_EQ(nlb, k.lo);
    EXPECT_EQ(nub, k.up);
    std::vector<std::vector<double>> good;
    const double limit = incumbent_get_cutoff(env, solve->incumbent);
    for (const auto &x : p.feasible)
      if (!(k.cutoff < 1e74) || p.objective(x) <= limit + kTol) good.push_back(x);
    expect_valid(good, p.n, "allocation failure");
    if (!fired) break;
  }
  EXPECT_GT(failed, 0);
}

// A cut family's setting at 1 or -1 suppresses its proof cuts; the other
// family keeps its own.
TEST_F(RandomBoxTest, FamilySettingsSuppressTheirProofCuts) {
  struct Case {
    int mircuts, covers;
  };
  for (Case k : {Case{1, 0}, Case{-1, 0}, Case{0, 1}, Case{0, -1}, Case{1, 1}}) {
    BoxCounts c;
    run(30, k.mircuts, k.covers, &c);
    if (HasFatalFailure()) return;
    const bool mir_on = k.mircuts == 0, covers_on = k.covers == 0;
    EXPECT_EQ(c.mir > 0, mir_on) << k.mircuts << " " << k.covers;
    EXPECT_EQ(c.covers > 0, covers_on) << k.mircuts << " " << k.covers;
  }
}


// A two-binary model whose node box x0 = x1 = 0 contradicts x0 + x1 >= 1,
// with a third column the row does not touch.
class SmallProofTest : public ProofCutTest {
 protected:
  void SetUp() override {
    ProofCutTest::SetUp();
    build(nodelp::two_binaries_model());
    set_box({0, 0, 0}, {0, 0, 4});
  }
  // Frees the binaries again and adds x0 + x1 <= 0 to the node LP as row 2,
  // which with x0 + x1 >= 1 makes the LP infeasible; solved by the dual.
  void add_blocking_row() {
    set_box({0, 0, 0}, {1, 1, 4});
    double rhs = 0;
    char sense = 'L';
    int beg = 0, ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(ZRVaddrows(env, node, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  }
  int32_t rank_of_proof() {
    int32_t rank = -1, count = 0;
    double beta = 0;
    std::vector<int32_t> ind(3);
    std::vector<double> val(3);
    EXPECT_EQ(proof_row_from_lp(env, lp, node, control, solve, &rank, &count, &beta, ind.data(), val.data()), 0);
    if (rank == 0 || rank == kProofRankLocal) EXPECT_EQ(count, 0);
    return rank;
  }
  // Whether the call left the pool and the global bounds as they were.
  bool adds_nothing(const double *x) {
    const auto lb0 = glob(solve->glob_lb, 3), ub0 = glob(solve->glob_ub, 3);
    const int32_t before = solve->user_cut_pool->count;
    EXPECT_EQ(conflict_from_infeasible_lp(env, lp, node, x, control, solve, solve->cut_pools, 0), 0);
    return solve->user_cut_pool->count == before && glob(solve->glob_lb, 3) == lb0 && glob(solve->glob_ub, 3) == ub0;
  }
};

// The dual simplex's proof uses model rows only: rank 1, a row that the
// node bounds violate; a primal-solved LP has no certificate to use.
TEST_F(SmallProofTest, OnlyDualSimplexProofsCount) {
  ASSERT_EQ(ZRVprimopt(env, node), 0);
  ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  EXPECT_EQ(rank_of_proof(), 0);
  EXPECT_TRUE(adds_nothing(nullptr));
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  EXPECT_EQ(rank_of_proof(), 1);
  EXPECT_TRUE(adds_nothing(nullptr)) << "x0 + x1 >= 1 is a model row already: nothing new";
}

// Rows that hold only below the node make the proof unusable: a row of
// the node-local implications, and a row past the model rows that the
// cut pool does not know.
TEST_F(SmallProofTest, LocalRowProofsGiveNothing) {
  add_blocking_row();
  EXPECT_EQ(rank_of_proof(), kProofRankLocal) << "unknown row";
  EXPECT_TRUE(adds_nothing(nullptr));
  LocalImplicationList *impls = nullptr;
  ASSERT_EQ(mipdata_local_impl_create(&impls), 0);
  ASSERT_EQ(mipdata_local_impl_append(impls, 0, 0.0, 2), 0);
  LocalImplicationList *saved = control->node_impls;
  control->node_impls = impls;
  EXPECT_EQ(rank_of_proof(), kProofRankLocal) << "listed local row";
  EXPECT_TRUE(adds_nothing(nullptr));
  control->node_impls = saved;
  mipdata_local_impl_free(&impls);
}

// A proof through a pool cut ranks one above the cut: a cut of tag 1 gives
// rank 2, still used; tag 2 gives rank 3, beyond use.
TEST_F(SmallProofTest, RankFollowsThePoolCutsUsed) {
  for (int32_t tag : {1, 2}) {
    TearDown();
    SetUp();
    int32_t ind[2] = {0, 1};
    double val[2] = {1, 1};
    Cut *cut = nullptr;
    ASSERT_EQ(cut_make(&cut, kMir, tag, CutSense::Less, 2, ind, 0.0, val), 0);
    int32_t slot = -1;
    ASSERT_EQ(cutpool_set_share_local_cut(env, solve->cut_pools, cut, &slot), 0);
    cut_free(&cut);
    ASSERT_GE(slot, 0);
    add_blocking_row();
    EXPECT_EQ(rank_of_proof(), tag + 1) << tag;
    if (tag + 1 > kProofCutMaxRank) EXPECT_TRUE(adds_nothing(nullptr)) << tag;
  }
}

TEST_F(SmallProofTest, BadArguments) {
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  EXPECT_EQ(conflict_from_infeasible_lp(env, lp, node, nullptr, control, solve, nullptr, 0), 0);
  EXPECT_EQ(conflict_from_infeasible_lp(env, lp, node, nullptr, control, solve, solve->cut_pools, -1),
            ZRVERR_INDEX_RANGE);
  EXPECT_EQ(conflict_from_infeasible_lp(env, lp, node, nullptr, nullptr, solve, solve->cut_pools, 0),
            ZRVERR_NULL_POINTER);
  int32_t rank = 5, count = 5;
  double beta = 5;
  EXPECT_EQ(proof_row_from_lp(env, lp, node, control, solve, &rank, &count, &beta, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(rank, 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
