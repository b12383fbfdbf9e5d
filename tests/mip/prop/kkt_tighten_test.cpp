// Node tightening through the KKT problem of min 1/2 x^2 - 2x (one column,
// no rows): stationarity reads d = x - 2, the only KKT point in [0, 10] is
// x = 2 with d = 0, and on [0, 1] it is the bound x = 1 with d = -1.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure.h"
#include "mip/ext/mipquad.h"
#include "mip/prop/kkt_tighten.h"
#include "model/problem.h"
#include "solution/query.h"
#include "zarno.h"

namespace {

class KktTighten : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr qp = nullptr;
  Problem *kkt = nullptr;

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    qp = ZRVcreateprob(env, &st, "companion");
    ASSERT_EQ(st, 0);
  }
  void make(double ub) {
    double obj = -2, lb = 0;
    ASSERT_EQ(ZRVnewcols(env, qp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
    int beg = 0, cnt = 1, ind = 0;
    double val = 1;
    ASSERT_EQ(ZRVcopyquad(env, qp, &beg, &cnt, &ind, &val), 0);
    int st = -1;
    kkt = mipquad_build_kkt(e(), reinterpret_cast<Problem *>(qp), &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(kkt, nullptr);
    ASSERT_EQ(kkt->data->ncols, 2);
    ASSERT_EQ(kkt->data->nrows, 1);
  }
  void TearDown() override {
    if (kkt) lp_free(e(), &kkt);
    ZRVfreeprob(env, &qp);
    ZRVcloseZARNO(&env);
  }
  Environment *e() { return reinterpret_cast<Environment *>(env); }
  std::vector<double> bounds() {
    std::vector<double> b(4);
    EXPECT_EQ(query_get_lb(e(), kkt, b.data(), 0, 1), 0);
    EXPECT_EQ(query_get_ub(e(), kkt, b.data() + 2, 0, 1), 0);
    return b;
  }
};

TEST_F(KktTighten, ANodeWithoutKktPointIsInfeasibleAndBoundsComeBack) {
  make(10);
  const std::vector<double> before = bounds();
  const double lb = 0, ub = 1;
  int infeasible = 0;
  std::vector<KktFixing> fixings;
  ASSERT_EQ(prop_kkt_tighten_bounds(e(), kkt, &lb, &ub, nullptr, &infeasible, &fixings), 0);
  EXPECT_EQ(infeasible, 1);
  EXPECT_TRUE(fixings.empty());
  EXPECT_EQ(bounds(), before);
}

TEST_F(KktTighten, AColumnOffItsLowerBoundZeroesItsMultiplier) {
  make(10);
  const double lb = 1, ub = 10;
  int infeasible = 1;
  std::vector<double> prop;
  ASSERT_EQ(prop_kkt_tighten_bounds(e(), kkt, &lb, &ub, nullptr, &infeasible, nullptr, &prop), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_EQ(prop.size(), 4u);
  EXPECT_EQ(prop[3], 0);  // d <= 0 once x > 0
  EXPECT_NEAR(prop[0], 2, 1e-9);  // and then x sits at its KKT point
  EXPECT_NEAR(prop[2], 2, 1e-9);
}

TEST_F(KktTighten, AColumnForcedToTheNodesUpperBoundGivesACut) {
  make(1);
  const double lb = 0, ub = 1;
  int infeasible = 1;
  std::vector<KktFixing> fixings;
  ASSERT_EQ(prop_kkt_tighten_bounds(e(), kkt, &lb, &ub, nullptr, &infeasible, &fixings), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_EQ(fixings.size(), 1u);
  EXPECT_EQ(fixings[0].col, 0);
  EXPECT_EQ(fixings[0].sense, 'G');
  EXPECT_EQ(fixings[0].value, 1);
}

// A failure inside the tightening (any allocation in turn) still leaves
// the KKT problem with the bounds it had, so the next node does not start
// from this node's multiplier bounds.
TEST_F(KktTighten, FailuresRestoreTheBounds) {
  make(10);
  const std::vector<double> before = bounds();
  const double lb = 1, ub = 10;
  int infeasible = 0;
  const int64_t allocations = allocations_made(
      [&] { ASSERT_EQ(prop_kkt_tighten_bounds(e(), kkt, &lb, &ub, nullptr, &infeasible, nullptr), 0); });
  ASSERT_GT(allocations, 0);
  int failed = 0;
  for (int64_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = prop_kkt_tighten_bounds(e(), kkt, &lb, &ub, nullptr, &infeasible, nullptr);
    }
    failed += st != 0;
    EXPECT_EQ(bounds(), before);
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
