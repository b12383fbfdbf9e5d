// Both cut loops hand their separators a cut kernel: the root loop one with
// its own row copy of the root LP, the node loop one that borrows the solve
// record's copy of the model rows. A test separator in the separator table
// loads it and checks what it finds, on p0033 with one and four
// deterministic threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "../mip_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/lp/separation_round.h"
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
    // Cover cuts, found first at a node, would end its family search before it.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_GUBCOVERS, -1), 0);
    // Without root incumbents: the slack bounds an incumbent tightens in
    // the global bounds reach a node's LP only with its next bound update.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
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

}  // namespace
