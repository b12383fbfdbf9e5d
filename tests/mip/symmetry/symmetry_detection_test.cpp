// Symmetry detection on small models built through the exported interface:
// group orders known by hand (interchangeable one-column blocks, pigeonhole
// problems), the graph's vertex and edge counts, the 1e-10 rule for equal
// coefficients, what the colours keep apart (ranged rows by their range,
// column types, the order of a type-2 set), the orbit lists and the
// aggregation of continuous orbits, the group-size line, models not
// examined, the tick budget and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/symmetry/automorphism_search.h"
#include "mip/symmetry/model_graph.h"
#include "mip/symmetry/symmetry_detection.h"
#include "mip/mip_fixture.h"
#include "runtime/errors.h"
#include "runtime/limits.h"

namespace {

double factorial(int k) {
  double f = 1;
  for (int i = 2; i <= k; ++i) f *= i;
  return f;
}

// The members of every orbit of two or more elements, each orbit from its
// representative along the list; checks the list structure on the way.
std::vector<std::set<int>> orbits_of(const OrbitLists *o) {
  std::vector<std::set<int>> out;
  std::vector<int> seen(o->n, 0);
  for (int e = 0; e < o->n; ++e) {
    if (o->next[e] < 0 || seen[e]) continue;
    std::set<int> orbit;
    int reps = 0, x = e;
    do {
      EXPECT_FALSE(seen[x]) << "element " << x << " on two lists";
      seen[x] = 1;
      orbit.insert(x);
      reps += o->representative[x];
      x = o->next[x];
      if (x < 0) {
        ADD_FAILURE() << "list of " << e << " is not circular";
        break;
      }
    } while (x != e);
    EXPECT_EQ(reps, 1) << "orbit of " << e;
    out.push_back(orbit);
  }
  for (int e = 0; e < o->n; ++e) {
    if (o->next[e] < 0) {
      EXPECT_EQ(o->representative[e], 0);
    }
  }
  return out;
}

struct Lists {
  OrbitLists *cols = nullptr, *rows = nullptr;
  Lists(int n, int m) {
    int st = 0;
    cols = orbit_lists_create(n, &st);
    rows = orbit_lists_create(m, &st);
  }
  ~Lists() {
    orbit_lists_free(&cols);
    orbit_lists_free(&rows);
  }
};

class SymmetryDetectionTest : public MipTest {
 protected:
  // Columns with the given objective, bounds and types ('C', 'B', 'I').
  void columns(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
               const std::string &types = "") {
    const int n = static_cast<int>(obj.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, const_cast<double *>(obj.data()), const_cast<double *>(lb.data()),
                         const_cast<double *>(ub.data()), nullptr, nullptr),
              0);
    if (!types.empty()) {
      std::string t = types;
      ASSERT_EQ(ZRVcopyctype(env, lp, t.data()), 0) << errors;
    }
  }
  void same_columns(int n, char type, double obj = 1.0, double lb = 0.0, double ub = 1.0) {
    columns(std::vector<double>(n, obj), std::vector<double>(n, lb), std::vector<double>(n, ub),
            type == 'C' ? std::string() : std::string(n, type));
  }
  // A detection with the summary; mip 1 and cols 1 as the MIP runs it.
  SymmDetectSummary detect(int mip, int cols, OrbitLists *c = nullptr, OrbitLists *r = nullptr, int *status = nullptr,
                           int64_t budget = 0, int32_t *hit = nullptr) {
    SymmDetectSummary sum{};
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    const int st = symm_detect(env, lp, nullptr, c, r, nullptr, nullptr, budget, hit, mip, cols, &sum);
    if (status)
      *status = st;
    else
      EXPECT_EQ(st, 0);
    return sum;
  }
  SymmModelGraph graph(int mip) {
    SymmModelGraph g{};
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(symm_model_graph_build(env, lp, nullptr, nullptr, mip, nullptr, &g, nullptr), 0);
    return g;
  }
  // k columns, each the single entry of its own row, all rows alike.
  void one_column_blocks(int k, char type) {
    same_columns(k, type);
    for (int j = 0; j < k; ++j) add_row({{j, 1.0}}, 'L', 1.0);
  }
  // The pigeonhole problem with n + 1 pigeons and n holes: x(p,h) binary,
  // each pigeon in at least one hole, each hole at most one pigeon.
  void pigeonhole(int n) {
    same_columns((n + 1) * n, 'B');
    for (int p = 0; p <= n; ++p) {
      std::vector<std::pair<int, double>> t;
      for (int h = 0; h < n; ++h) t.push_back({p * n + h, 1.0});
      add_row(t, 'G', 1.0);
    }
    for (int h = 0; h < n; ++h) {
      std::vector<std::pair<int, double>> t;
      for (int p = 0; p <= n; ++p) t.push_back({p * n + h, 1.0});
      add_row(t, 'L', 1.0);
    }
  }
};

TEST(OrbitLists, MergeJoinsListsKeepsOneRepresentativeAndIgnoresMembers) {
  int st = -1;
  OrbitLists *o = orbit_lists_create(6, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(o, nullptr);
  for (int e = 0; e < 6; ++e) EXPECT_EQ(o->next[e], -1);
  // Two lone elements, then a lone element into a list, then two lists.
  orbit_lists_merge(o, 0, 1);
  orbit_lists_merge(o, 2, 3);
  orbit_lists_merge(o, 3, 4);
  EXPECT_EQ(o->links, 3);
  EXPECT_EQ(orbits_of(o), (std::vector<std::set<int>>{{0, 1}, {2, 3, 4}}));
  orbit_lists_merge(o, 1, 4);
  EXPECT_EQ(o->links, 4);
  std::vector<std::set<int>> one = orbits_of(o);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (std::set<int>{0, 1, 2, 3, 4}));
  // b's members enter just before a: 1's predecessor is now one of b's.
  EXPECT_TRUE(o->next[o->next[1]] != 1);
  // Members of one list: nothing; indices outside the record: nothing.
  for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 4}, {3, 2}, {2, 2}, {0, 6}, {-1, 0}}) {
    orbit_lists_merge(o, a, b);
    EXPECT_EQ(o->links, 4);
  }
  EXPECT_EQ(o->next[5], -1);
  orbit_lists_free(&o);
  EXPECT_EQ(o, nullptr);
  orbit_lists_free(&o);
  {
    FailAllocation fail(1);
    st = 0;
    EXPECT_EQ(orbit_lists_create(4, &st), nullptr);
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
  }
}

TEST(SymmetryGroupLine, WholeNumberBelowTenToTheSevenElseMantissaAndExponent) {
  struct Case {
    double order;
    const char *line;
  } cases[] = {
      {1, ""},
      {2, "Found 2 symmetric permutations.\n"},
      {24, "Found 24 symmetric permutations.\n"},
      {3628800, "Found 3628800 symmetric permutations.\n"},
      {factorial(20), "Found 2.432902e+18 symmetric permutations.\n"},
  };
  for (const Case &c : cases) {
    char buf[128];
    const size_t len = symm_group_size_line(buf, sizeof buf, c.order, std::log10(c.order));
    EXPECT_EQ(std::string(buf), c.line) << c.order;
    EXPECT_EQ(len, std::string(c.line).size());
  }
  // A group of 12! (above 10^7) takes the mantissa form.
  char buf[128];
  symm_group_size_line(buf, sizeof buf, factorial(12), std::log10(factorial(12)));
  EXPECT_EQ(std::string(buf), "Found 4.790016e+8 symmetric permutations.\n");
}

TEST_F(SymmetryDetectionTest, IdenticalOneColumnBlocksGiveKFactorial) {
  for (int k : {3, 5, 8}) {
    SCOPED_TRACE(k);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "blocks");
    one_column_blocks(k, 'I');
    const SymmDetectSummary s = detect(1, 1);
    EXPECT_EQ(s.searched, 1);
    EXPECT_EQ(s.stopped, 0);
    EXPECT_EQ(s.group_size, factorial(k));
    EXPECT_NEAR(s.log10_group_size, std::log10(factorial(k)), 1e-9);
    // Plain graph: columns and rows, one edge per entry.
    EXPECT_EQ(s.vertices, 2 * k);
    EXPECT_EQ(s.edges, k);
  }
}

TEST_F(SymmetryDetectionTest, PigeonholeGroupIsPigeonsFactorialTimesHolesFactorial) {
  for (int n : {2, 3, 4, 5}) {
    SCOPED_TRACE(n);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "php");
    pigeonhole(n);
    const SymmDetectSummary s = detect(1, 1);
    EXPECT_EQ(s.stopped, 0);
    EXPECT_EQ(s.group_size, factorial(n + 1) * factorial(n));
  }
}

// x and y alike, z apart; rows x + z >= 1 and a second row over y and z.
// Only a second row of the same kind, side and range makes x and y
// interchangeable.
TEST_F(SymmetryDetectionTest, RangedRowsAreKeptApartByTheirRange) {
  struct Case {
    const char *what;
    char first_sense;
    double first_range;
    char second_sense;
    double second_range;
    double group;
  } cases[] = {
      {"'G' and ranged with the same rhs", 'G', 0, 'R', 1, 1},
      {"ranged rows of different ranges", 'R', 1, 'R', 2, 1},
      {"ranged rows of one range", 'R', 1, 'R', 1, 2},
      {"two 'G' rows", 'G', 0, 'G', 0, 2},
  };
  for (const Case &c : cases) {
    for (int mip : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (mip ? " (MIP mode)" : " (continuous)"));
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "ranged");
      columns({1, 1, 2}, {0, 0, 0}, {4, 4, 4}, mip ? "III" : "");
      add_row({{0, 1.0}, {2, 1.0}}, c.first_sense, 1.0, c.first_range);
      add_row({{1, 1.0}, {2, 1.0}}, c.second_sense, 1.0, c.second_range);
      Lists l(3, 2);
      const SymmDetectSummary s = mip ? detect(1, 1) : detect(0, 0, l.cols, l.rows);
      EXPECT_EQ(s.group_size, c.group);
      if (!mip) {
        EXPECT_EQ(orbits_of(l.cols).size(), c.group > 1 ? 1u : 0u);
        EXPECT_EQ(orbits_of(l.rows).size(), c.group > 1 ? 1u : 0u);
      }
    }
  }
}

TEST_F(SymmetryDetectionTest, PlainGraphForEqualCoefficientsElseCoefficientVertices) {
  // Set covering, 4 columns and 3 rows of 1s: plain bipartite graph.
  same_columns(4, 'B');
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  add_row({{1, 1}, {2, 1}, {3, 1}}, 'G', 1);
  add_row({{0, 1}, {3, 1}}, 'G', 1);
  SymmModelGraph g = graph(1);
  EXPECT_EQ(g.general, 0);
  EXPECT_EQ(g.vertex_count, 7);
  EXPECT_EQ(g.edge_count, 7);
  symm_model_graph_free(&g);
  // Column 2 (alone in row 1) and column 0 (outside row 1) stay; 1 and 3
  // change places with rows 0 and 2.
  EXPECT_EQ(detect(1, 1).group_size, 2);
  // A coefficient of 2 for column 1 in row 1 forbids that: coefficient
  // vertices per row (more columns than rows), one per distinct value of a
  // row: 1 + 2 + 1, each joined to its row.
  ASSERT_EQ(ZRVchgcoef(env, lp, 1, 1, 2.0), 0);
  g = graph(1);
  EXPECT_EQ(g.general, 1);
  EXPECT_EQ(g.per_column, 0);
  EXPECT_EQ(g.value_count, 4);
  EXPECT_EQ(g.vertex_count, 7 + 4);
  EXPECT_EQ(g.edge_count, 7 + 4);
  symm_model_graph_free(&g);
  EXPECT_EQ(detect(1, 1).group_size, 1);
  // Memory emphasis builds them per column: 1 + 2 + 1 + 1.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  g = graph(1);
  EXPECT_EQ(g.per_column, 1);
  EXPECT_EQ(g.value_count, 5);
  EXPECT_EQ(g.edge_count, 7 + 5);
  symm_model_graph_free(&g);
  EXPECT_EQ(detect(1, 1).group_size, 1);
}

TEST_F(SymmetryDetectionTest, CoefficientsWithinTenToTheMinusTenOfTheRunsFirstShareAVertex) {
  struct Case {
    std::vector<double> row;
    int vertices;
  } cases[] = {
      {{1, 1 + 5e-11, 1}, 1},
      {{1, 1 + 2e-10, 1}, 2},
      {{1, 1 + 0.6e-10, 1 + 1.2e-10}, 2},
      {{1, 2, 3}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row[1]);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "values");
    same_columns(4, 'C');
    add_row({{0, c.row[0]}, {1, c.row[1]}, {2, c.row[2]}}, 'L', 1);
    add_row({{3, 7.0}}, 'L', 1);  // a second value: coefficient vertices
    SymmModelGraph g = graph(0);
    EXPECT_EQ(g.general, 1);
    EXPECT_EQ(g.value_count, c.vertices + 1);
    symm_model_graph_free(&g);
  }
}

TEST_F(SymmetryDetectionTest, ColumnTypesAndATypeTwoSetKeepColumnsApart) {
  // Three columns alike in one row x0 + x1 + x2 <= 2 and one x0 + x1 + x2 >= 0.
  struct Case {
    std::string types;
    char set;  // 0: no set
    double group;
  } cases[] = {
      {"III", 0, 6}, {"BII", 0, 2}, {"BBB", 0, 6}, {"III", '1', 6}, {"III", '2', 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.types + (c.set ? std::string(" set ") + c.set : std::string()));
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "types");
    columns({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, c.types);
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 0);
    if (c.set) {
      char t = c.set;
      int beg = 0, ind[3] = {0, 1, 2};
      double wt[3] = {1, 2, 3};
      ASSERT_EQ(ZRVaddsos(env, lp, 1, 3, &t, &beg, ind, wt, nullptr), 0) << errors;
    }
    // The types are part of the colours; a type-2 set's members carry
    // their positions, so not even its reversal (x0 with x2) is left.
    EXPECT_EQ(detect(1, 1).group_size, c.group);
  }
}

TEST_F(SymmetryDetectionTest, WithoutMipModeOnlyContinuousColumnsShareOrbits) {
  for (char type : {'C', 'I', 'B'}) {
    SCOPED_TRACE(type);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "lp");
    one_column_blocks(4, type);
    Lists l(4, 4);
    const SymmDetectSummary s = detect(0, 0, l.cols, l.rows);
    if (type == 'C') {
      EXPECT_EQ(s.group_size, factorial(4));
      EXPECT_EQ(orbits_of(l.cols), (std::vector<std::set<int>>{{0, 1, 2, 3}}));
      EXPECT_EQ(orbits_of(l.rows), (std::vector<std::set<int>>{{0, 1, 2, 3}}));
    } else {
      EXPECT_EQ(s.group_size, 1);
      EXPECT_TRUE(orbits_of(l.cols).empty());
      EXPECT_TRUE(orbits_of(l.rows).empty());
    }
  }
}

TEST_F(SymmetryDetectionTest, AggregationMakesTheMembersOfEachContinuousOrbitEqual) {
  // Ten continuous columns, each alone in its row; 2, 5 and 9 alike, every
  // other one with an objective of its own. Column 0 and 1 are integer and
  // otherwise alike: never aggregated.
  std::vector<double> obj(10), lb(10, 0.0), ub(10, 5.0);
  for (int j = 0; j < 10; ++j) obj[j] = j + 1;
  obj[2] = obj[5] = obj[9] = 50;
  obj[0] = obj[1] = 70;
  columns(obj, lb, ub, "IICCCCCCCC");
  for (int j = 0; j < 10; ++j) add_row({{j, 1.0}}, 'L', 4);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  AggForest *forest = nullptr;
  ASSERT_EQ(prop_agg_create(&forest, 10, 10, 0, nullptr), 0);
  int32_t hit = -1;
  EXPECT_EQ(symm_aggregate_continuous(env, lp, nullptr, forest, lb.data(), ub.data(), 0, &hit), 0);
  EXPECT_EQ(hit, 0);
  // One orbit of three: two relations, all three at one root with x = x_root.
  EXPECT_EQ(forest->relation_count, 2);
  double a = 0, b = 0;
  const int32_t root = prop_agg_find(forest, 2, nullptr, nullptr, nullptr);
  for (int j : {2, 5, 9}) {
    EXPECT_EQ(prop_agg_find(forest, j, &a, &b, nullptr), root);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 0.0);
  }
  for (int j : {0, 1, 3, 4, 6, 7, 8}) EXPECT_EQ(prop_agg_find(forest, j, nullptr, nullptr, nullptr), j);
  prop_agg_free(&forest);
  EXPECT_EQ(symm_aggregate_continuous(env, lp, nullptr, nullptr, lb.data(), ub.data(), 0, &hit), ZRVERR_NULL_POINTER);
}

TEST_F(SymmetryDetectionTest, ModelsNotExaminedReturnZeroAndPrintNothing) {
  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 5), 0);
  struct Case {
    const char *what;
    int cols, rows;
  } cases[] = {{"one column", 1, 3}, {"one row", 3, 1}, {"two non-zeros", 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "tiny");
    same_columns(c.cols, 'C');
    if (c.rows == 1) {
      add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 1);
    } else {
      for (int i = 0; i < c.rows; ++i) add_row({{i % c.cols, 1}}, 'L', 1);
    }
    Lists l(c.cols, c.rows);
    const SymmDetectSummary s = detect(0, 0, l.cols, l.rows);
    EXPECT_EQ(s.searched, 0);
    EXPECT_TRUE(orbits_of(l.cols).empty());
    EXPECT_TRUE(orbits_of(l.rows).empty());
  }
  // Quadratic problem types: not examined, whatever their linear part.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "qp");
  one_column_blocks(4, 'C');
  for (int32_t type : {PROBTYPE_QP, PROBTYPE_MIQP, PROBTYPE_QCP, PROBTYPE_MIQCP}) {
    SCOPED_TRACE(type);
    lp->probtype = type;
    Lists l(4, 4);
    EXPECT_EQ(detect(0, 0, l.cols, l.rows).searched, 0);
    EXPECT_TRUE(orbits_of(l.cols).empty());
  }
  lp->probtype = PROBTYPE_LP;
  EXPECT_EQ(detect(0, 0).group_size, factorial(4));
  // A quick detection of a non-trivial group prints no line either: no
  // progress line came before it.
  ZRVfreeprob(env, &lp);
  lp = ZRVcreateprob(env, &st, "quick");
  pigeonhole(4);
  EXPECT_GT(detect(1, 1).group_size, 1);
  EXPECT_EQ(out, "");
}

TEST_F(SymmetryDetectionTest, BudgetSpentOnTheGraphEndsWithNothingFoundAndTheLimitHit) {
  one_column_blocks(6, 'C');
  Lists l(6, 6);
  int st = -1;
  int32_t hit = -1;
  SymmDetectSummary s = detect(0, 0, l.cols, l.rows, &st, 1, &hit);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(s.searched, 0);
  EXPECT_TRUE(orbits_of(l.cols).empty());
  // A budget that covers the whole detection: found, and no limit hit.
  s = detect(0, 0, l.cols, l.rows, &st, int64_t{1} << 40, &hit);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(s.group_size, factorial(6));
}

TEST_F(SymmetryDetectionTest, AllocationFailuresGiveNoMemoryAndFillNoOrbits) {
  pigeonhole(3);
  // A coefficient of 2 in the first pigeon row: coefficient vertices (the
  // row copy and the value colours) are made too.
  int i = 0, j = 0;
  ASSERT_EQ(ZRVchgcoef(env, lp, i, j, 2.0), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    {
      // A first run makes what stays with the problem (its MIP data).
      Lists l(12, 7);
      detect(mode, mode, mode ? nullptr : l.cols, mode ? nullptr : l.rows);
    }
    const int64_t made = allocations_made([&] {
      Lists l(12, 7);
      detect(mode, mode, mode ? nullptr : l.cols, mode ? nullptr : l.rows);
    });
    ASSERT_GT(made, 8);
    for (int64_t nth = 3; nth <= made; ++nth) {  // the first two make the lists
      SCOPED_TRACE(nth);
      Lists l(12, 7);
      int st = 0;
      {
        FailAllocation fail(nth - 2);
        detect(mode, mode, mode ? nullptr : l.cols, mode ? nullptr : l.rows, &st);
        EXPECT_TRUE(fail.fired());
      }
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_TRUE(orbits_of(l.cols).empty());
    }
  }
}


TEST_F(SymmetryDetectionTest, TerminationRequestEndsWithTheMappedStatusAndNoOrbits) {
  one_column_blocks(12, 'C');
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  Lists l(12, 12);
  int st = 0;
  detect(0, 0, l.cols, l.rows, &st);
  EXPECT_EQ(st, ZRV_MIP_ABORTED_NO_SOLUTION);
  EXPECT_TRUE(orbits_of(l.cols).empty());
  flag = 0;
  EXPECT_EQ(detect(0, 0, l.cols, l.rows).group_size, factorial(12));
  EXPECT_EQ(orbits_of(l.cols).size(), 1u);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
}


// Stored data that look alike but belong to columns or rows of different
// scale factors describe different columns or rows.
TEST_F(SymmetryDetectionTest, ScaleFactorsKeepAlikeLookingColumnsAndRowsApart) {
  one_column_blocks(4, 'C');
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  struct Case {
    std::vector<double> col, row;
    double group;
  } cases[] = {
      {{1, 1, 1, 1}, {1, 1, 1, 1}, 24},
      {{1, 1, 2, 2}, {1, 1, 1, 1}, 4},
      {{1, 1, 1, 1}, {1, 1, 1, 3}, 6},
  };
  LpData *d = lp->data;
  for (Case &c : cases) {
    d->colscale = c.col.data();
    d->rowscale = c.row.data();
    EXPECT_EQ(detect(0, 0).group_size, c.group);
    d->colscale = d->rowscale = nullptr;
  }
  EXPECT_EQ(detect(0, 0).group_size, 24);
}


// Indicator entries (the problem keeps none yet: given as a view). Two
// blocks of a binary x_k and a continuous y_k <= 5 with the entry
// x_k = active -> y_k <= 3: the blocks change places only while the entries
// agree.
TEST_F(SymmetryDetectionTest, IndicatorEntriesGetSignVerticesAndKeepTheirColumns) {
  columns({0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 5, 5}, "BBCC");
  add_row({{2, 1.0}}, 'L', 5);
  add_row({{3, 1.0}}, 'L', 5);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  SymmIndicatorView none;
  symm_model_indicators(lp, &none);
  EXPECT_EQ(none.count, 0);
  struct Case {
    const char *what;
    int32_t active[2], skip[2];
    char sense[2];
    int64_t vertices;
    double group;
  } cases[] = {
      {"alike", {1, 1}, {0, 0}, {'L', 'L'}, 12, 2},
      {"other active value", {1, 0}, {0, 0}, {'L', 'L'}, 12, 1},
      {"other sense", {1, 1}, {0, 0}, {'L', 'G'}, 12, 1},
      {"one skipped", {1, 1}, {0, 1}, {'L', 'L'}, 11, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double rhs[2] = {3, 3};
    const int32_t ind_col[2] = {0, 1}, linked[2] = {2, 3};
    const SymmIndicatorView view{2, c.sense, rhs, ind_col, linked, c.active, c.skip};
    SymmModelGraph mg{};
    ASSERT_EQ(symm_model_graph_build(env, lp, nullptr, nullptr, 1, &view, &mg, nullptr), 0);
    EXPECT_EQ(mg.general, 1);
    EXPECT_EQ(mg.indicator_count, 2);
    EXPECT_EQ(mg.vertex_count, c.vertices);
    EXPECT_EQ(mg.edge_count, 4 + 3 * (2 - c.skip[1]));
    SymmGraph g{};
    ASSERT_EQ(symm_model_graph_adjacency(&mg, &g, nullptr), 0);
    symm_model_graph_free(&mg);
    SymmSearchSettings settings;
    settings.column_count = 4;
    settings.other_count = 4;
    settings.columns_only = 1;
    settings.mip_mode = 1;
    settings.types = lp->data->ctype;
    SymmetrySearch *s = nullptr;
    ASSERT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
    EXPECT_EQ(symm_group_size(s, nullptr), c.group);
    symm_search_free(&s);
    symm_graph_free(&g);
  }
  // A column index outside the model is refused.
  const double rhs[2] = {3, 3};
  const int32_t bad_col[2] = {0, 4}, linked[2] = {2, 3}, active[2] = {1, 1};
  const SymmIndicatorView bad{2, "LL", rhs, bad_col, linked, active, nullptr};
  SymmModelGraph mg{};
  EXPECT_EQ(symm_model_graph_build(env, lp, nullptr, nullptr, 1, &bad, &mg, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(mg.edges, nullptr);
}

// A detection long enough for a progress line (every unit of work counted
// as 2^26 here, so that 10000 ticks pass within a few nodes) reports the
// group after it; the no-log flag of a MIP record and a display of 0 keep
// both quiet.
TEST_F(SymmetryDetectionTest, GroupLineFollowsAProgressLine) {
  std::string out;
  capture_results(&out);
  one_column_blocks(30, 'C');
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  TickCounter *tc = env->ticks->current;
  ASSERT_NE(tc, tick_default_counter());
  const int32_t shift = tc->shift;
  MipSolveRecord rec{};
  struct Case {
    int display, no_log;
    bool printed;
  } cases[] = {{2, 0, true}, {0, 0, false}, {2, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.display * 10 + c.no_log);
    out.clear();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    rec.no_log = c.no_log;
    tc->shift = 26;
    SymmDetectSummary sum{};
    const int st = symm_detect(env, lp, &rec, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 1, &sum);
    tc->shift = shift;
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(sum.log10_group_size, std::log10(factorial(30)), 1e-9);
    const bool progress = out.find("Elapsed time for symmetry detection = ") != std::string::npos;
    EXPECT_EQ(progress, c.printed);
    EXPECT_EQ(out.find("Found 2.652529e+32 symmetric permutations.\n") != std::string::npos, c.printed) << out;
  }
}

}  // namespace
