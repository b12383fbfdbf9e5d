// Both cut loops hand their separators a cut kernel: the root loop one with
// its own row copy of the root LP, the node loop one that borrows the solve
// record's copy of the model rows. A test separator in the separator table
// loads it and checks what it finds, on p0033 with one and four
// deterministic threads. The root loop's cut selection keeps at most its
// caps of hundreds of near-parallel cuts and leaves the rest in the reserve
// pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "../mip_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/root_cut_loop.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

std::atomic<int> root_loads{0}, node_loads{0}, wrong{0};

// Loads the round's kernel and checks its shape against the round's LP:
// the root's covers every row of the root LP, a node's the model rows.
int probe(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  CutKernelWork *k = round->kernel;
  if (!k) {
    ++wrong;
    return 0;
  }
  const int st = cut_kernel_load(round->env, k, round->mip_problem, round->lp, round->solve, round->mip->control);
  if (st) return st;
  const LpData *d = round->lp->data;
  bool ok = k->ncols == d->ncols && k->x && k->lb && k->ub && k->row_begin;
  if (k->root) {
    ok = ok && k->own_rows == 1 && k->nrows == d->nrows;
    // The point is the loop's own, which the round hands on.
    for (int32_t j = 0; ok && j < k->ncols; ++j) ok = k->x[j] == round->x[j];
    ++root_loads;
  } else {
    ok = ok && k->own_rows == 0 && k->nrows == round->mip_problem->data->nrows && k->nrows <= d->nrows;
    ++node_loads;
  }
  // Every slack bound holds at the LP point within the LP's tolerances.
  for (int32_t i = 0; ok && i < k->nrows; ++i)
    ok = k->x[k->ncols + i] <= k->ub[k->ncols + i] + 1e-6 * (1 + std::fabs(k->ub[k->ncols + i]));
  if (!ok) ++wrong;
  return 0;
}

const SeparatorEntry kProbe = {"kernel probe", CutType::Mir, 10, 1, nullptr, probe, nullptr, nullptr};

class KernelWiring : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(mip_separator_register(&kProbe), 0);
    root_loads = node_loads = wrong = 0;
  }
  void TearDown() override {
    mip_separator_unregister(&kProbe);
    MipTest::TearDown();
  }
};

TEST_F(KernelWiring, SeparatorsFindALoadedKernelAtTheRootAndAtNodes) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  const std::string rel = miplib3_file("p0033");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    root_loads = node_loads = wrong = 0;
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, 2), 0);  // the family at every node
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 3089, 1e-6 * 3089);
    EXPECT_GT(root_loads.load(), 0);
    if (ZRVgetnodecnt(env, lp) > 1) EXPECT_GT(node_loads.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
  }
}

// ---------------------------------------------------------------------------
// The root cut selection on min -x0 - x1, 3 x0 + 3 x1 <= 4 over binaries
// (root LP point (1, 1/3)): a separator adds 300 valid near-parallel cuts
// x0 + (1 - k 1e-4) x1 <= 1 in its first call.

int flood_calls = 0;
int flood(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (flood_calls++ > 0) return 0;
  for (int k = 0; k < 300; ++k) {
    int32_t ind[2] = {0, 1};
    double val[2] = {1, 1 - 1e-4 * k};
    int32_t dup = 0, slot = -1;
    if (int st = cutpool_set_add_cut(round->env, round->solve->cut_pools, round->thread, cut_type_code(CutType::Mir),
                                     0, 2, CutSense::Less, 1.0, ind, val, &dup, &slot))
      return st;
    if (!dup) {
      ++*cuts;
      *nonzeros += 2;
    }
  }
  return 0;
}

const SeparatorEntry kFlood = {"near-parallel flood", CutType::Mir, 10, 1, nullptr, flood, nullptr, nullptr};

class RootSelection : public MipTest {
 protected:
  ZRVLPptr node_lp = nullptr;
  BbNode *root = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(mip_separator_register(&kFlood), 0);
    flood_calls = 0;
    for (ZRVLPptr p : {lp, (ZRVLPptr) nullptr}) {
      int st = 0;
      ZRVLPptr q = p ? p : (node_lp = ZRVcreateprob(env, &st, "node"));
      ASSERT_NE(q, nullptr);
      double obj[2] = {-1, -1}, lb[2] = {0, 0}, ub[2] = {1, 1};
      ASSERT_EQ(ZRVnewcols(env, q, 2, obj, lb, ub, nullptr, nullptr), 0);
      int beg = 0, ind[2] = {0, 1};
      double val[2] = {3, 3}, rhs = 4;
      char sense = 'L';
      ASSERT_EQ(ZRVaddrows(env, q, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
      ASSERT_EQ(lp_flush_pending(env, q), 0);
    }
    char types[] = {'B', 'B'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, 1), 0);
  }
  void TearDown() override {
    mip_separator_unregister(&kFlood);
    if (root) mip_node_free(env, &root);
    if (node_lp) ZRVfreeprob(env, &node_lp);
    MipTest::TearDown();
  }
  // One root loop; the rows it added to the LP and the reserve pool's cuts.
  void run(int64_t *added, int32_t *reserved) {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    MipSolveRecord *rec = lp->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_NE(rec->cut_pools, nullptr);
    ASSERT_NE(rec->reserve_cut_pool, nullptr);
    rec->cut_limit = 1000;
    rec->lp_nz_limit = 10000;
    root = node_create();
    ASSERT_NE(root, nullptr);
    root->bound = -1e37;
    RootLoopReport report;
    int again = -1;
    EXPECT_EQ(mip_root_loop(env, lp, lp, node_lp, nullptr, nullptr, 1, nullptr, &root, &again, &report), 0) << errors;
    *added = report.cuts_added;
    *reserved = cutpool_live_count(rec->reserve_cut_pool);
  }
};

TEST_F(RootSelection, HundredsOfNearParallelCutsKeepTheCaps) {
  int64_t added = 0;
  int32_t reserved = 0;
  run(&added, &reserved);
  EXPECT_EQ(flood_calls, 1);
  EXPECT_GE(added, 1);
  EXPECT_LE(added, 150) << "the row cap of a one-row model";
  EXPECT_GT(reserved, 0);
  EXPECT_GE(added + reserved, 250) << "what is not kept is set aside, not lost";
}

TEST_F(RootSelection, SwitchedOffKeepsEveryCut) {
  ASSERT_EQ(ZRVsetintparam(env, 2124, -1), 0);
  int64_t added = 0;
  int32_t reserved = 0;
  run(&added, &reserved);
  EXPECT_GT(added, 150);
  EXPECT_EQ(reserved, 0);
}

}  // namespace
