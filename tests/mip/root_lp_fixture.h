// An environment with a root-LP kernel model (root_lp_kernel.h) for the
// separators' tests, the cuts a separator left in the pool of thread 0 and
// the node LP's point: the model, when one was opened, is closed before the
// environment.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "root_lp_kernel.h"
#include "zarno.h"

// A cut of a pool, an at-most row.
struct PoolCut {
  std::vector<int> ind;
  std::vector<double> val;
  double rhs;
  int tag;
  double activity(const std::vector<double> &x) const {
    double a = 0;
    for (size_t k = 0; k < ind.size(); ++k) a += val[k] * x[ind[k]];
    return a;
  }
  double violation(const std::vector<double> &x) const { return activity(x) - rhs; }
  double coef(int j) const {
    for (size_t k = 0; k < ind.size(); ++k)
      if (ind[k] == j) return val[k];
    return 0;
  }
};

class RootLpTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  RootLpKernel R;

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    R.close();
    ZRVcloseZARNO(&env);
  }
  // The live cuts of thread 0's pool of the record's set, each expected to
  // be an at-most row of the type.
  std::vector<PoolCut> pool_cuts(CutType type) const {
    std::vector<PoolCut> out;
    CutPool *p = cutpool_set_get_pool(R.rec->cut_pools, 0);
    for (int32_t s = 0; p && s < p->count; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(p, s, &c) || !c || c->tag < 0) continue;
      EXPECT_EQ(c->sense, 'L');
      EXPECT_EQ(c->type, cut_type_code(type));
      out.push_back({{c->indices, c->indices + c->nnz}, {c->values, c->values + c->nnz}, c->rhs, c->tag});
    }
    return out;
  }
  // The node LP's point.
  std::vector<double> lp_point() {
    std::vector<double> x(R.n);
    EXPECT_EQ(ZRVgetx(env, R.node_lp, x.data(), 0, R.n - 1), 0);
    return x;
  }
};
