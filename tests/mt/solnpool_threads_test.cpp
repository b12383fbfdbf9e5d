// The solution pool under threads (run under ThreadSanitizer): eight threads
// offer to one pool while two read it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "runtime/hashindex.h"
#include "runtime/nameset.h"
#include "zarno.h"

namespace {

// Every offer is decided, a member is never read half written, and the
// count, the hash and the names agree afterwards.
TEST(PoolThreads, ConcurrentOffersAndReads) {
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "p");
  ASSERT_NE(lp, nullptr);
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1000, 1000};
  char types[2] = {'I', 'I'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  SolutionPool *p = nullptr;
  ASSERT_EQ(solnpool_get_or_create(&p, env, lp, POOL_MODE_PROBLEM), 0);
  ASSERT_NE(p, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> added{0};
  std::vector<std::thread> writers, readers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        // Threads overlap on half their points: repeats must be refused.
        double x[2] = {double(k), double(t % 4)};
        int32_t code = 0;
        if (solnpool_add(env, lp, p, x, 0, 0, k, &code) == 0 && code == POOL_ADD_ADDED) ++added;
      }
    });
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      double x[2], v;
      for (int k = 0; !done.load(); k = (k + 7) % 800) {
        const int rs = solnpool_get_soln_x(env, p, k, x, &v);
        if (rs == 0) EXPECT_EQ(v, x[0]);  // a member is read whole
        else EXPECT_EQ(rs, ZRVERR_NO_SOLUTION);
      }
    });
  for (auto &t : writers) t.join();
  done = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(added.load(), 800);
  EXPECT_EQ(p->count, 800);
  EXPECT_EQ(nameset_count(p->names), 800);
  for (int i = 0; i < p->count; ++i) ASSERT_EQ(hash_find(p->hash, p->solutions[i]), i);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

}  // namespace
