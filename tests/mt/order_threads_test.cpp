// The ordering's nested-dissection tries on a team of four (run under
// ThreadSanitizer): the tries of a wave run at once on their own clones and
// read one shared graph, which none of them may write.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "barrier/ordering/ordering.h"
#include "barrier/records_fixture.h"
#include "runtime/mt/team.h"

namespace {

// The pattern of a k x k x k grid as the columns of a symmetric matrix.
struct Grid3 {
  int32_t n;
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, ind, ident;
  explicit Grid3(int k) : n(k * k * k), beg(n + 1, 0), cnt(n, 0), ident(n) {
    std::iota(ident.begin(), ident.end(), 0);
    std::vector<std::vector<int32_t>> adj(n);
    const auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
    for (int x = 0; x < k; ++x)
      for (int y = 0; y < k; ++y)
        for (int z = 0; z < k; ++z) {
          const int v = id(x, y, z);
          if (x + 1 < k) adj[v].push_back(id(x + 1, y, z)), adj[id(x + 1, y, z)].push_back(v);
          if (y + 1 < k) adj[v].push_back(id(x, y + 1, z)), adj[id(x, y + 1, z)].push_back(v);
          if (z + 1 < k) adj[v].push_back(id(x, y, z + 1)), adj[id(x, y, z + 1)].push_back(v);
        }
    for (int32_t j = 0; j < n; ++j) {
      cnt[j] = static_cast<int32_t>(adj[j].size());
      beg[j + 1] = beg[j] + cnt[j];
      ind.insert(ind.end(), adj[j].begin(), adj[j].end());
    }
  }
};

struct TeamOrder {
  const Grid3 *g;
  std::vector<int32_t> perm;
  int status = -1;
};

int order_body(Environment *env, void *arg) {
  auto *t = static_cast<TeamOrder *>(arg);
  const Grid3 &g = *t->g;
  t->perm.assign(g.n, -1);
  t->status = qp_order(env, g.n, g.ident.data(), g.beg.data(), g.cnt.data(), g.ind.data(), g.ident.data(),
                       t->perm.data());
  return 0;
}

using OrderThreads = BarrierRecordsTest;

}  // namespace

TEST_F(OrderThreads, FourTriesAtOnceShareOneGraph) {
  // A 3-D grid costly enough to order for nested-dissection tries, four in a
  // batch: on a team of four they run at once, outside a team one after the
  // other, and both keep the same permutation.
  const Grid3 g(13);
  ASSERT_EQ(param_set_int(env, kParamOrderWorkers.number, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  TeamOrder alone{&g, {}};
  ASSERT_EQ(order_body(env, &alone), 0);
  ASSERT_EQ(alone.status, 0);
  std::vector<int32_t> sorted = alone.perm;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, g.ident);
  TeamOrder team{&g, {}};
  ASSERT_EQ(team_run(env, &team, order_body, 4, 1, 0), 0);
  ASSERT_EQ(team.status, 0);
  EXPECT_EQ(team.perm, alone.perm);
}
