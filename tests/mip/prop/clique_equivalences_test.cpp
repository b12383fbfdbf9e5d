// Clique equivalences: the small cases (same and opposite values, a cycle of
// three, columns outside every clique or not binary), contradictions (read
// through a view), bad input, a brute-force reachability check over random
// clique tables, a cycle of a million columns searched without recursion,
// allocation failures that make no relation and say so, and the pass on
// set-partitioning models.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "clique_models.h"
#include "alloc_failure.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_equivalences.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/solve_record.h"

namespace {

struct Table {
  CliqueTable *t = nullptr;
  ~Table() { clique_table_free(&t); }
};
struct Forest {
  AggForest *f = nullptr;
  ~Forest() { prop_agg_free(&f); }
};

// A table with incidence lists over n columns holding the cliques, a forest
// for the same columns, all columns binary on [0, 1].
struct Pass {
  Table tab;
  Forest fo;
  std::string types;
  std::vector<double> lb, ub;
  Pass(int32_t n, const std::vector<std::vector<int32_t>> &cliques, bool compact = false) : types(n, 'B') {
    EXPECT_EQ(clique_table_create(&tab.t, n, 1, nullptr), 0);
    for (const auto &c : cliques)
      EXPECT_EQ(clique_table_add(tab.t, static_cast<int32_t>(c.size()), c.data(), 0, nullptr, nullptr), 0);
    if (compact) {
      EXPECT_EQ(clique_table_compact(tab.t, nullptr, nullptr, nullptr), 0);
    }
    EXPECT_EQ(prop_agg_create(&fo.f, 0, n, 0, nullptr), 0);
    lb.assign(n, 0.0);
    ub.assign(n, 1.0);
  }
  int run(Environment *env = nullptr, const CliqueTable *table = nullptr) {
    return clique_equivalences(env, table ? table : tab.t, fo.f, types.c_str(), lb.data(), ub.data());
  }
};

// x_column = a*x_root + b as the forest reads it.
struct Through {
  int32_t root;
  double a, b;
  bool operator==(const Through &o) const { return root == o.root && a == o.a && b == o.b; }
};
Through through(AggForest *f, int32_t c) {
  Through t{};
  t.root = prop_agg_find(f, c, &t.a, &t.b, nullptr);
  return t;
}

struct SmallCase {
  const char *what;
  int32_t n;
  std::string types;
  std::vector<std::vector<int32_t>> cliques;
  int32_t relations;
  std::vector<Through> want;  // per column
};

TEST(CliqueEquivalences, SmallCases) {
  const SmallCase cases[] = {
      {"{x, y'} and {x', y}: y = x", 2, "BB", {{1, -2}, {-1, 2}}, 1, {{0, 1, 0}, {0, 1, 0}}},
      {"{x, y} and {x', y'}: y = 1 - x", 2, "BB", {{1, 2}, {-1, -2}}, 1, {{0, 1, 0}, {0, -1, 1}}},
      {"a cycle of three: z = y = x", 3, "BBB", {{1, -2}, {2, -3}, {3, -1}}, 2,
       {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
      {"column 2 in no clique, column 3 a lone literal", 4, "BBBB", {{1, -2}, {-1, 2}, {4, -1}}, 1,
       {{0, 1, 0}, {0, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
      {"one implication only: no equivalence", 2, "BB", {{1, -2}}, 0, {{0, 1, 0}, {1, 1, 0}}},
      // An integer column never starts a search and is no target: the cliques
      // that would make z = x relate nothing to it.
      {"an integer column takes no part", 3, "BBI", {{1, -2}, {-1, 2}, {1, -3}, {3, -2}, {-1, 3}}, 1,
       {{0, 1, 0}, {0, 1, 0}, {2, 1, 0}}},
      {"only the integer column links the two", 3, "BBI", {{1, -3}, {3, -2}, {2, -3}, {3, -1}}, 0,
       {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
      // Column 0 at either value forces column 1 to 0: implications, no cycle.
      {"both literals of column 0 in one clique", 3, "BBB", {{1, -1, 2}, {-3, 2}}, 0,
       {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
  };
  for (const SmallCase &c : cases)
    for (bool compact : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (compact ? ", compacted" : ""));
      Pass p(c.n, c.cliques, compact);
      p.types = c.types;
      ASSERT_EQ(p.run(), 0);
      EXPECT_EQ(prop_agg_count(p.fo.f), c.relations);
      for (int32_t j = 0; j < c.n; ++j) {
        EXPECT_TRUE(through(p.fo.f, j) == c.want[j]) << "column " << j;
        EXPECT_EQ(p.lb[j], 0.0);
        EXPECT_EQ(p.ub[j], 1.0);
      }
    }
}

// Columns at both values in one component: every column of it is related
// and a domain is emptied. The first table: x = y and x = 1 - y at once,
// read through a view. In the second every column is forced both ways; a
// search in which the frontier passes a target still on the depth-first
// path must keep that target in the clique's cache, or column 2 is left
// out.
TEST(CliqueEquivalences, Contradictions) {
  const struct {
    int32_t n;
    std::vector<std::vector<int32_t>> cliques;
  } tables[] = {{2, {{1, -2}, {-1, 2}, {1, 2}, {-1, -2}}}, {3, {{1, 3, -2}, {1, -2, -3}, {2, -1}}}};
  for (const auto &[n, cliques] : tables) {
    Pass p(n, cliques);
    CliqueTable *view = nullptr;
    ASSERT_EQ(clique_table_copy(&view, p.tab.t, 0, nullptr), 0);
    ASSERT_EQ(p.run(nullptr, view), 0);
    clique_table_free(&view);
    bool emptied = false;
    for (int32_t j = 0; j < n; ++j) {
      emptied |= p.lb[j] > p.ub[j];
      EXPECT_EQ(through(p.fo.f, j).root, through(p.fo.f, 0).root) << n << " column " << j;
    }
    EXPECT_TRUE(emptied) << n;
  }
}

TEST(CliqueEquivalences, BadInput) {
  Pass p(2, {{1, -2}, {-1, 2}});
  EXPECT_EQ(clique_equivalences(nullptr, nullptr, p.fo.f, p.types.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(clique_equivalences(nullptr, p.tab.t, nullptr, p.types.c_str(), nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(clique_equivalences(nullptr, p.tab.t, p.fo.f, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  Forest small;
  ASSERT_EQ(prop_agg_create(&small.f, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(clique_equivalences(nullptr, p.tab.t, small.f, p.types.c_str(), nullptr, nullptr), ZRVERR_INDEX_RANGE);
  Table empty, unlisted;
  ASSERT_EQ(clique_table_create(&empty.t, 0, 1, nullptr), 0);
  EXPECT_EQ(clique_equivalences(nullptr, empty.t, p.fo.f, p.types.c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_create(&unlisted.t, 2, 0, nullptr), 0);  // no incidence lists
  for (const auto &c : {std::vector<int32_t>{1, -2}, std::vector<int32_t>{-1, 2}})
    ASSERT_EQ(clique_table_add(unlisted.t, 2, c.data(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(clique_equivalences(nullptr, unlisted.t, p.fo.f, p.types.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(prop_agg_count(p.fo.f), 0);
  // Null bounds: the relation is still made.
  EXPECT_EQ(clique_equivalences(nullptr, p.tab.t, p.fo.f, p.types.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(prop_agg_count(p.fo.f), 1);
}

// Random clique tables: the implication graph on the assignments (column j
// at value v; a true literal makes every other literal of its cliques
// false) closed by brute force. Two columns belong together exactly when
// an assignment of one and one of the other imply each other; the forest
// must group the columns so, relate them with the right sign, and empty a
// domain in every group where a column implies its own other value.
void check_random(std::mt19937 &rng, int32_t n, int32_t max_cliques, int trial) {
  const int32_t nodes = 2 * n;  // node 2j + v: column j at v
  std::vector<std::vector<int32_t>> cliques;
  const int32_t count = 1 + static_cast<int32_t>(rng() % max_cliques);
  for (int32_t q = 0; q < count; ++q) {
    const int32_t size = 2 + static_cast<int32_t>(rng() % 3);
    std::vector<int32_t> lits;
    while (static_cast<int32_t>(lits.size()) < size) {
      const int32_t j = static_cast<int32_t>(rng() % n);
      const int32_t L = rng() % 2 ? j + 1 : -(j + 1);
      bool dup = false;
      for (int32_t M : lits) dup |= M == L;
      // Both literals of a column are allowed, the same literal twice not.
      if (!dup) lits.push_back(L);
      if (static_cast<int32_t>(lits.size()) >= 2 * n) break;
    }
    cliques.push_back(lits);
  }
  std::vector<std::vector<char>> reach(nodes, std::vector<char>(nodes, 0));
  auto node_of = [](int32_t L, bool truth) { return 2 * clique_literal_column(L) + ((L > 0) == truth ? 1 : 0); };
  for (int32_t v = 0; v < nodes; ++v) reach[v][v] = 1;
  for (const auto &c : cliques)
    for (size_t a = 0; a < c.size(); ++a)
      for (size_t b = 0; b < c.size(); ++b)
        if (a != b) reach[node_of(c[a], true)][node_of(c[b], false)] = 1;
  for (int32_t k = 0; k < nodes; ++k)
    for (int32_t i = 0; i < nodes; ++i)
      if (reach[i][k])
        for (int32_t j = 0; j < nodes; ++j) reach[i][j] |= reach[k][j];
  auto equiv = [&](int32_t u, int32_t v) { return reach[u][v] && reach[v][u]; };

  Pass p(n, cliques, trial % 2 == 1);
  ASSERT_EQ(p.run(), 0);
  std::vector<Through> t(n);
  for (int32_t j = 0; j < n; ++j) t[j] = through(p.fo.f, j);
  std::vector<char> contradictory(n);
  for (int32_t j = 0; j < n; ++j) contradictory[j] = equiv(2 * j, 2 * j + 1);
  ::testing::Message msg;
  msg << "trial " << trial << ":";
  for (const auto &c : cliques) {
    msg << " {";
    for (int32_t L : c) msg << " " << L;
    msg << " }";
  }
  const std::string where = msg.GetString();
  for (int32_t c = 0; c < n; ++c) {
    bool emptied = false;
    for (int32_t d = 0; d < n; ++d) {
      const bool same = equiv(2 * c + 1, 2 * d + 1), opposite = equiv(2 * c + 1, 2 * d);
      ASSERT_EQ(t[c].root == t[d].root, same || opposite) << where << " columns " << c << ", " << d;
      if (t[c].root == t[d].root) emptied |= p.lb[d] > p.ub[d];
      if (contradictory[c] || c == d || !(same || opposite)) continue;
      const bool sign_ok = same ? t[c].a == t[d].a && t[c].b == t[d].b : t[c].a == -t[d].a && t[c].b + t[d].b == 1.0;
      EXPECT_TRUE(sign_ok) << where << " columns " << c << ", " << d;
    }
    if (contradictory[c]) {
      EXPECT_TRUE(emptied) << where << " column " << c;
    } else {
      EXPECT_EQ(p.lb[c], 0.0) << where;
      EXPECT_EQ(p.ub[c], 1.0) << where;
    }
  }
}

TEST(CliqueEquivalences, RandomTablesMatchBruteForceReachability) {
  std::mt19937 rng(20261228);
  for (int trial = 0; trial < 10000; ++trial) {
    const int32_t n = 2 + static_cast<int32_t>(rng() % 7);
    check_random(rng, n, 2 * n, trial);
    if (HasFatalFailure()) return;
  }
  // Larger tables: deeper searches, longer frontiers and caches.
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 10 + static_cast<int32_t>(rng() % 31);
    check_random(rng, n, n + static_cast<int32_t>(rng() % (2 * n)), trial);
    if (HasFatalFailure()) return;
  }
}

// Cliques {x_j, x_{j+1}'} around a cycle: every column equals the others.
std::vector<std::vector<int32_t>> cycle(int32_t n) {
  std::vector<std::vector<int32_t>> c(n);
  for (int32_t j = 0; j < n; ++j) c[j] = {j + 1, -((j + 1) % n + 1)};
  return c;
}

// A search a million frames deep runs on its own stack.
TEST(CliqueEquivalences, MillionColumnCycle) {
  constexpr int32_t n = 1000000;
  Pass p(n, cycle(n));
  ASSERT_EQ(p.run(), 0);
  EXPECT_EQ(prop_agg_count(p.fo.f), n - 1);
  const Through first = through(p.fo.f, 0);
  for (int32_t j = 0; j < n; ++j) ASSERT_TRUE(through(p.fo.f, j) == first) << j;
  EXPECT_EQ(first.a, 1.0);
  EXPECT_EQ(first.b, 0.0);
}

// Every allocation of the pass may fail, the second block of frames
// included (the cycle is deeper than one block): status 0, no relation, no
// bound moved, and a warning.
class CliqueEquivalenceMemory : public MipTest {};

TEST_F(CliqueEquivalenceMemory, FailureMakesNoRelationAndWarns) {
  constexpr int32_t n = 30000;
  int failures = 0;
  for (int64_t k = 1; k <= 20; ++k) {
    Pass p(n, cycle(n));
    warnings.clear();
    int st;
    bool fired;
    {
      FailAllocation fail(k);
      st = p.run(env);
      fired = fail.fired();
    }
    EXPECT_EQ(st, 0);
    if (!fired) {
      EXPECT_EQ(prop_agg_count(p.fo.f), n - 1);
      EXPECT_EQ(warnings, "");
      break;
    }
    ++failures;
    EXPECT_EQ(prop_agg_count(p.fo.f), 0) << k;
    EXPECT_EQ(p.lb, std::vector<double>(n, 0.0));
    EXPECT_EQ(p.ub, std::vector<double>(n, 1.0));
    EXPECT_NE(warnings.find("Clique equivalences skipped"), std::string::npos) << k;
  }
  EXPECT_GE(failures, 4);  // work arrays, clique states, two frame blocks
}

// The clique tables of set-partitioning models read off their rows: the
// pass runs with work linear in the table (the frontiers let each of
// nw04's long cliques be scanned about once, where listing the arcs would
// take some 10^10 steps). The times are printed.
class CliqueEquivalenceModels : public MipTest {};

TEST_F(CliqueEquivalenceModels, PartitioningModels) {
  int read = 0;
  for (const char *name : {"air04", "nw04", "fast0507", "10teams"}) {
    if (!load(name)) continue;
    ++read;
    const int32_t n = ZRVgetnumcols(env, lp);
    MipSolveRecord *rec = cliquetest::model_clique_record(env, lp);
    ASSERT_NE(rec, nullptr) << name;
    std::vector<char> types(n);
    ASSERT_EQ(ZRVgetctype(env, lp, types.data(), 0, n - 1), 0);
    Forest fo;
    ASSERT_EQ(prop_agg_create(&fo.f, 0, n, 0, nullptr), 0);
    const TickCounter *ticks = env_counter(env);
    const uint64_t before = ticks->count;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clique_equivalences(env, rec->cliques, fo.f, types.data(), rec->glob_lb, rec->glob_ub), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint64_t work = (ticks->count - before) >> ticks->shift;
    const int64_t size = clique_table_literal_total(rec->cliques) + clique_table_count(rec->cliques) + n;
    EXPECT_LE(work, 10 * static_cast<uint64_t>(size)) << name;
    const long binaries = std::count(types.begin(), types.end(), 'B');
    std::printf("%s: %d columns (%ld binary), %d cliques, %lld literals: %d relations, %llu work units, %.1f ms\n",
                name, n, binaries, clique_table_count(rec->cliques),
                static_cast<long long>(clique_table_literal_total(rec->cliques)), prop_agg_count(fo.f),
                static_cast<unsigned long long>(work), ms);
    mipdata_solve_record_free(env, &rec);
  }
  if (!read) GTEST_SKIP() << "no partitioning model under ZARNO_TEST_DATA";
}

}  // namespace
