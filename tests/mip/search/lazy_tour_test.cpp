// A travelling-salesman model on nine fixed cities: binary edge columns,
// degree rows in the matrix, and every subtour-elimination row (subsets of
// three and four cities, which cover every split of nine cities) given as
// ordinary rows, as lazy constraints (also with the same rows as user cuts,
// which the lazy rows make valid), or added by a lazy-constraint callback
// that finds the subtours of a point. Whatever way the rows come, the answer
// is one tour of the shortest length, found by enumerating every tour here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

constexpr int kCities = 9;
// The cut-type code under which the user cuts applied are counted.
constexpr int kUserCutType = 15;
constexpr int kEdges = kCities * (kCities - 1) / 2;
// Cities whose LP with every subtour row is still fractional: the search
// branches.
constexpr double kX[kCities] = {3, 61, 34, 92, 84, 83, 24, 72, 13};
constexpr double kY[kCities] = {32, 65, 22, 94, 11, 57, 14, 99, 22};

int edge(int i, int j) {
  if (i > j) std::swap(i, j);
  // Edges (0,1), (0,2), ..., (0,8), (1,2), ...
  return i * kCities - i * (i + 1) / 2 + (j - i - 1);
}

double length(int i, int j) { return std::hypot(kX[i] - kX[j], kY[i] - kY[j]); }

// The shortest tour, over every order of cities 1..8 after city 0.
double shortest_tour() {
  std::vector<int> order(kCities - 1);
  std::iota(order.begin(), order.end(), 1);
  double best = 1e300;
  do {
    double len = length(0, order.front()) + length(order.back(), 0);
    for (size_t k = 0; k + 1 < order.size(); ++k) len += length(order[k], order[k + 1]);
    best = std::min(best, len);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The subtour rows: for each set S of three or four cities, the edges inside
// S number at most |S| - 1.
struct Rows {
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

Rows subtour_rows() {
  Rows r;
  for (int mask = 0; mask < (1 << kCities); ++mask) {
    const int size = __builtin_popcount(mask);
    if (size < 3 || size > 4) continue;
    r.beg.push_back(int(r.ind.size()));
    for (int i = 0; i < kCities; ++i)
      for (int j = i + 1; j < kCities; ++j)
        if ((mask >> i & 1) && (mask >> j & 1)) {
          r.ind.push_back(edge(i, j));
          r.val.push_back(1.0);
        }
    r.rhs.push_back(size - 1);
    r.sense.push_back('L');
  }
  return r;
}

struct Env {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "tour");
  }
  ~Env() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

void build_degree_model(ZRVENVptr env, ZRVLPptr lp) {
  std::vector<double> obj(kEdges), lb(kEdges, 0.0), ub(kEdges, 1.0);
  std::vector<char> ctype(kEdges, 'B');
  for (int i = 0; i < kCities; ++i)
    for (int j = i + 1; j < kCities; ++j) obj[edge(i, j)] = length(i, j);
  ASSERT_EQ(ZRVnewcols(env, lp, kEdges, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
  std::vector<double> rhs(kCities, 2.0), val;
  std::vector<char> sense(kCities, 'E');
  std::vector<int> beg, ind;
  for (int i = 0; i < kCities; ++i) {
    beg.push_back(int(ind.size()));
    for (int j = 0; j < kCities; ++j)
      if (j != i) {
        ind.push_back(edge(i, j));
        val.push_back(1.0);
      }
  }
  ASSERT_EQ(ZRVaddrows(env, lp, 0, kCities, int(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
                       val.data(), nullptr, nullptr),
            0);
}

// The cities reached from city 0 along edges at 1 in x.
int tour_reach(const std::vector<double> &x) {
  std::vector<int> seen(kCities, 0), stack{0};
  seen[0] = 1;
  int reached = 1;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    for (int j = 0; j < kCities; ++j)
      if (j != i && !seen[j] && x[edge(i, j)] > 0.5) {
        seen[j] = 1;
        ++reached;
        stack.push_back(j);
      }
  }
  return reached;
}

// The lazy-constraint callback: the components of the point's edges at 1
// that miss some city give their subtour rows.
int add_subtours(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  *action = 0;
  std::vector<double> x(kEdges);
  if (int st = ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, kEdges - 1)) return st;
  std::vector<int> comp(kCities, -1);
  for (int s = 0; s < kCities; ++s) {
    if (comp[s] >= 0) continue;
    std::vector<int> members{s}, stack{s};
    comp[s] = s;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      for (int j = 0; j < kCities; ++j)
        if (j != i && comp[j] < 0 && x[edge(i, j)] > 0.5) {
          comp[j] = s;
          members.push_back(j);
          stack.push_back(j);
        }
    }
    if (int(members.size()) == kCities) continue;
    std::vector<int> ind;
    std::vector<double> val;
    double activity = 0;
    for (size_t a = 0; a < members.size(); ++a)
      for (size_t b = a + 1; b < members.size(); ++b) {
        ind.push_back(edge(members[a], members[b]));
        val.push_back(1.0);
        activity += x[ind.back()];
      }
    const double rhs = double(members.size()) - 1.0;
    if (activity <= rhs + 1e-6) continue;
    if (int st = ZRVcutcallbackadd(env, cbdata, wherefrom, int(ind.size()), rhs, 'L', ind.data(), val.data(), 0))
      return st;
    ++*static_cast<int *>(handle);
  }
  return 0;
}

enum class Rowing { Ordinary, Lazy, LazyAndUserCuts, Callback };

struct Case {
  const char *name;
  Rowing rowing;
  int presolve;
  int threads;
  int reduce;  // -1: the default
};

const Case kCases[] = {
    {"ordinary rows", Rowing::Ordinary, 1, 1, -1},
    {"lazy rows", Rowing::Lazy, 1, 1, -1},
    {"lazy rows, presolve off", Rowing::Lazy, 0, 1, -1},
    {"lazy rows, four threads", Rowing::Lazy, 1, 4, -1},
    {"lazy rows, four threads, presolve off", Rowing::Lazy, 0, 4, -1},
    {"lazy rows, primal reductions only", Rowing::Lazy, 1, 1, 1},
    {"lazy rows, primal reductions only, four threads", Rowing::Lazy, 1, 4, 1},
    {"lazy rows and user cuts", Rowing::LazyAndUserCuts, 1, 1, -1},
    {"lazy rows and user cuts, presolve off, four threads", Rowing::LazyAndUserCuts, 0, 4, -1},
    {"lazy callback", Rowing::Callback, 1, 1, -1},
    {"lazy callback, four threads", Rowing::Callback, 1, 4, -1},
};

struct Outcome {
  double objective = 0;
  long long nodes = 0;
  double ticks = 0;
};

void solve_case(const Case &c, Outcome *out) {
  Env e;
  ZRVENVptr env = e.env;
  ZRVLPptr lp = e.lp;
  ASSERT_NE(lp, nullptr);
  build_degree_model(env, lp);
  Rows r = subtour_rows();
  const int n = int(r.rhs.size()), nz = int(r.ind.size());
  switch (c.rowing) {
    case Rowing::Ordinary:
      ASSERT_EQ(ZRVaddrows(env, lp, 0, n, nz, r.rhs.data(), r.sense.data(), r.beg.data(), r.ind.data(),
                           r.val.data(), nullptr, nullptr),
                0);
      break;
    case Rowing::LazyAndUserCuts:
      ASSERT_EQ(ZRVaddusercuts(env, lp, n, nz, r.rhs.data(), r.sense.data(), r.beg.data(), r.ind.data(),
                               r.val.data(), nullptr),
                0);
      [[fallthrough]];
    case Rowing::Lazy:
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, n, nz, r.rhs.data(), r.sense.data(), r.beg.data(), r.ind.data(),
                                      r.val.data(), nullptr),
                0);
      break;
    case Rowing::Callback: break;
  }
  int added = 0;
  if (c.rowing == Rowing::Callback) ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, add_subtours, &added), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, c.presolve), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, c.threads), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  if (c.reduce >= 0) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, c.reduce), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  // No cuts and no heuristics: the rows given and branching decide.
  for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
    ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  double t0 = 0, t1 = 0;
  ASSERT_EQ(ZRVgetdettime(env, &t0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVgetdettime(env, &t1), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 101);
  std::vector<double> x(kEdges);
  ASSERT_EQ(ZRVgetobjval(env, lp, &out->objective), 0);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, kEdges - 1), 0);
  // One tour: integral, two edges at each city, every city reached.
  for (double v : x) EXPECT_LE(std::min(std::fabs(v), std::fabs(v - 1.0)), 1e-6);
  for (int i = 0; i < kCities; ++i) {
    double degree = 0;
    for (int j = 0; j < kCities; ++j)
      if (j != i) degree += x[edge(i, j)];
    EXPECT_NEAR(degree, 2.0, 1e-6);
  }
  EXPECT_EQ(tour_reach(x), kCities);
  for (int i = 0; i < n; ++i) {
    double activity = 0;
    const int end = i + 1 < n ? r.beg[i + 1] : nz;
    for (int k = r.beg[i]; k < end; ++k) activity += r.val[k] * x[r.ind[k]];
    EXPECT_LE(activity, r.rhs[i] + 1e-6) << "subtour row " << i;
  }
  double len = 0;
  for (int i = 0; i < kCities; ++i)
    for (int j = i + 1; j < kCities; ++j) len += length(i, j) * x[edge(i, j)];
  EXPECT_NEAR(len, out->objective, 1e-6);
  if (c.rowing == Rowing::Callback) EXPECT_GT(added, 0);
  out->nodes = ZRVgetnodecnt(env, lp);
  out->ticks = t1 - t0;
}

TEST(LazyTour, EveryWayOfGivingTheSubtourRowsGivesTheShortestTour) {
  const double best = shortest_tour();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o;
    solve_case(c, &o);
    EXPECT_NEAR(o.objective, best, 1e-6);
  }
}

// The same run twice (lazy rows, one and four deterministic threads, with
// and without save mode): the tree search runs, with the same nodes and the
// same work.
TEST(LazyTour, DeterministicRunsRepeat) {
  const Case cases[] = {{"one thread", Rowing::Lazy, 1, 1, -1},
                        {"four threads", Rowing::Lazy, 1, 4, -1},
                        {"four threads, primal reductions only", Rowing::Lazy, 1, 4, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome a, b;
    solve_case(c, &a);
    solve_case(c, &b);
    EXPECT_GT(a.nodes, 1);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.objective, b.objective);
  }
}

}  // namespace

namespace {

// maximize 5a + 4b + 3c + 3d + 2e + 2f over binaries with
// 4a + 3b + 3c + 2d + 2e + f <= 9 and a + 2b + c + 3d + 3e + 4f <= 8: the
// root LP (a = 13/15, b = d = 1, f = 8/15, value 12.4) breaks the cover row
// a + b + d + f <= 3 of the first row (10 > 9), valid and given as a user
// cut. With presolve on and off the cut reaches the root LP and the optimum
// is the one enumerated here.
TEST(LazyTour, UserCutsReachTheRootLp) {
  constexpr int kItems = 6;
  const double obj[kItems] = {5, 4, 3, 3, 2, 2};
  const double w[2][kItems] = {{4, 3, 3, 2, 2, 1}, {1, 2, 1, 3, 3, 4}};
  const double cap[2] = {9, 8};
  double best = 0;
  for (int m = 0; m < (1 << kItems); ++m) {
    double v = 0, a = 0, b = 0;
    for (int j = 0; j < kItems; ++j)
      if (m >> j & 1) v += obj[j], a += w[0][j], b += w[1][j];
    if (a <= cap[0] && b <= cap[1]) best = std::max(best, v);
  }
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
    Env e;
    ZRVENVptr env = e.env;
    ZRVLPptr lp = e.lp;
    double lb[kItems] = {0, 0, 0, 0, 0, 0}, ub[kItems] = {1, 1, 1, 1, 1, 1};
    char ctype[kItems] = {'B', 'B', 'B', 'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, kItems, const_cast<double *>(obj), lb, ub, ctype, nullptr), 0);
    char sense = 'L';
    int beg = 0, all[kItems] = {0, 1, 2, 3, 4, 5};
    for (int r = 0; r < 2; ++r) {
      double rhs = cap[r];
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, kItems, &rhs, &sense, &beg, all, const_cast<double *>(w[r]), nullptr,
                           nullptr),
                0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    double cut_rhs = 3, ones[4] = {1, 1, 1, 1};
    int cover[4] = {0, 1, 3, 5};
    ASSERT_EQ(ZRVaddusercuts(env, lp, 1, 4, &cut_rhs, &sense, &beg, cover, ones, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                  ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                  ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
      ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 101);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-9);
    int applied = 0;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, kUserCutType, &applied), 0);
    EXPECT_GE(applied, 1);
  }
}

}  // namespace

namespace {

// maximize 2x + y with x semi-continuous in [2, 5], y semi-continuous in
// [3, 4], x + y <= 8 and the lazy row x - y <= 0.5: the optimum is 12.25 at
// x = 4.25, y = 3.75 (13 at x = 5, y = 3 without the lazy row). Presolve
// on and off.
TEST(LazyTour, LazyRowsWithSemiContinuousColumns) {
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
    Env e;
    ZRVENVptr env = e.env;
    ZRVLPptr lp = e.lp;
    double obj[2] = {2, 1}, lb[2] = {2, 3}, ub[2] = {5, 4};
    char ctype[2] = {'S', 'S'};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, ctype, nullptr), 0);
    double rhs = 8, ones[2] = {1, 1};
    char sense = 'L';
    int beg = 0, both[2] = {0, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, both, ones, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    double lazy_rhs = 0.5, diff[2] = {1, -1};
    ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &lazy_rhs, &sense, &beg, both, diff, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 101);
    double z = 0, x[2] = {0, 0};
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
    EXPECT_NEAR(z, 12.25, 1e-6);
    EXPECT_LE(x[0] - x[1], 0.5 + 1e-6);
    EXPECT_LE(x[0] + x[1], 8 + 1e-6);
    for (int j = 0; j < 2; ++j)
      EXPECT_TRUE(std::fabs(x[j]) <= 1e-6 || (x[j] >= lb[j] - 1e-6 && x[j] <= ub[j] + 1e-6)) << x[j];
  }
}

}  // namespace
