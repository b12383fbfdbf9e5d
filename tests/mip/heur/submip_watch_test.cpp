// The watch over the heuristics' sub-MIPs: inside a scope a sub-MIP's
// environment reports its progress to the watch, whose nonzero answer ends
// the search as aborted; outside any scope nothing is attached, and scopes
// nest.
#include "mip/heur/submip_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "runtime/childenv.h"
#include "runtime/status_codes.h"
#include "zarno_params.h"

namespace {

struct Counter {
  int calls = 0;
  int answer = 0;
};

int count_progress(Environment *, void *, int, void *handle) {
  auto *c = static_cast<Counter *>(handle);
  ++c->calls;
  return c->answer;
}

EnvCallbackFn internal_callback(Environment *e) {
  EnvCallbackFn fn = nullptr;
  std::memcpy(&fn, &env_mip_callback_words(e)[CB_MIP_INTERNAL], sizeof fn);
  return fn;
}

class SubmipWatch : public MipTest {};

TEST_F(SubmipWatch, AttachesOnlyInsideAScopeAndScopesNest) {
  int st = 0;
  ClonedEnv child(env, &st);
  ASSERT_NE(child.env, nullptr);
  heur_submip_watch_attach(child.env);
  EXPECT_EQ(internal_callback(child.env), nullptr);
  Counter outer_count, inner_count;
  const HeurSubmipWatch outer{count_progress, &outer_count}, inner{count_progress, &inner_count};
  {
    HeurSubmipWatchScope a(&outer);
    EXPECT_EQ(heur_submip_watch(), &outer);
    {
      HeurSubmipWatchScope b(&inner);
      EXPECT_EQ(heur_submip_watch(), &inner);
      HeurSubmipWatchScope none(nullptr);  // no watch of its own: the inner one stays
      EXPECT_EQ(heur_submip_watch(), &inner);
    }
    EXPECT_EQ(heur_submip_watch(), &outer);
    heur_submip_watch_attach(child.env);
    EXPECT_EQ(internal_callback(child.env), &count_progress);
  }
  EXPECT_EQ(heur_submip_watch(), nullptr);
}

// 2 (x0 + ... + x15) = 15 has no integer solution, and without presolve,
// cuts and heuristics only a long search proves it: a watch that answers 1
// ends that search at its first progress report.
TEST_F(SubmipWatch, NonzeroAnswerEndsTheSubMipAsAborted) {
  int st = 0;
  ClonedEnv child(env, &st);
  ASSERT_NE(child.env, nullptr);
  Environment *c = child.env;
  for (auto [num, value] : {std::pair{ZRV_PARAM_PREIND, 0}, {ZRV_PARAM_HEURFREQ, -1}, {ZRV_PARAM_PROBE, -1},
                            {ZRV_PARAM_THREADS, 1}, {ZRV_PARAM_SCRIND, 0}})
    ASSERT_EQ(ZRVsetintparam(c, num, value), 0);
  ASSERT_EQ(ZRVsetlongparam(c, ZRV_PARAM_CUTPASS, -1), 0);
  Problem *sub = ZRVcreateprob(c, &st, "parity");
  ASSERT_NE(sub, nullptr);
  constexpr int n = 16;
  std::vector<double> obj(n, 0), lb(n, 0), ub(n, 1), val(n, 2);
  std::vector<char> type(n, 'B');
  std::vector<int> ind(n);
  for (int j = 0; j < n; ++j) ind[j] = j;
  ASSERT_EQ(ZRVnewcols(c, sub, n, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
  double rhs = 15;
  char sense = 'E';
  int beg = 0;
  ASSERT_EQ(ZRVaddrows(c, sub, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
  Counter count{0, 1};
  const HeurSubmipWatch watch{count_progress, &count};
  {
    HeurSubmipWatchScope scope(&watch);
    heur_submip_watch_attach(c);
  }
  EXPECT_EQ(ZRVmipopt(c, sub), 0);
  EXPECT_EQ(ZRVgetstat(c, sub), ZRV_MIP_ABORTED_NO_SOLUTION);
  EXPECT_GE(count.calls, 1);
  EXPECT_LE(ZRVgetnodecnt(c, sub), 2);
  ZRVfreeprob(c, &sub);
}

}  // namespace
