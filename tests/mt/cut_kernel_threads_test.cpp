// Two threads loading cut kernels on one solve record at once.
#include <gtest/gtest.h>

#include <thread>

#include "../mip/cuts/kernel_fixture.h"

namespace {

// Two threads loading at once: every record slack bound ends at the
// smaller of both results (one node LP states row 0 tighter).
TEST_F(KernelLoadTest, TwoThreadsLeaveTheMinimum) {
  setup();
  int st = 0;
  Problem *tight = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(tight, nullptr) << st;
  double rhs = 9;
  int i = 0;
  ASSERT_EQ(ZRVchgrhs(env, tight, 1, &i, &rhs), 0);
  ASSERT_EQ(lp_flush_pending(env, tight), 0);
  auto loads = [&](Problem *node_lp) {
    for (int r = 0; r < 20; ++r) {
      CutKernelWork *k = nullptr;
      if (cut_kernel_create(&k, lp, node_lp, rec, 1, 0)) return;
      k->load_point = point.data();
      cut_kernel_load(env, k, lp, node_lp, rec, nullptr);
      cut_kernel_free(&k);
    }
  };
  std::thread a(loads, lp), b(loads, tight);
  a.join();
  b.join();
  EXPECT_EQ(rec->glob_ub[5 + 0], 7);
  EXPECT_EQ(rec->glob_ub[5 + 1], 10);
  ZRVfreeprob(env, &tight);
}

}  // namespace
