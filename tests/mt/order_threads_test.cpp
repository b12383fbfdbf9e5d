// The ordering's nested-dissection tries on a team of four (run under
// ThreadSanitizer): the tries of a wave run at once on their own clones and
// read one shared graph, which none of them may write.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "barrier/ordering/ordering.h"
#include "barrier/records_fixture.h"
#include "runtime/mt/team.h"

namespace {

using Adjacency = std::vector<std::vector<int32_t>>;

// A symmetric pattern given by its adjacency lists, as compressed columns.
struct Pattern {
  int32_t n;
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, ind, ident;
  explicit Pattern(const Adjacency &adj)
      : n(static_cast<int32_t>(adj.size())), beg(n + 1, 0), cnt(n, 0), ident(n) {
    std::iota(ident.begin(), ident.end(), 0);
    for (int32_t j = 0; j < n; ++j) {
      cnt[j] = static_cast<int32_t>(adj[j].size());
      beg[j + 1] = beg[j] + cnt[j];
      ind.insert(ind.end(), adj[j].begin(), adj[j].end());
    }
  }
};

// A k x k x k grid whose nodes meet every node within `radius` steps along
// each axis (radius 1 along the axes only: the 7-point stencil).
Adjacency grid3(int k, int radius) {
  Adjacency adj(k * k * k);
  const auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
  for (int x = 0; x < k; ++x)
    for (int y = 0; y < k; ++y)
      for (int z = 0; z < k; ++z)
        for (int dx = -radius; dx <= radius; ++dx)
          for (int dy = -radius; dy <= radius; ++dy)
            for (int dz = -radius; dz <= radius; ++dz) {
              if (radius == 1 && std::abs(dx) + std::abs(dy) + std::abs(dz) != 1) continue;
              if ((dx | dy | dz) == 0) continue;
              const int a = x + dx, b = y + dy, c = z + dz;
              if (a < 0 || b < 0 || c < 0 || a >= k || b >= k || c >= k) continue;
              adj[id(x, y, z)].push_back(id(a, b, c));
            }
  return adj;
}

// `count` disjoint cliques of `size` nodes: dense rows, a cheap factor.
Adjacency cliques(int size, int count) {
  Adjacency adj(size * count);
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        if (i != j) adj[c * size + i].push_back(c * size + j);
  return adj;
}

struct TeamOrder {
  const Pattern *g;
  std::vector<int32_t> perm;
  int status = -1;
};

int order_body(Environment *env, void *arg) {
  auto *t = static_cast<TeamOrder *>(arg);
  const Pattern &g = *t->g;
  t->perm.assign(g.n, -1);
  t->status = qp_order(env, g.n, g.ident.data(), g.beg.data(), g.cnt.data(), g.ind.data(), g.ident.data(),
                       t->perm.data());
  return 0;
}

using OrderThreads = BarrierRecordsTest;

// Orders g outside a team and on a team of four; both must keep the same
// permutation of all nodes.
void expect_same_on_team(Environment *env, const Pattern &g) {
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

}  // namespace

TEST_F(OrderThreads, FourTriesAtOnceShareOneGraph) {
  // A 3-D grid costly enough to order for nested-dissection tries, four in a
  // batch: on a team of four they run at once, outside a team one after the
  // other, and both keep the same permutation.
  const Pattern g(grid3(13, 1));
  ASSERT_EQ(param_set_int(env, kParamOrderWorkers.number, 4), 0);
  expect_same_on_team(env, g);
}

TEST_F(OrderThreads, MinimumDegreeBesideTheFirstTriesKeepsTheSequentialChoice) {
  // Dense graphs of 20,000 to 100,000 entries: on a team, minimum degree runs
  // beside the first batch of nested-dissection tries. Where its factor is
  // expensive the batch counts as the first and the tries go on (the wider
  // grid); where it is cheap (disjoint cliques) the tries are stopped and
  // dropped. Either way the permutation is the one kept outside a team.
  for (const Adjacency &adj : {grid3(9, 2), cliques(41, 30)}) {
    const Pattern g(adj);
    SCOPED_TRACE(g.n);
    expect_same_on_team(env, g);
  }
}

namespace {

// A random sparse matrix with its rows renumbered: the columns are shared
// among the team's members.
struct PermuteRun {
  int32_t m, n;
  std::vector<int64_t> beg, end;
  std::vector<int32_t> ind, perm, work;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  uint64_t ticks = 0;
  int status = -1;
  PermuteRun(int32_t rows, int32_t cols, uint32_t seed) : m(rows), n(cols), work(rows), rhs(rows), sense(rows) {
    uint32_t s = seed;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    for (int32_t j = 0; j < n; ++j) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      const int32_t len = 1 + static_cast<int32_t>(next() % 12);
      std::vector<int32_t> rowset;
      while (static_cast<int32_t>(rowset.size()) < len) {
        const int32_t r = static_cast<int32_t>(next() % static_cast<uint32_t>(m));
        if (std::find(rowset.begin(), rowset.end(), r) == rowset.end()) rowset.push_back(r);
      }
      std::sort(rowset.begin(), rowset.end());
      for (int32_t r : rowset) {
        ind.push_back(r);
        val.push_back(r + 0.001 * j);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
    }
    perm.resize(m);
    std::iota(perm.begin(), perm.end(), 0);
    for (int32_t k = m - 1; k > 0; --k) std::swap(perm[k], perm[next() % static_cast<uint32_t>(k + 1)]);
    for (int32_t i = 0; i < m; ++i) {
      rhs[i] = i;
      sense[i] = "LGE"[i % 3];
    }
  }
};

int permute_body(Environment *env, void *arg) {
  auto *r = static_cast<PermuteRun *>(arg);
  BarrierLp lp{};
  lp.rows = r->m;
  lp.cols = r->n;
  lp.colbeg = r->beg.data();
  lp.colend = r->end.data();
  lp.rowind = r->ind.data();
  lp.val = r->val.data();
  lp.rhs = r->rhs.data();
  lp.row_sense = r->sense.data();
  TickCounter tc{0, 0};
  r->status = chol_permute_rows(env, 4, &lp, r->perm.data(), r->work.data(), &tc);
  r->ticks = tc.count;
  return 0;
}

}  // namespace

TEST_F(OrderThreads, RowsRenumberedOnTheTeamAsAlone) {
  // 12,000 columns of 1 to 12 entries: on a team of four the columns are
  // shared; every column comes out renumbered and sorted with its values as
  // on one thread, with the same ticks, and old row perm[k] is row k.
  PermuteRun alone(2000, 12000, 7), team(2000, 12000, 7);
  const PermuteRun before(2000, 12000, 7);
  ASSERT_EQ(permute_body(nullptr, &alone), 0);
  ASSERT_EQ(alone.status, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(team_run(env, &team, permute_body, 4, 1, 0), 0);
  ASSERT_EQ(team.status, 0);
  EXPECT_EQ(team.ind, alone.ind);
  EXPECT_EQ(team.val, alone.val);
  EXPECT_EQ(team.rhs, alone.rhs);
  EXPECT_EQ(team.sense, alone.sense);
  EXPECT_EQ(team.ticks, alone.ticks);
  std::vector<int32_t> position(before.m);
  for (int32_t k = 0; k < before.m; ++k) position[before.perm[k]] = k;
  for (int32_t j = 0; j < before.n; ++j) {
    std::vector<std::pair<int32_t, double>> expect;
    for (int64_t q = before.beg[j]; q < before.end[j]; ++q) expect.emplace_back(position[before.ind[q]], before.val[q]);
    std::sort(expect.begin(), expect.end());
    for (int64_t q = team.beg[j]; q < team.end[j]; ++q) {
      ASSERT_EQ(team.ind[q], expect[q - team.beg[j]].first) << "column " << j;
      ASSERT_EQ(team.val[q], expect[q - team.beg[j]].second) << "column " << j;
    }
  }
  for (int32_t k = 0; k < before.m; ++k) ASSERT_EQ(team.rhs[k], before.rhs[before.perm[k]]);
}
