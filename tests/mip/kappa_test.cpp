// Condition statistics of a MIP's LP bases: sampling by mode, the classes
// and the figures the queries read.
#include <gtest/gtest.h>

#include <vector>

#include "mip/run/condition_statistics.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "runtime/env.h"

namespace {

class KappaTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipKappaStats *stats = nullptr;
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // A new solve record: its statistics are the component kappa attaches.
  void fresh_record() {
    mipdata_solve_record_free(env, &rec);
    int st = -1;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    stats = mip_kappa_of(rec);
    ASSERT_NE(stats, nullptr);
  }
  // A solved LP with a factor: min x + y, x + 2y >= 2, 3x + y >= 3.
  void solved_lp() {
    add_cols(2);
    double rhs[] = {2, 3};
    char sense[] = {'G', 'G'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 2, 3, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
  }
};

// Mode 1 samples the 1st, 11th and 21st of 25 solves; mode 2 every one;
// other modes none. The figures follow the samples: a well-conditioned
// basis is stable, and the largest condition number is at least 1.
TEST_F(KappaTest, SamplingByMode) {
  solved_lp();
  struct Case {
    int mode;
    int64_t counted, seen;
  };
  for (const Case c : {Case{1, 3, 25}, Case{2, 25, 25}, Case{-1, 0, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.mode);
    fresh_record();
    for (int i = 0; i < 25; ++i) mip_kappa_observe(env, c.mode, stats, lp);
    EXPECT_EQ(mip_kappa_count(stats), c.counted);
    EXPECT_EQ(mip_kappa_seen(stats), c.seen);
    double f[6];
    EXPECT_EQ(mip_kappa_figures(stats, f), c.counted > 0);
    if (c.counted > 0) {
      EXPECT_GE(f[0], 1.0);
      EXPECT_LT(f[0], 1e7);
      EXPECT_EQ(f[1], 1.0);  // all stable
      EXPECT_EQ(f[2] + f[3] + f[4], 0.0);
      EXPECT_EQ(f[5], 0.0);
    } else {
      for (double v : f) EXPECT_EQ(v, 0.0);
    }
  }
}

// Without a factor no estimate exists: the solve is not reported at all.
TEST_F(KappaTest, NoFactorReportsNothing) {
  add_cols(2);
  fresh_record();
  mip_kappa_observe(env, 2, stats, lp);
  EXPECT_EQ(mip_kappa_seen(stats), 0);
  EXPECT_EQ(mip_kappa_count(stats), 0);
  mip_kappa_observe(env, 2, nullptr, lp);
  mip_kappa_observe(env, 2, stats, nullptr);
}

}  // namespace
