// What a stopped search exports: its global bounds and its open nodes,
// sized by a call without space, then given out. The original model solved
// under the global bounds, or under each node's bounds and rows, together
// with the search's incumbent, still reaches the optimum; a node's own
// optimum never beats its exported bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/mip_fixture.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class ExportTest : public MipTest {};

TEST_F(ExportTest, GlobalBoundsKeepTheOptimum) {
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    if (!load("p0201")) GTEST_SKIP() << "MIPLIB 3 model p0201 not in ZARNO_TEST_DATA";
    const double optimum = miplib3_optimum("p0201");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double incumbent = 1e75;
    if (ZRVgetobjval(env, lp, &incumbent) != 0) incumbent = 1e75;
    const int left = ZRVgetnodeleftcnt(env, lp);

    int count = -1, surplus = 0, cuts = -1, cut_surplus = -1, nz = -1, nz_surplus = -1;
    const int sized = ZRVEgrabglobalinfo(env, lp, &count, nullptr, nullptr, nullptr, 0, &surplus, &cuts, nullptr,
                                         nullptr, 0, &cut_surplus, &nz, nullptr, nullptr, nullptr, 0, &nz_surplus);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(cut_surplus, 0);
    EXPECT_EQ(sized, surplus < 0 ? 1207 : 0);
    EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), left);
    // The 64-bit width sizes alike.
    ZRVINT64 wide_count = -1, wide_surplus = 0, wide_cuts = -1, wide_cut_surplus = -1, wide_nz = -1,
             wide_nz_surplus = -1;
    EXPECT_EQ(ZRVLEgrabglobalinfo(env, lp, &wide_count, nullptr, nullptr, nullptr, 0, &wide_surplus, &wide_cuts,
                                  nullptr, nullptr, 0, &wide_cut_surplus, &wide_nz, nullptr, nullptr, nullptr, 0,
                                  &wide_nz_surplus),
              sized);
    EXPECT_EQ(wide_surplus, surplus);
    EXPECT_EQ(wide_count + wide_cuts + wide_cut_surplus + wide_nz + wide_nz_surplus, 0);
    const int k = -surplus;
    std::vector<int> idx(k + 1);
    std::vector<double> val(k + 1);
    std::vector<char> type(k + 1);
    ASSERT_EQ(ZRVEgrabglobalinfo(env, lp, &count, idx.data(), val.data(), type.data(), k, &surplus, &cuts, nullptr,
                                 nullptr, 0, &cut_surplus, &nz, nullptr, nullptr, nullptr, 0, &nz_surplus),
              0);
    EXPECT_EQ(count, k);
    EXPECT_EQ(surplus, 0);
    for (int q = 0; q < k; ++q) EXPECT_TRUE(type[q] == 'L' || type[q] == 'U');

    // The original model under those bounds, solved to the end.
    ASSERT_TRUE(load("p0201"));
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    if (k > 0) ASSERT_EQ(ZRVchgbds(env, lp, k, idx.data(), type.data(), val.data()), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double bounded = 1e75;
    const int stat = ZRVgetstat(env, lp);
    if (stat == 101 || stat == 102) ASSERT_EQ(ZRVgetobjval(env, lp, &bounded), 0);
    else EXPECT_TRUE(stat == 103 || stat == 119) << stat;
    EXPECT_NEAR(std::min(incumbent, bounded), optimum, 1e-6 * (1 + std::fabs(optimum)));
  }
}

// The open nodes of a stopped search, read with a sizing call first (no
// space, null arrays: 1207 with the sizes, the tree left as it was) and then
// with arrays of those sizes, through the plain or the 64-bit width.
struct Nodes {
  int sized = -1, status = -1;
  long long count = 0;
  std::vector<double> bound;
  std::vector<long long> bound_begin, cut_begin, cut_end;
  std::vector<int> index, cut_index;
  std::vector<double> value, rhs, cut_value;
  std::vector<char> letter, sense;
  long long rows() const { return static_cast<long long>(rhs.size()); }
};

Nodes grab_nodes(ZRVENVptr env, ZRVLPptr lp, int max_nodes, bool wide) {
  Nodes g;
  long long count = -1, b = -1, bs = 0, c = -1, cs = 0, z = -1, zs = 0;
  if (wide) {
    ZRVINT64 n64 = -1, b64 = -1, bs64 = 0, c64 = -1, cs64 = 0, z64 = -1, zs64 = 0;
    g.sized = ZRVLEgrabnodes(env, lp, &n64, nullptr, &b64, nullptr, nullptr, nullptr, nullptr, 0, &bs64, &c64,
                             nullptr, nullptr, nullptr, 0, &cs64, &z64, nullptr, nullptr, nullptr, 0, &zs64, max_nodes);
    count = n64, b = b64, bs = bs64, c = c64, cs = cs64, z = z64, zs = zs64;
  } else {
    int n32 = -1, b32 = -1, bs32 = 0, c32 = -1, cs32 = 0, z32 = -1, zs32 = 0;
    g.sized = ZRVEgrabnodes(env, lp, &n32, nullptr, &b32, nullptr, nullptr, nullptr, nullptr, 0, &bs32, &c32,
                            nullptr, nullptr, nullptr, 0, &cs32, &z32, nullptr, nullptr, nullptr, 0, &zs32, max_nodes);
    count = n32, b = b32, bs = bs32, c = c32, cs = cs32, z = z32, zs = zs32;
  }
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(g.sized, bs < 0 || cs < 0 || zs < 0 ? 1207 : 0);
  const size_t nodes = static_cast<size_t>(count), bounds = static_cast<size_t>(-bs),
               rows = static_cast<size_t>(-cs), nzs = static_cast<size_t>(-zs);
  g.bound.assign(nodes + 1, 0.0);
  g.bound_begin.assign(nodes + 1, -1);
  g.cut_begin.assign(nodes + 1, -1);
  g.index.assign(bounds + 1, -1);
  g.value.assign(bounds + 1, 0.0);
  g.letter.assign(bounds + 1, '?');
  g.rhs.assign(rows + 1, 0.0);
  g.sense.assign(rows + 1, '?');
  g.cut_end.assign(rows + 1, -1);
  g.cut_index.assign(nzs + 1, -1);
  g.cut_value.assign(nzs + 1, 0.0);
  if (wide) {
    std::vector<ZRVINT64> bb(nodes + 1), cb(nodes + 1), ce(rows + 1);
    ZRVINT64 n64 = -1, b64 = -1, bs64 = 0, c64 = -1, cs64 = 0, z64 = -1, zs64 = 0;
    g.status = ZRVLEgrabnodes(env, lp, &n64, g.bound.data(), &b64, bb.data(), g.index.data(), g.value.data(),
                              g.letter.data(), ZRVINT64(bounds), &bs64, &c64, cb.data(), g.rhs.data(), g.sense.data(),
                              ZRVINT64(rows), &cs64, &z64, ce.data(), g.cut_index.data(), g.cut_value.data(),
                              ZRVINT64(nzs), &zs64, max_nodes);
    std::copy(bb.begin(), bb.end(), g.bound_begin.begin());
    std::copy(cb.begin(), cb.end(), g.cut_begin.begin());
    std::copy(ce.begin(), ce.end(), g.cut_end.begin());
    count = n64, b = b64, bs = bs64, c = c64, cs = cs64, z = z64, zs = zs64;
  } else {
    std::vector<int> bb(nodes + 1), cb(nodes + 1), ce(rows + 1);
    int n32 = -1, b32 = -1, bs32 = 0, c32 = -1, cs32 = 0, z32 = -1, zs32 = 0;
    g.status = ZRVEgrabnodes(env, lp, &n32, g.bound.data(), &b32, bb.data(), g.index.data(), g.value.data(),
                             g.letter.data(), int(bounds), &bs32, &c32, cb.data(), g.rhs.data(), g.sense.data(),
                             int(rows), &cs32, &z32, ce.data(), g.cut_index.data(), g.cut_value.data(), int(nzs),
                             &zs32, max_nodes);
    std::copy(bb.begin(), bb.end(), g.bound_begin.begin());
    std::copy(cb.begin(), cb.end(), g.cut_begin.begin());
    std::copy(ce.begin(), ce.end(), g.cut_end.begin());
    count = n32, b = b32, bs = bs32, c = c32, cs = cs32, z = z32, zs = zs32;
  }
  EXPECT_EQ(count, static_cast<long long>(nodes)) << "the sizing call names the nodes the call takes";
  EXPECT_EQ(b, static_cast<long long>(bounds));
  EXPECT_EQ(c, static_cast<long long>(rows));
  EXPECT_EQ(z, static_cast<long long>(nzs));
  EXPECT_EQ(bs, 0);
  EXPECT_EQ(cs, 0);
  EXPECT_EQ(zs, 0);
  g.count = count;
  g.bound.resize(nodes);
  g.bound_begin[nodes] = static_cast<long long>(bounds);
  g.cut_begin[nodes] = static_cast<long long>(rows);
  g.index.resize(bounds);
  g.value.resize(bounds);
  g.letter.resize(bounds);
  g.rhs.resize(rows);
  g.sense.resize(rows);
  g.cut_end.resize(rows);
  return g;
}

// Node k's bounds and rows put on a fresh copy of the model (made by
// reload), solved to the end: its optimum, or 1e75 (minimisation form)
// when the node holds no solution.
template <class Reload>
double solve_node(ZRVENVptr env, ZRVLPptr *lp, const Nodes &g, long long k, Reload reload) {
  reload();
  const long long b0 = g.bound_begin[k], b1 = g.bound_begin[k + 1];
  for (long long q = b0; q < b1; ++q) {
    int j = g.index[q];
    char t = g.letter[q];
    double v = g.value[q];
    EXPECT_TRUE(t == 'L' || t == 'U') << t;
    EXPECT_EQ(ZRVchgbds(env, *lp, 1, &j, &t, &v), 0);
  }
  for (long long r = g.cut_begin[k]; r < g.cut_begin[k + 1]; ++r) {
    const long long from = r == 0 ? 0 : g.cut_end[r - 1];
    int beg = 0;
    double rhs = g.rhs[r];
    char sense = g.sense[r];
    EXPECT_EQ(ZRVaddrows(env, *lp, 0, 1, int(g.cut_end[r] - from), &rhs, &sense, &beg,
                         const_cast<int *>(g.cut_index.data() + from), const_cast<double *>(g.cut_value.data() + from),
                         nullptr, nullptr),
              0);
  }
  EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
  EXPECT_EQ(ZRVmipopt(env, *lp), 0);
  const int stat = ZRVgetstat(env, *lp);
  double v = 0.0;
  if ((stat == 101 || stat == 102) && ZRVgetobjval(env, *lp, &v) == 0) return v;
  EXPECT_TRUE(stat == 103 || stat == 119) << stat;
  return ZRVgetobjsen(env, *lp) < 0 ? -1e75 : 1e75;
}

// A stopped search hands its open nodes out: the sizing call leaves the
// tree alone, the second call empties it; every node's own optimum keeps to
// its exported bound, and the best of the nodes and the incumbent is the
// optimum. Sense s turns maximisation into minimisation for the checks.
template <class Reload>
void check_open_nodes(ZRVENVptr env, ZRVLPptr *lp, double optimum, bool wide, Reload reload) {
  const double s = ZRVgetobjsen(env, *lp) < 0 ? -1.0 : 1.0;
  const double tol = 1e-6 * (1 + std::fabs(optimum));
  double incumbent = s * 1e75;
  if (ZRVgetobjval(env, *lp, &incumbent) != 0) incumbent = s * 1e75;
  const int left = ZRVgetnodeleftcnt(env, *lp);
  ASSERT_GT(left, 0) << "the search must stop with open nodes";
  const int n = ZRVgetnumcols(env, *lp);
  std::vector<double> lb(n), ub(n);
  ASSERT_EQ(ZRVgetlb(env, *lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetub(env, *lp, ub.data(), 0, n - 1), 0);
  // A presolved search: the columns presolve fixed at a bound (status -1
  // at its lower, -2 at its upper) are fixed in every node it exports.
  int prestat = 0;
  std::vector<int> col_status(n);
  ASSERT_EQ(ZRVgetprestat(env, *lp, &prestat, col_status.data(), nullptr, nullptr, nullptr), 0);
  std::vector<std::pair<int, char>> fixed;  // column, the letter that fixes it
  for (int j = 0; prestat == 1 && j < n; ++j)
    if (lb[j] < ub[j] && (col_status[j] == -1 || col_status[j] == -2))
      fixed.push_back({j, col_status[j] == -1 ? 'U' : 'L'});
  const Nodes g = grab_nodes(env, *lp, left + 10, wide);
  for (long long k = 0; k < g.count; ++k)
    for (const auto &[j, letter] : fixed) {
      bool found = false;
      for (long long q = g.bound_begin[k]; q < g.bound_begin[k + 1] && !found; ++q)
        found = g.index[q] == j && g.letter[q] == letter && g.value[q] == (letter == 'U' ? lb[j] : ub[j]);
      EXPECT_TRUE(found) << "node " << k << " leaves column " << j << " free";
    }
  if (prestat == 1) EXPECT_FALSE(fixed.empty()) << "the presolved case needs fixed columns";
  EXPECT_EQ(g.sized, 1207);
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.count, left);
  EXPECT_EQ(ZRVgetnodeleftcnt(env, *lp), 0) << "the nodes left the tree";
  // Open nodes of a branching tree are disjoint: any two disagree on some
  // column's range.
  std::vector<std::vector<double>> lo(g.count, lb), up(g.count, ub);
  for (long long k = 0; k < g.count; ++k)
    for (long long q = g.bound_begin[k]; q < g.bound_begin[k + 1]; ++q) {
      ASSERT_TRUE(g.index[q] >= 0 && g.index[q] < n);
      if (g.letter[q] == 'L') lo[k][g.index[q]] = g.value[q];
      else up[k][g.index[q]] = g.value[q];
    }
  for (long long a = 0; a < g.count; ++a)
    for (long long b = a + 1; b < g.count; ++b) {
      bool apart = false;
      for (int j = 0; j < n && !apart; ++j) apart = lo[a][j] > up[b][j] + 0.5 || lo[b][j] > up[a][j] + 0.5;
      EXPECT_TRUE(apart) << "nodes " << a << " and " << b << " overlap";
    }
  double best = s * incumbent, lowest_bound = 1e75;
  for (long long k = 0; k < g.count; ++k) {
    SCOPED_TRACE(k);
    lowest_bound = std::min(lowest_bound, s * g.bound[k]);
    const double node_opt = s * solve_node(env, lp, g, k, reload);
    EXPECT_GE(node_opt, std::min(s * g.bound[k], s * incumbent) - tol) << "a node beat its bound";
    best = std::min(best, node_opt);
  }
  EXPECT_LE(std::min(lowest_bound, s * incumbent), s * optimum + tol);
  EXPECT_NEAR(best, s * optimum, tol);
}

TEST_F(ExportTest, OpenNodesOfMiplibModelHoldTheOptimum) {
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    if (!load("p0201")) GTEST_SKIP() << "MIPLIB 3 model p0201 not in ZARNO_TEST_DATA";
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    check_open_nodes(env, &lp, miplib3_optimum("p0201"), false, [&] { ASSERT_TRUE(load("p0201")); });
  }
}

// A small maximisation: two knapsack rows over binaries, its optimum found
// by enumeration; cuts, heuristics and presolve off so that the root
// branches.
class KnapsackExport : public MipTest {
 protected:
  static constexpr int kN = 14;
  double value(int j) const { return 10 + (j * 37) % 23; }
  double weight(int r, int j) const { return r == 0 ? 5 + (j * 53) % 17 : 3 + (j * 29) % 19; }
  double capacity(int r) const { return r == 0 ? 60 : 55; }
  void build() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "knapsack");
    ASSERT_NE(lp, nullptr);
    std::vector<double> obj(kN), lb(kN, 0.0), ub(kN, 1.0);
    std::vector<char> type(kN, 'B');
    for (int j = 0; j < kN; ++j) obj[j] = value(j);
    ASSERT_EQ(ZRVnewcols(env, lp, kN, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
    for (int r = 0; r < 2; ++r) {
      std::vector<int> ind(kN);
      std::vector<double> val(kN);
      for (int j = 0; j < kN; ++j) ind[j] = j, val[j] = weight(r, j);
      int beg = 0;
      double rhs = capacity(r);
      char sense = 'L';
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, kN, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  double enumerated() const {
    double best = 0.0;
    for (int mask = 0; mask < (1 << kN); ++mask) {
      double v = 0.0, w0 = 0.0, w1 = 0.0;
      for (int j = 0; j < kN; ++j)
        if (mask >> j & 1) v += value(j), w0 += weight(0, j), w1 += weight(1, j);
      if (w0 <= capacity(0) && w1 <= capacity(1)) best = std::max(best, v);
    }
    return best;
  }
  void quiet_search(long long nodes) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, nodes), 0);
  }
};

TEST_F(KnapsackExport, OpenNodesOfMaximisationHoldTheOptimum) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    build();
    quiet_search(3);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    check_open_nodes(env, &lp, enumerated(), wide, [&] { build(); });
  }
}

// Short spaces: 1207 with the sizes and the tree untouched, also after a
// part of the nodes was taken; null arrays with a space above 0 are 1004;
// a problem without a search answers 0 with nothing.
TEST_F(KnapsackExport, ShortSpaceLeavesTheTree) {
  int n = -1, b = -1, bs = 7, c = -1, cs = 7, z = -1, zs = 7;
  build();
  EXPECT_EQ(ZRVEgrabnodes(env, lp, &n, nullptr, &b, nullptr, nullptr, nullptr, nullptr, 0, &bs, &c, nullptr, nullptr,
                          nullptr, 0, &cs, &z, nullptr, nullptr, nullptr, 0, &zs, 5),
            0);
  EXPECT_EQ(n + b + c + z + bs + cs + zs, 0);
  EXPECT_EQ(ZRVEgrabnodes(env, nullptr, &n, nullptr, &b, nullptr, nullptr, nullptr, nullptr, 0, &bs, &c, nullptr,
                          nullptr, nullptr, 0, &cs, &z, nullptr, nullptr, nullptr, 0, &zs, 5),
            1009);

  quiet_search(3);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int left = ZRVgetnodeleftcnt(env, lp);
  ASSERT_GT(left, 1);
  EXPECT_EQ(ZRVEgrabnodes(env, lp, &n, nullptr, &b, nullptr, nullptr, nullptr, nullptr, 1, &bs, &c, nullptr, nullptr,
                          nullptr, 0, &cs, &z, nullptr, nullptr, nullptr, 0, &zs, 5),
            1004);
  // Every node asked for, one slot for bound changes: the first change is
  // written, the others (one per node at least) are missing.
  std::vector<double> bound(left + 1);
  std::vector<int> begins(left + 1), idx(1);
  std::vector<double> val(1);
  std::vector<char> letter(1);
  EXPECT_EQ(ZRVEgrabnodes(env, lp, &n, bound.data(), &b, begins.data(), idx.data(), val.data(), letter.data(), 1, &bs,
                          &c, nullptr, nullptr, nullptr, 0, &cs, &z, nullptr, nullptr, nullptr, 0, &zs, left),
            1207);
  EXPECT_EQ(n, left);
  EXPECT_EQ(b, 1);
  EXPECT_LE(bs, 1 - left);
  EXPECT_EQ(begins[0], 0);
  EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), left);
  // A node taken for good, the others stay; the search then goes on to the
  // optimum of what is left, which may only lose the node taken.
  const Nodes one = grab_nodes(env, lp, 1, false);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), left - 1);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  double rest = -1e75;
  if (ZRVgetstat(env, lp) == 101 || ZRVgetstat(env, lp) == 102) ASSERT_EQ(ZRVgetobjval(env, lp, &rest), 0);
  const double taken = solve_node(env, &lp, one, 0, [&] { build(); });
  EXPECT_NEAR(std::max(rest, taken), enumerated(), 1e-6);
}

}  // namespace
