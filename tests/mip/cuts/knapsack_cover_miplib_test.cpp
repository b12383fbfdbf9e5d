// The knapsack cover generator on MIPLIB 3 models with knapsack rows: at the
// point of the LP relaxation, every row in both orientations and under each
// cover mode; every cut kept must be violated there by at least the
// tolerance and hold at an optimal solution, found by a solve whose value is
// the published optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hand_kernel.h"
#include "kernel_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "runtime/param_access.h"

namespace {

class KnapsackCoverMiplib : public KernelFixture {
 protected:
  void release() {
    for (CutKernelWork *&k : kernels) cut_kernel_free(&k);
    kernels.clear();
    mipdata_solve_record_free(env, &rec);
  }
};

TEST_F(KnapsackCoverMiplib, CutsAreViolatedAndHoldAtAnOptimum) {
  int models = 0, cuts = 0;
  for (const std::string name : {"p0033", "lseu", "mod008"}) {
    SCOPED_TRACE(name);
    if (!MipTest::load(name)) continue;
    ++models;
    const std::vector<double> best = optimum(name);
    point = relaxation_point();
    const int32_t n = int32_t(point.size());
    setup();
    CutKernelWork *k = load(1);
    ASSERT_NE(k, nullptr);
    TickCounter ticks{0, 0};
    HeldRow base(k, &ticks), cut(k, &ticks);
    struct Mode {
      int32_t mode, size;
    };
    for (const Mode m : {Mode{0, 0}, Mode{2, 0}, Mode{4, -10}, Mode{0, -10}}) {
      ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackCoverMode.number, m.mode), 0);
      ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, m.size), 0);
      for (int32_t i = 0; i < k->nrows; ++i) {
        for (double t : {1.0, -1.0}) {
          SCOPED_TRACE(testing::Message() << "mode " << m.mode << " row " << i << " side " << t);
          cut_row_clear(base, &ticks);
          cut_row_add_kernel_row(base, k, i, &ticks, t);
          double divisor = 0, v = 0;
          ASSERT_EQ(cut_kernel_dispatch(env, rec, k, base, k->x, k->reduced_cost, 0.5, kCutTolDefault, nullptr,
                                        nullptr, 1, cut, &divisor, &v),
                    0);
          if (cut_row_nnz(cut) == 0) continue;
          ++cuts;
          EXPECT_GE(v, 0.1 - 1e-10);
          double lhs = 0;
          for (int32_t e = 0; e < cut_row_nnz(cut); ++e) {
            const int32_t j = cut_row_indices(cut)[e];
            ASSERT_LT(j, n) << "a structural column";
            lhs += cut_row_values(cut)[e] * best[j];
          }
          EXPECT_LE(lhs, cut_row_rhs(cut) + 1e-6) << "the optimum is cut off";
        }
      }
    }
    release();
  }
  if (models == 0) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(cuts, 0);
}

}  // namespace
