// Lazy constraints in the tree search, end to end: a small tour problem
// whose degree rows alone admit subtours, with every subtour row given as a
// lazy constraint. The optimum must be the shortest tour (found by
// enumerating all tours), at one and four threads, with presolve on and
// off, and a deterministic search repeats itself exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

constexpr int kCities = 9;

// Cities whose LP with every subtour row is still fractional: the search
// branches.
const double kX[kCities] = {3, 61, 34, 92, 84, 83, 24, 72, 13};
const double kY[kCities] = {32, 65, 22, 94, 11, 57, 14, 99, 22};

double distance(int i, int j) { return std::hypot(kX[i] - kX[j], kY[i] - kY[j]); }

// The shortest tour, by enumeration of every tour through city 0.
double shortest_tour() {
  std::vector<int> order(kCities - 1);
  std::iota(order.begin(), order.end(), 1);
  double best = 1e75;
  do {
    double length = distance(0, order.front()) + distance(order.back(), 0);
    for (int k = 0; k + 1 < kCities - 1; ++k) length += distance(order[k], order[k + 1]);
    best = std::min(best, length);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

struct Env {
  ZRVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

// Column of edge (i, j), i < j.
int edge(int i, int j) {
  if (i > j) std::swap(i, j);
  int k = 0;
  for (int a = 0; a < kCities; ++a)
    for (int b = a + 1; b < kCities; ++b, ++k)
      if (a == i && b == j) return k;
  return -1;
}

// The model: one binary per edge, degree 2 at every city, and the subtour
// rows as lazy constraints.
void build(ZRVENVptr env, ZRVLPptr lp) {
  const int n = kCities * (kCities - 1) / 2;
  std::vector<double> obj(n), lb(n, 0), ub(n, 1);
  std::vector<char> ctype(n, 'B');
  for (int a = 0; a < kCities; ++a)
    for (int b = a + 1; b < kCities; ++b) obj[edge(a, b)] = distance(a, b);
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
  for (int c = 0; c < kCities; ++c) {
    std::vector<int> ind;
    for (int d = 0; d < kCities; ++d)
      if (d != c) ind.push_back(edge(c, d));
    std::vector<double> val(ind.size(), 1.0);
    double rhs = 2;
    char sense = 'E';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
  // Every set S of 3 to kCities / 2 cities: at most |S| - 1 edges inside.
  for (unsigned mask = 0; mask < (1u << kCities); ++mask) {
    const int size = __builtin_popcount(mask);
    if (size < 3 || size > kCities / 2) continue;
    std::vector<int> ind;
    for (int a = 0; a < kCities; ++a)
      for (int b = a + 1; b < kCities; ++b)
        if ((mask >> a & 1u) && (mask >> b & 1u)) ind.push_back(edge(a, b));
    std::vector<double> val(ind.size(), 1.0);
    double rhs = size - 1;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr),
              0);
  }
}

// Whether the edges of x form one tour through all cities.
bool one_tour(const std::vector<double> &x) {
  std::vector<int> seen(kCities, 0);
  int at = 0, from = -1, steps = 0;
  do {
    seen[at] = 1;
    int next = -1;
    for (int d = 0; d < kCities && next < 0; ++d)
      if (d != at && d != from && x[edge(at, d)] > 0.5) next = d;
    if (next < 0) return false;
    from = at;
    at = next;
    ++steps;
  } while (at != 0 && steps <= kCities);
  return at == 0 && steps == kCities && std::count(seen.begin(), seen.end(), 1) == kCities;
}

struct Outcome {
  int stat = 0;
  double objective = 0;
  long long nodes = 0;
  double ticks = 0;
  bool tour = false;
};

Outcome solve(int threads, int presolve) {
  Outcome o;
  Env e;
  EXPECT_NE(e.env, nullptr);
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(e.env, &st, "tour");
  EXPECT_NE(lp, nullptr);
  if (!lp) return o;
  build(e.env, lp);
  EXPECT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, threads), 0);
  EXPECT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PARALLELMODE, 1), 0);
  EXPECT_EQ(ZRVsetdblparam(e.env, 2196, 0.0), 0);  // the parallel search from the root on
  EXPECT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, presolve), 0);
  EXPECT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  // No cuts and no heuristics: the lazy rows and branching decide.
  for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
    EXPECT_EQ(ZRVsetintparam(e.env, p, -1), 0);
  EXPECT_EQ(ZRVsetlongparam(e.env, ZRV_PARAM_HEURFREQ, -1), 0);
  double start = 0, end = 0;
  EXPECT_EQ(ZRVgetdettime(e.env, &start), 0);
  EXPECT_EQ(ZRVmipopt(e.env, lp), 0);
  EXPECT_EQ(ZRVgetdettime(e.env, &end), 0);
  o.stat = ZRVgetstat(e.env, lp);
  EXPECT_EQ(ZRVgetobjval(e.env, lp, &o.objective), 0);
  o.nodes = ZRVgetnodecnt(e.env, lp);
  o.ticks = end - start;
  std::vector<double> x(kCities * (kCities - 1) / 2);
  if (ZRVgetx(e.env, lp, x.data(), 0, int(x.size()) - 1) == 0) o.tour = one_tour(x);
  ZRVfreeprob(e.env, &lp);
  return o;
}

TEST(LazyTree, TourProblemFindsTheShortestTourAtOneAndFourThreads) {
  const double best = shortest_tour();
  for (int presolve : {1, 0})
    for (int threads : {1, 4}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve) + ", threads " + std::to_string(threads));
      const Outcome o = solve(threads, presolve);
      EXPECT_EQ(o.stat, 101);
      EXPECT_NEAR(o.objective, best, 1e-6);
      EXPECT_TRUE(o.tour);
    }
}

TEST(LazyTree, DeterministicSearchRepeatsItself) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Outcome a = solve(threads, 1), b = solve(threads, 1);
    EXPECT_EQ(a.stat, 101);
    EXPECT_GT(a.nodes, 1);  // the tree search ran
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.objective, b.objective);
  }
}

// A knapsack-like model whose root leaves several rows slack: with hidden
// parameter 2057 at 1 those rows move to the lazy pool (the line says how
// many), and the optimum (found by enumeration) is the same at one and four
// threads.
void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

constexpr int kItems = 6;
const double kValue[kItems] = {10, 13, 7, 8, 9, 4};
const double kWeight[2][kItems] = {{5, 7, 3, 4, 5, 2}, {2, 1, 4, 3, 2, 1}};
const double kCapacity[2] = {15, 40};  // the second row never binds

double best_packing() {
  double best = 0;
  for (unsigned m = 0; m < (1u << kItems); ++m) {
    double v = 0, w0 = 0, w1 = 0;
    int a = 0;
    for (int j = 0; j < kItems; ++j)
      if (m >> j & 1u) v += kValue[j], w0 += kWeight[0][j], w1 += kWeight[1][j], a += j < 3;
    if (w0 <= kCapacity[0] && w1 <= kCapacity[1] && a <= 2) best = std::max(best, v);
  }
  return best;
}

TEST(LazyTree, SlackRowsMovedToTheLazyPoolKeepTheOptimum) {
  const double best = best_packing();
  for (int threads : {1, 4})
    for (int move : {0, 1}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", move " + std::to_string(move));
      Env e;
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(e.env, &st, "pack");
      ASSERT_NE(lp, nullptr);
      std::vector<double> lb(kItems, 0), ub(kItems, 1);
      std::vector<char> ctype(kItems, 'B');
      ASSERT_EQ(ZRVnewcols(e.env, lp, kItems, const_cast<double *>(kValue), lb.data(), ub.data(), ctype.data(),
                           nullptr),
                0);
      std::vector<int> all(kItems);
      std::iota(all.begin(), all.end(), 0);
      for (int r = 0; r < 2; ++r) {
        double rhs = kCapacity[r];
        char sense = 'L';
        int beg = 0;
        ASSERT_EQ(ZRVaddrows(e.env, lp, 0, 1, kItems, &rhs, &sense, &beg, all.data(),
                             const_cast<double *>(kWeight[r]), nullptr, nullptr),
                  0);
      }
      // At most two of the first three items: slack at the root as well.
      double rhs = 2, ones[3] = {1, 1, 1};
      char sense = 'L';
      int beg = 0, first[3] = {0, 1, 2};
      ASSERT_EQ(ZRVaddrows(e.env, lp, 0, 1, 3, &rhs, &sense, &beg, first, ones, nullptr, nullptr), 0);
      ASSERT_EQ(ZRVchgobjsen(e.env, lp, -1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, threads), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_MIPDISPLAY, 1), 0);
      ASSERT_EQ(ZRVsetintparam(e.env, 2057, move), 0);
      // The root goes on to its processing: no heuristics, no cuts.
      ASSERT_EQ(ZRVsetlongparam(e.env, ZRV_PARAM_HEURFREQ, -1), 0);
      for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS,
                    ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS,
                    ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
        ASSERT_EQ(ZRVsetintparam(e.env, p, -1), 0);
      std::string log;
      ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
      ASSERT_EQ(ZRVgetchannels(e.env, &results, &warning, &error, &logc), 0);
      ASSERT_EQ(ZRVaddfuncdest(e.env, results, &log, collect), 0);
      ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
      ZRVdelfuncdest(e.env, results, &log, collect);
      EXPECT_EQ(ZRVgetstat(e.env, lp), 101);
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(e.env, lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-6);
      const bool line = log.find("Lazy constraints: ") != std::string::npos;
      EXPECT_EQ(line, move == 1) << log;
      ZRVfreeprob(e.env, &lp);
    }
}

}  // namespace
