// User callbacks of a deterministic search on 4 workers, for ThreadSanitizer
// (label mt): the incumbent, node, heuristic and informational callbacks run
// one at a time, the run reaches the published optimum of p0033 (3089) and
// repeats its node count.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/tree/tree_search.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// A test program holds the library objects it names: the root, the tree
// search and the callback invokers install themselves when their objects are
// part of the program.
[[maybe_unused]] int (*const kSearch)(Environment *, Problem *, Problem *, BbNode **) = &mip_tree_search;
[[maybe_unused]] int (*const kRoot)(MipDriverRun *, int32_t, int32_t) = &mip_root_run;
[[maybe_unused]] int (*const kProgress)(Environment *, MipCbFrame *, bool, bool) = &mip_callback_tree_progress;

// Counts the calls of every kind and any two that run at once. Plain
// counters: the callbacks must never overlap, and a data race on them is
// what ThreadSanitizer reports if they do.
struct Watch {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int incumbent = 0, node = 0, heuristic = 0, info = 0;
  void enter() {
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
  }
  void leave() { inside.fetch_sub(1); }
};

int incumbent_cb(ZRVENVptr, void *, int, void *handle, double, double *, int *, int *action) {
  auto *w = static_cast<Watch *>(handle);
  w->enter();
  ++w->incumbent;
  *action = 0;
  w->leave();
  return 0;
}

int node_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, ZRVINT64 *index, int *action) {
  auto *w = static_cast<Watch *>(handle);
  w->enter();
  ++w->node;
  int depth = -1;
  ZRVSgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, &depth);
  (void)index;
  *action = 0;
  w->leave();
  return 0;
}

int heuristic_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double *, double *, int *, int *action) {
  auto *w = static_cast<Watch *>(handle);
  w->enter();
  ++w->heuristic;
  double best = 0;
  ZRVgetcallbackinfo(env, cbdata, wherefrom, 101, &best);
  *action = 0;
  w->leave();
  return 0;
}

int info_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *w = static_cast<Watch *>(handle);
  w->enter();
  ++w->info;
  int nodes = 0;
  ZRVgetcallbackinfo(env, cbdata, wherefrom, 103, &nodes);
  w->leave();
  return 0;
}

struct Outcome {
  int call = -1, stat = -1, nodes = -1;
  double obj = NAN;
};

Outcome solve_with_callbacks(Watch *w) {
  Outcome o;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  EXPECT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "p0033");
  EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  // Zero-half cuts close p0033 at the root: the node callback needs a tree.
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, w), 0);
  EXPECT_EQ(ZRVSsetnodecallbackfunc(env, node_cb, w), 0);
  EXPECT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, w), 0);
  EXPECT_EQ(ZRVsetinfocallbackfunc(env, info_cb, w), 0);
  o.call = ZRVmipopt(env, lp);
  o.stat = ZRVgetstat(env, lp);
  ZRVgetobjval(env, lp, &o.obj);
  o.nodes = ZRVgetnodecnt(env, lp);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return o;
}

TEST(CallbackThreads, DeterministicCallbacksNeverOverlap) {
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  Watch first, second;
  const Outcome a = solve_with_callbacks(&first);
  const Outcome b = solve_with_callbacks(&second);
  for (const Outcome *o : {&a, &b}) {
    EXPECT_EQ(o->call, 0);
    EXPECT_TRUE(o->stat == 101 || o->stat == 102) << o->stat;
    EXPECT_NEAR(o->obj, 3089, 1e-6);
  }
  EXPECT_EQ(a.nodes, b.nodes);
  for (const Watch *w : {&first, &second}) {
    EXPECT_EQ(w->overlaps.load(), 0);
    EXPECT_GT(w->incumbent, 0);
    EXPECT_GT(w->node, 0);
    EXPECT_GT(w->heuristic, 0);
    EXPECT_GT(w->info, 0);
  }
}

}  // namespace
