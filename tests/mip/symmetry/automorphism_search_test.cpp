// Automorphism search on plain coloured graphs: group orders and orbits of
// graphs whose groups are known (complete graphs, cycles, the Petersen graph,
// the cube, unions and products), colours and edge values that break
// symmetries, every generator checked against the graph, the node budget and
// the tick deadline, and allocation failures at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc_failure.h"
#include "mip/symmetry/automorphism_search.h"
#include "runtime/errors.h"
#include "mip/symmetry/partition_refinement.h"
#include "mip/symmetry/symmetry_graph.h"
#include "runtime/env.h"
#include "runtime/limits.h"

namespace {

// Edge k joins edges[2k] and edges[2k + 1] and carries values[k]. edge() appends to both lists
// together, so they stay in step, and a test may overwrite values by edge index afterwards.
// Whether the values count is decided by the valued flag given to build() and search(), not by
// what the vector holds.
struct TestGraph {
  int64_t n = 0;
  std::vector<int64_t> colour;
  std::vector<int64_t> edges;  // pairs
  std::vector<double> values;  // empty: plain edges
  void edge(int64_t u, int64_t v, double w = 0.0) {
    edges.push_back(u);
    edges.push_back(v);
    values.push_back(w);
  }
};

// One colour for all n vertices, so a graph built on top of it starts with no vertex told apart by
// colour.
TestGraph blank(int64_t n) {
  TestGraph t;
  t.n = n;
  t.colour.assign(n, 0);
  return t;
}

TestGraph complete(int64_t n) {
  TestGraph t = blank(n);
  for (int64_t u = 0; u < n; ++u)
    for (int64_t v = u + 1; v < n; ++v) t.edge(u, v);
  return t;
}

// Edge v joins v and v + 1, and the last one closes the ring: for n = 4 the edges are 0-1, 1-2,
// 2-3, 3-0 in this order. The tests with edge values rely on that order. n must be at least 3,
// since n = 2 would list the edge 0-1 twice.
TestGraph cycle(int64_t n) {
  TestGraph t = blank(n);
  for (int64_t v = 0; v < n; ++v) t.edge(v, (v + 1) % n);
  return t;
}

// Vertices 0 to 4 form the outer ring, 5 to 9 the inner star that joins every second vertex, with
// a spoke from i to i + 5. The first edge added is 0-1, which a later test marks through
// values[0].
TestGraph petersen() {
  TestGraph t = blank(10);
  for (int64_t i = 0; i < 5; ++i) {
    t.edge(i, (i + 1) % 5);
    t.edge(i, i + 5);
    t.edge(5 + i, 5 + (i + 2) % 5);
  }
  return t;
}

// The d-dimensional cube: 2^d * d!.
TestGraph cube(int d = 3) {
  const int64_t n = int64_t{1} << d;
  TestGraph t = blank(n);
  // Vertices are bit patterns and neighbours differ in one bit. Adding the edge only from the end
  // whose bit b is clear lists it once: for d = 3, the edge 2-3 comes from u = 2, b = 1 and is
  // passed over at u = 3. That gives 12 edges on 8 vertices.
  for (int64_t u = 0; u < n; ++u)
    for (int64_t b = 1; b < n; b <<= 1)
      if (!(u & b)) t.edge(u, u | b);
  return t;
}

// Three disjoint triangles: 3!^3 * 3!.
TestGraph triangles() {
  TestGraph t = blank(9);
  for (int64_t k = 0; k < 3; ++k) {
    t.edge(3 * k, 3 * k + 1);
    t.edge(3 * k + 1, 3 * k + 2);
    t.edge(3 * k, 3 * k + 2);
  }
  return t;
}

// Km x Km (the rook's graph): m!^2 * 2.
TestGraph rooks(int64_t m = 3) {
  TestGraph t = blank(m * m);
  // Vertex u stands for the cell in row u / m and column u % m. With m = 3, vertices 0 and 2 share
  // row 0 and are joined, while 0 and 4 differ in both row and column and are not.
  for (int64_t u = 0; u < m * m; ++u)
    for (int64_t v = u + 1; v < m * m; ++v)
      if (u / m == v / m || u % m == v % m) t.edge(u, v);
  return t;
}

// Km,m: m!^2 * 2.
TestGraph bipartite(int64_t m = 3) {
  TestGraph t = blank(2 * m);
  for (int64_t u = 0; u < m; ++u)
    for (int64_t v = m; v < 2 * m; ++v) t.edge(u, v);
  return t;
}

// The smallest asymmetric tree: legs of length 1, 2 and 3 from vertex 0.
TestGraph asymmetric_tree() {
  // The legs are 1, then 2-3, then 4-5-6. Their different lengths leave no two of them
  // exchangeable, and vertex 0 is the only one of degree 3, so the identity is the only
  // automorphism.
  TestGraph t = blank(7);
  t.edge(0, 1);
  t.edge(0, 2);
  t.edge(2, 3);
  t.edge(0, 4);
  t.edge(4, 5);
  t.edge(5, 6);
  return t;
}

// Plain copies of the search's results, readable after the search record is freed. The status
// stays -1 when the graph could not be built, so a check for 0 fails in that case too.
struct Found {
  int status = -1;
  double group = 0.0;
  double log10_group = 0.0;
  std::vector<int64_t> orbit;  // root per vertex
  int32_t stopped = 0;
  int64_t generators = 0;
  int64_t nodes = 0;
};

bool build(const TestGraph &t, SymmGraph *g, bool valued) {
  const int64_t m = static_cast<int64_t>(t.edges.size() / 2);
  const int st = valued ? symm_graph_from_valued_edges(g, t.n, t.colour.data(), m, t.edges.data(), t.values.data(),
                                                       nullptr)
                        : symm_graph_from_edges(g, t.n, t.colour.data(), m, t.edges.data(), nullptr);
  return st == 0;
}

// Every generator maps colours to colours and edges to edges of the graph.
void expect_generators_are_automorphisms(const SymmGraph &g, const SymmetrySearch *s) {
  // Holds ordered pairs read from the adjacency lists, where the neighbours of v are adj[start[v]]
  // up to, but not including, adj[start[v + 1]].
  std::set<std::pair<int64_t, int64_t>> edge_set;
  for (int64_t v = 0; v < g.n; ++v)
    for (int64_t j = g.start[v]; j < g.start[v + 1]; ++j) edge_set.insert({v, g.adj[j]});
  for (int64_t k = 0; k < s->generator_count; ++k) {
    std::vector<int64_t> p(g.n);
    // Vertices that appear in no cycle are fixed, so the permutation starts as the identity.
    for (int64_t v = 0; v < g.n; ++v) p[v] = v;
    const int64_t *c = s->gen[k];
    // A generator is a flat run of cycles, each closed by repeating its first vertex. For 0 2 4 0
    // 1 3 1 the first pass sets p[0] = 2 and p[2] = 4, stops at the second 0, sets p[4] = 0 and
    // goes on at index 4, where 1 3 1 gives p[1] = 3 and p[3] = 1.
    for (int64_t i = 0; i < s->gen_len[k];) {
      int64_t j = i + 1;
      for (; c[j] != c[i]; ++j) p[c[j - 1]] = c[j];
      p[c[j - 1]] = c[i];
      i = j + 1;
    }
    bool moves = false;
    for (int64_t v = 0; v < g.n; ++v) {
      moves |= p[v] != v;
      EXPECT_EQ(g.colour[p[v]], g.colour[v]) << "generator " << k << " vertex " << v;
    }
    EXPECT_TRUE(moves) << "generator " << k << " is the identity";
    // Looking in one direction is enough: a permutation sends different pairs to different pairs,
    // so if the finite set maps into itself it maps onto itself, and non-edges go to non-edges.
    for (const auto &e : edge_set) EXPECT_TRUE(edge_set.count({p[e.first], p[e.second]})) << "generator " << k;
  }
}

// Builds the graph, searches it, copies the results and checks each generator while graph and
// search record still exist. A stopped search also returns status 0, so its partial generators are
// checked in the same way.
Found search(const TestGraph &t, bool valued = false, SymmSearchSettings settings = {},
             TickCounter *ticks = nullptr) {
  Found f;
  SymmGraph g;
  if (!build(t, &g, valued)) return f;
  SymmetrySearch *s = nullptr;
  f.status = symm_graph_automorphisms(&s, nullptr, &g, &settings, ticks);
  if (f.status == 0) {
    f.group = symm_group_size(s, &f.log10_group);
    // Only the vertices of the test graph are copied, whereas the generator check runs over all
    // g.n vertices of the built graph.
    for (int64_t v = 0; v < t.n; ++v) f.orbit.push_back(symm_orbit_find(s, v));
    f.stopped = s->stopped;
    f.generators = s->generator_count;
    f.nodes = s->nodes;
    expect_generators_are_automorphisms(g, s);
  }
  // Reached after a failed search as well, when s may still be null. The free call takes the
  // pointer's address and has to reset it, which the next line checks.
  symm_search_free(&s);
  EXPECT_EQ(s, nullptr);
  symm_graph_free(&g);
  return f;
}

SymmSearchSettings budget(int64_t nodes) {
  SymmSearchSettings s;
  s.node_budget = nodes;
  return s;
}

SymmSearchSettings deadline(int64_t units) {
  SymmSearchSettings s;
  s.deadline = units;
  return s;
}

// A double holds every factorial used here exactly: 20! is above 2^53 but contains 2^18 as a
// factor, which leaves an odd part of about 9.3e12.
double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Orbits are named by their smallest vertex, so a graph whose vertices are all equivalent has root
// 0 everywhere.
std::vector<int64_t> one_orbit(int64_t n) { return std::vector<int64_t>(n, 0); }

struct GroupCase {
  const char *name;
  TestGraph graph;
  double order;
  std::vector<int64_t> orbit;  // smallest vertex of each vertex's orbit
};

}  // namespace

// Each order follows from the graph's structure: a cycle has n rotations and n reflections, so C8
// gives 16, and Q4 gives 2^4 * 4! = 384. Most graphs have a single orbit; the asymmetric tree is
// the opposite case, where each vertex is its own root.
TEST(AutomorphismSearch, KnownGroupsHaveTheirOrdersAndOrbits) {
  std::vector<GroupCase> cases = {
      {"K3", complete(3), 6, one_orbit(3)},
      {"K5", complete(5), 120, one_orbit(5)},
      {"K7", complete(7), factorial(7), one_orbit(7)},
      {"C3", cycle(3), 6, one_orbit(3)},
      {"C4", cycle(4), 8, one_orbit(4)},
      {"C5", cycle(5), 10, one_orbit(5)},
      {"C8", cycle(8), 16, one_orbit(8)},
      {"C11", cycle(11), 22, one_orbit(11)},
      {"Petersen", petersen(), 120, one_orbit(10)},
      {"Q3", cube(), 48, one_orbit(8)},
      {"three triangles", triangles(), std::pow(factorial(3), 4), one_orbit(9)},  // each triangle, and the triangles among themselves
      {"K3xK3", rooks(), 72, one_orbit(9)},
      {"K3,3", bipartite(), 72, one_orbit(6)},
      {"K5,5", bipartite(5), 2 * factorial(5) * factorial(5), one_orbit(10)},
      {"Q4", cube(4), 384, one_orbit(16)},
      {"Q5", cube(5), std::pow(2, 5) * factorial(5), one_orbit(32)},
      {"K5xK5", rooks(5), 2 * factorial(5) * factorial(5), one_orbit(25)},
      {"no edges", blank(5), 120, one_orbit(5)},
      {"asymmetric tree", asymmetric_tree(), 1, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (GroupCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Found f = search(c.graph);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.stopped, 0) << "the search must finish within 3n + 10 nodes";
    EXPECT_DOUBLE_EQ(f.group, c.order);
    EXPECT_NEAR(f.log10_group, std::log10(c.order), 1e-9);
    EXPECT_EQ(f.orbit, c.orbit);
    // n vertices can be merged at most n - 1 times, so a search whose generators each join two
    // orbits cannot record more than this.
    EXPECT_LE(f.generators, c.graph.n - 1);
  }
}

TEST(AutomorphismSearch, LargeCompleteGraphAndCycleStayWithinTheBudget) {
  for (int n : {12, 20}) {
    SCOPED_TRACE(n);
    const Found k = search(complete(n));
    ASSERT_EQ(k.status, 0);
    EXPECT_EQ(k.stopped, 0);
    EXPECT_NEAR(k.log10_group, std::log10(factorial(n)), 1e-9);
    // An exact count, not just the upper bound of the previous test: K20 has to give 19
    // generators, none missing and none redundant.
    EXPECT_EQ(k.generators, n - 1);
    const Found c = search(cycle(n));
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.stopped, 0);
    EXPECT_DOUBLE_EQ(c.group, 2.0 * n);
  }
}

// Small random coloured graphs against a count of all n! permutations.
TEST(AutomorphismSearch, SmallRandomGraphsMatchTheirPermutationCount) {
  // The standard fixes the output of mt19937 for a given seed, and the raw values are reduced with
  // % and not through a library distribution, so the same 400 graphs arise on each platform.
  constexpr uint32_t kSeed = 20261230;
  std::mt19937 gen(kSeed);
  int stopped = 0, nontrivial = 0;
  double largest = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Odd trials: two copies of a random half, joined by mirrored edges, so
    // that larger groups come up too.
    const int n = 4 + trial % 5, half = n / 2;
    // Mirroring needs two equal halves, so odd trials with an odd n stay plain random graphs:
    // trial 1 has n = 5 and is plain, trial 5 has n = 4 and is a twin.
    const bool twin = trial % 2 == 1 && n % 2 == 0;
    TestGraph t = blank(n);
    const int colours = 1 + static_cast<int>(gen() % 3);
    for (int v = 0; v < n; ++v) t.colour[v] = gen() % colours;
    if (twin)
      for (int v = half; v < n; ++v) t.colour[v] = t.colour[v - half];
    std::vector<std::vector<bool>> a(n, std::vector<bool>(n, false));
    for (int u = 0; u < n; ++u)
      for (int v = u + 1; v < n; ++v) {
        bool on = gen() % 2;
        // Both ends lie in the second half, so the pair copies its counterpart in the first half.
        // That entry is already set because the outer loop has passed u - half.
        if (twin && u >= half) on = a[u - half][v - half];
        // A pair across the halves must match its image when each v trades places with v + half.
        // With half = 3 the pair (2, 3) maps to (5, 0), so it copies a[0][5], which was drawn when
        // u was 0. Pairs with v - half >= u come first and are drawn afresh.
        if (twin && u < half && v >= half) on = v - half >= u ? gen() % 2 : a[v - half][u + half];
        if (on) {
          t.edge(u, v);
          a[u][v] = a[v][u] = true;
        }
      }
    std::vector<int> p(n);
    // next_permutation visits all n! orders only when it starts from the sorted one. It also means
    // the identity is counted first, so count is at least 1.
    for (int v = 0; v < n; ++v) p[v] = v;
    double count = 0;
    std::vector<int64_t> orbit(n);
    for (int v = 0; v < n; ++v) orbit[v] = v;
    do {
      bool ok = true;
      for (int u = 0; u < n && ok; ++u) {
        ok = t.colour[p[u]] == t.colour[u];
        // Compares non-edges as well as edges, over all ordered pairs.
        for (int v = 0; v < n && ok; ++v) ok = a[u][v] == a[p[u]][p[v]];
      }
      // In a do-while loop, continue jumps to the condition, so the next permutation is still
      // produced.
      if (!ok) continue;
      ++count;
      for (int v = 0; v < n; ++v) orbit[v] = std::min<int64_t>(orbit[v], p[v]);
    } while (std::next_permutation(p.begin(), p.end()));
    // The orbit's smallest vertex is the least image of v.
    SCOPED_TRACE(trial);
    const Found f = search(t);
    ASSERT_EQ(f.status, 0);
    stopped += f.stopped != 0;
    nontrivial += count > 1;
    largest = std::max(largest, count);
    // Exact comparison is fine here: n is at most 8, so the count cannot exceed 40320.
    EXPECT_EQ(f.group, count);
    EXPECT_EQ(f.orbit, orbit);
  }
  EXPECT_EQ(stopped, 0);
  // These two bounds guard the test itself: if the generator yielded almost only asymmetric
  // graphs, the comparisons above would pass while proving little.
  EXPECT_GT(nontrivial, 100);
  EXPECT_GE(largest, 48.0);
}

TEST(AutomorphismSearch, DiscreteColouringHasTheTrivialGroup) {
  TestGraph t = complete(6);
  // Six different colours cancel the 720 symmetries of K6. They run against the vertex numbers, so
  // results reported by position instead of by vertex would show up in the orbits.
  for (int64_t v = 0; v < 6; ++v) t.colour[v] = 5 - v;
  const Found f = search(t);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.group, 1.0);
  EXPECT_EQ(f.generators, 0);
  EXPECT_EQ(f.orbit, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(AutomorphismSearch, ColoursAndEdgeValuesSplitOrbits) {
  {
    SCOPED_TRACE("C6 with one vertex marked: the reflection through it");
    TestGraph t = cycle(6);
    t.colour[0] = 1;
    const Found f = search(t);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.group, 2.0);
    // The reflection fixes 0 and 3 and exchanges 1 with 5 and 2 with 4.
    EXPECT_EQ(f.orbit, (std::vector<int64_t>{0, 1, 2, 3, 2, 1}));
  }
  {
    SCOPED_TRACE("K5 with two colours 2 + 3");
    TestGraph t = complete(5);
    // The colours are arbitrary labels, neither consecutive nor starting at 0. Vertices 0 and 2
    // share one and 1, 3 and 4 the other, giving 2! * 3! = 12.
    t.colour = {7, 3, 7, 3, 3};
    const Found f = search(t);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.group, 12.0);
    EXPECT_EQ(f.orbit, (std::vector<int64_t>{0, 1, 0, 1, 1}));
  }
  {
    SCOPED_TRACE("square with alternating edge values keeps 4 of its 8 symmetries");
    TestGraph t = cycle(4);
    // Edges 0-1 and 2-3 get 1.0, the other two 2.0. A quarter turn or a reflection through a
    // corner would swap the two values; the identity, the half turn and the two reflections
    // through edge midpoints remain, and they still carry each vertex to every other.
    t.values = {1.0, 2.0, 1.0, 2.0};
    const Found f = search(t, true);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.group, 4.0);
    EXPECT_EQ(std::vector<int64_t>(f.orbit.begin(), f.orbit.begin() + 4), one_orbit(4));
  }
  {
    SCOPED_TRACE("values within 1e-10 count as equal, larger gaps do not");
    TestGraph t = cycle(4);
    t.values = {1.0, 1.0 + 1e-12, 1.0 - 1e-12, 1.0};
    EXPECT_EQ(search(t, true).group, 8.0);
    // Only edge 3-0 differs now. The one symmetry left besides the identity exchanges 0 with 3 and
    // 1 with 2.
    t.values = {1.0, 1.0, 1.0, 1.0 + 1e-6};
    const Found f = search(t, true);
    EXPECT_EQ(f.group, 2.0);
    EXPECT_EQ(std::vector<int64_t>(f.orbit.begin(), f.orbit.begin() + 4), (std::vector<int64_t>{0, 1, 1, 0}));
  }
  {
    SCOPED_TRACE("Petersen with one edge valued apart: the stabiliser of an edge has order 8");
    TestGraph t = petersen();
    // The 15 edges of the Petersen graph are all equivalent, so fixing one leaves 120 / 15 = 8
    // symmetries. Some of them swap its ends 0 and 1, but none can move an end to vertex 2.
    t.values[0] = 5.0;  // edge 0-1
    const Found f = search(t, true);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.group, 8.0);
    EXPECT_EQ(f.orbit[0], f.orbit[1]);
    EXPECT_NE(f.orbit[0], f.orbit[2]);
  }
}

TEST(AutomorphismSearch, BudgetAndDeadlineEndTheSearchWithItsGenerators) {
  {
    SCOPED_TRACE("node budget");
    const Found f = search(petersen(), false, budget(3));
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.stopped, 1);
    EXPECT_GE(f.group, 1.0);
    // The generators found so far span a subgroup, and the order of a subgroup divides that of the
    // whole group.
    EXPECT_EQ(std::fmod(120.0, f.group), 0.0) << "a lower bound dividing the order";
    EXPECT_LT(f.group, 120.0);
  }
  {
    SCOPED_TRACE("deadline already passed");
    TickCounter counter{0, 0};
    const Found f = search(petersen(), false, deadline(0), &counter);
    ASSERT_EQ(f.status, 0);
    // The reason is told apart by its code: 1 for the node budget, 2 for the deadline. Both end
    // with status 0 and a usable, if partial, result.
    EXPECT_EQ(f.stopped, 2);
    EXPECT_EQ(f.generators, 0);
    EXPECT_EQ(f.group, 1.0);
  }
}

TEST(AutomorphismSearch, TerminationRequestEndsTheSearchWithItsMappedStatus) {
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_NE(env, nullptr);
  SymmGraph g;
  ASSERT_TRUE(build(complete(12), &g, false));
  // Set before the search starts, so the request is already pending when the search first looks at
  // it.
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  SymmSearchSettings settings;
  SymmetrySearch *s = nullptr;
  // Unlike the budget and the deadline, a termination request is reported as an error status and
  // hands back no search record.
  EXPECT_EQ(symm_graph_automorphisms(&s, env, &g, &settings, nullptr), limit_status_to_mip_nosol(13));
  EXPECT_EQ(s, nullptr);
  // Running the same graph and environment again shows that the interrupted search left both
  // usable.
  flag = 0;
  ASSERT_EQ(symm_graph_automorphisms(&s, env, &g, &settings, nullptr), 0);
  EXPECT_NEAR(symm_group_size(s, nullptr), factorial(12), 1e-3);
  symm_search_free(&s);
  // The environment was given the address of a local variable, so it is taken back before that
  // variable goes out of scope.
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  symm_graph_free(&g);
  env_close(&env);
}

TEST(AutomorphismSearch, GeneratorsOnColumnsOnly) {
  // Two identical columns 0 and 1, each the single entry of its own row
  // (vertices 2 and 3): recording only columns keeps the column cycles.
  TestGraph t = blank(4);
  // Columns and rows get different colours so that no column can be mapped to a row.
  t.colour = {0, 0, 1, 1};
  t.edge(0, 2);
  t.edge(1, 3);
  const Found all = search(t);
  ASSERT_EQ(all.status, 0);
  // The full search sees the one symmetry as two cycles, columns 0 and 1 together with rows 2 and
  // 3. This is the reference for the restricted run below.
  EXPECT_EQ(all.group, 2.0);
  SymmGraph g;
  ASSERT_TRUE(build(t, &g, false));
  SymmSearchSettings settings;
  settings.column_count = 2;
  settings.other_count = 2;
  settings.columns_only = 1;
  SymmetrySearch *s = nullptr;
  ASSERT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
  ASSERT_EQ(s->generator_count, 1);
  // One cycle (x, y, x) of the two columns; the rows' cycle is not recorded.
  ASSERT_EQ(s->gen_len[0], 3);
  EXPECT_EQ(s->gen[0][0], s->gen[0][2]);
  // Compared as a set because the cycle may start at either column.
  EXPECT_EQ(std::set<int64_t>(s->gen[0], s->gen[0] + 2), (std::set<int64_t>{0, 1}));
  EXPECT_EQ(symm_orbit_find(s, 1), 0);
  EXPECT_EQ(symm_orbit_find(s, 3), 3) << "orbits come from the recorded cycles only";
  symm_search_free(&s);
  symm_graph_free(&g);
}

namespace {

// k binary columns 0 .. k-1 and k continuous columns k .. 2k-1; row 2k + i
// holds binary i and continuous k + i; all rows alike.
TestGraph paired_columns(int64_t k) {
  TestGraph t = blank(3 * k);
  for (int64_t i = 0; i < k; ++i) {
    // The continuous columns take the lowest colour, which puts their cell ahead of the binaries'
    // in the initial partition. Taking simply the first cell with several vertices would therefore
    // branch on a continuous column.
    t.colour[i] = 1;
    t.colour[k + i] = 0;
    t.colour[2 * k + i] = 2;
    t.edge(i, 2 * k + i);
    t.edge(k + i, 2 * k + i);
  }
  return t;
}

}  // namespace

// Fixing binary i singles out its row 2k + i and, through it, continuous column k + i. Branching
// on the binaries alone therefore settles the whole graph, and the group is that of the k
// interchangeable rows: 6 for k = 3 and 120 for k = 5.
TEST(AutomorphismSearch, MipModeBranchesOnIntegerColumnsAndCompletesTheLeaf) {
  for (int64_t k : {3, 5}) {
    SCOPED_TRACE(k);
    const TestGraph t = paired_columns(k);
    std::string types(static_cast<size_t>(k), 'B');
    types.append(static_cast<size_t>(k), 'C');
    SymmGraph g;
    ASSERT_TRUE(build(t, &g, false));
    SymmSearchSettings settings;
    settings.column_count = 2 * k;
    settings.other_count = k;
    settings.columns_only = 1;
    settings.mip_mode = 1;
    settings.types = types.c_str();
    SymmetrySearch *s = nullptr;
    ASSERT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
    EXPECT_EQ(s->stopped, 0);
    EXPECT_DOUBLE_EQ(symm_group_size(s, nullptr), factorial(static_cast<int>(k)));
    for (int64_t i = 0; i < s->base_len; ++i) EXPECT_LT(s->base[i], k) << "branching on a continuous column";
    for (int64_t i = 0; i < k; ++i) {
      EXPECT_EQ(symm_orbit_find(s, i), 0);
      // The continuous columns are never branched on, yet they move along with their binaries and
      // must form one orbit with root k.
      EXPECT_EQ(symm_orbit_find(s, k + i), k);
      EXPECT_EQ(symm_orbit_find(s, 2 * k + i), 2 * k + i) << "rows are not recorded";
    }
    symm_search_free(&s);
    // All columns continuous: nothing to branch on, no generator.
    types.assign(static_cast<size_t>(2 * k), 'C');
    ASSERT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
    EXPECT_EQ(s->generator_count, 0);
    EXPECT_EQ(symm_group_size(s, nullptr), 1.0);
    symm_search_free(&s);
    symm_graph_free(&g);
  }
}

TEST(AutomorphismSearch, AllocationFailureGivesNoMemoryAndFreesEverything) {
  for (const TestGraph &t : {petersen(), triangles()}) {
    SymmGraph g;
    ASSERT_TRUE(build(t, &g, false));
    SymmSearchSettings settings;
    // A successful run counts the allocations, and the loop below then fails each of them in turn.
    const int64_t made = allocations_made([&] {
      SymmetrySearch *s = nullptr;
      EXPECT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
      symm_search_free(&s);
    });
    ASSERT_GT(made, 5);
    for (int64_t nth = 1; nth <= made; ++nth) {
      SCOPED_TRACE(nth);
      SymmetrySearch *s = nullptr;
      int st;
      {
        FailAllocation fail(nth);
        st = symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr);
        // Confirms that the failing run really reached allocation nth, so the count from the first
        // run applies.
        EXPECT_TRUE(fail.fired());
      }
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(s, nullptr);
      // s is null here; freeing it must do nothing.
      symm_search_free(&s);
    }
    symm_graph_free(&g);
  }
}

TEST(SymmetryGraph, BadInputIsRefused) {
  SymmGraph g;
  const int64_t colour[2] = {0, 0}, bad_colour[2] = {0, -1};
  // Vertex 2 is one past the end of a graph with two vertices.
  const int64_t edge_out[2] = {0, 2};
  const int64_t edge[2] = {0, 1};
  const double inf_value = INFINITY;
  EXPECT_EQ(symm_graph_from_edges(&g, 0, colour, 0, nullptr, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(symm_graph_from_edges(&g, 2, bad_colour, 0, nullptr, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(symm_graph_from_edges(&g, 2, colour, 1, edge_out, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(symm_graph_from_valued_edges(&g, 2, colour, 1, edge_out, &inf_value, nullptr), ZRVERR_BAD_ARGUMENT);
  // The edge is valid this time, so the infinite value alone must cause the refusal.
  EXPECT_EQ(symm_graph_from_valued_edges(&g, 2, colour, 1, edge, &inf_value, nullptr), ZRVERR_BAD_ARGUMENT);
  // A refused graph owns no arrays, which is why nothing is freed in this test.
  EXPECT_EQ(g.start, nullptr);
  // Each of the first three allocations has to be reached and its failure reported, with no partly
  // built arrays left in g.
  for (int64_t nth = 1; nth <= 3; ++nth) {
    FailAllocation fail(nth);
    EXPECT_EQ(symm_graph_from_edges(&g, 2, colour, 1, edge, nullptr), ZRVERR_NO_MEMORY);
    EXPECT_EQ(g.start, nullptr);
    EXPECT_EQ(g.adj, nullptr);
  }
}

namespace {

// The refined initial partition of a graph, freed with the fixture.
struct RefinedPartition {
  // Zeroed first, because the destructor frees both members even when an earlier step failed and
  // the later ones never ran.
  SymmGraph g{};
  SymmPartition p{};
  bool ok = false;
  explicit RefinedPartition(const TestGraph &t) {
    // The chain stops at the first failure, and ok then stays false for the test to assert on.
    ok = build(t, &g, false) && symm_partition_create(&p, &g, nullptr) == 0 && symm_initial_partition(&p, g.colour) == 0;
  }
  ~RefinedPartition() {
    symm_partition_free(&p);
    symm_graph_free(&g);
  }
};

}  // namespace

TEST(PartitionRefinement, CellsSplitAndUndoRestoresThem) {
  // C6 in one colour: one cell, which only individualisation splits.
  TestGraph t = cycle(6);
  RefinedPartition rp(t);
  ASSERT_TRUE(rp.ok);
  SymmPartition &p = rp.p;
  EXPECT_EQ(p.cell_count, 1);
  EXPECT_EQ(p.cells[p.cell[0]].size, 6);
  p.level = 0;
  // The undo call needs both marks from before the split: how far the trail of changes reached and
  // how many cells there were.
  const int64_t top = p.trail_top, cells = p.cell_count;
  ASSERT_EQ(symm_split_off(&p, 0, 0), 0);
  ASSERT_EQ(symm_refine(&p, 0, 0), 0);
  // {0}, {3}, {1, 5}, {2, 4} in some order of positions.
  EXPECT_EQ(p.cell_count, 4);
  // inv takes a vertex to its position and cell takes a position to its cell record; lab is the
  // inverse of inv.
  auto cell_of = [&](int64_t v) { return p.cell[p.inv[v]]; };
  EXPECT_EQ(cell_of(1), cell_of(5));
  EXPECT_EQ(cell_of(2), cell_of(4));
  EXPECT_NE(cell_of(1), cell_of(2));
  EXPECT_EQ(p.cells[cell_of(0)].size, 1);
  EXPECT_EQ(p.cells[cell_of(3)].size, 1);
  symm_undo_to(&p, top, cells);
  EXPECT_EQ(p.cell_count, 1);
  EXPECT_EQ(p.cells[p.cell[0]].size, 6);
  for (int64_t pos = 0; pos < 6; ++pos) {
    EXPECT_EQ(p.cell[pos], p.cell[0]);
    // Undoing need not restore the original order of the vertices within the cell, only keep lab
    // and inv inverse to each other.
    EXPECT_EQ(p.inv[p.lab[pos]], pos);
  }
  // The pool is whole again: all but one record are free.
  int64_t free_records = 0;
  // Free records are chained through link, and a negative index ends the chain. Six free and one
  // in use make seven records for six vertices.
  for (int32_t r = p.free_head; r >= 0; r = p.cells[r].link) ++free_records;
  EXPECT_EQ(free_records, 6);
}

TEST(PartitionRefinement, InitialCellsFollowColoursThenDegrees) {
  // A path 0-1-2-3 plus an isolated vertex 4, colours 1 1 1 1 0: the
  // isolated vertex first, then the ends (degree 1) before the middle.
  TestGraph t = blank(5);
  t.colour = {1, 1, 1, 1, 0};
  t.edge(0, 1);
  t.edge(1, 2);
  t.edge(2, 3);
  RefinedPartition rp(t);
  ASSERT_TRUE(rp.ok);
  SymmPartition &p = rp.p;
  // Position 0 holds vertex 4, positions 1 and 2 the ends 0 and 3, and positions 3 and 4 the
  // middle vertices 1 and 2.
  EXPECT_EQ(p.cell_count, 3);
  EXPECT_EQ(p.lab[0], 4);
  EXPECT_EQ(p.cells[p.cell[1]].size, 2);
  EXPECT_EQ(p.cells[p.cell[3]].size, 2);
  EXPECT_EQ(p.cell[p.inv[0]], p.cell[p.inv[3]]);
  EXPECT_EQ(p.cell[p.inv[1]], p.cell[p.inv[2]]);
  EXPECT_EQ(p.cell[1], p.cell[p.inv[0]]);
  // A splitter that only reaches singleton cells splits nothing: its queue
  // entry is replaced by -1.
  p.level = 0;
  ASSERT_EQ(symm_split_off(&p, 0, 0), 0);
  ASSERT_EQ(symm_refine(&p, 0, 0), 0);
  // Separating the two ends makes four cells. The middle vertices then differ, since each is next
  // to a different end, and their split makes five, all singletons.
  EXPECT_EQ(p.cell_count, 5);
  bool skipped = false;
  for (int64_t k = 0; k < p.cell_count; ++k) skipped |= p.queue[k] == -1;
  EXPECT_TRUE(skipped);
}
